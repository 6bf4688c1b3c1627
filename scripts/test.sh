#!/usr/bin/env bash
# Builds everything with the tests and runs the whole test suite: the include floors (on what the
# compiler actually included), unit tests, then the desktop tests, each in a private headless
# desktop, then the sanitizer and fuzzing runs. As root it first prepares the test host (CA,
# certificate, host names) that the product-binary test needs; without root that test's cases
# that need it skip themselves. Arguments go to ctest (e.g. -R 'UrlPattern').
#
# The build treats warnings as errors, and a build that fails stops the command there. After the
# build a failing stage does not stop the later ones, so one run shows every failure; the command
# fails when any stage failed. Within the sanitizer stage the first failing step ends that stage.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=()
stage() {
  local name=$1
  shift
  echo "test: $name"
  "$@" || failed+=("$name (status $?)")
}

./scripts/deps.sh test
# The test programs are asked for explicitly: a tree configured without them (say, by hand for
# a package) would otherwise give ctest nothing to run. The tree is built the way the program
# ships (Release), warnings as errors: the optimiser sees through inlined code and reports
# reads of uninitialised values that an unoptimised build never shows, so every target stays
# free of them, and the desktop tests drive the program as it is delivered. Assertions and
# unoptimised code are still exercised by the sanitizer stage's Debug builds.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DBRIGHTCASTER_WERROR=ON -DBRIGHTCASTER_TESTS=ON
cmake --build build -j2
if [[ $(id -u) -eq 0 ]]; then
  ./tests/desktop/setup-test-host.sh
fi

# No include between the folders of src/ runs sideways or upward (README, Architecture); read
# from the dependency files the build just wrote.
stage "include floors" ./scripts/check-floors.sh build

# Every desktop test starts its own display, so two can run side by side. A run that finds no
# test fails rather than passes.
stage "unit and desktop tests" ctest --test-dir build --no-tests=error --output-on-failure -j2 "$@"

# Outside input and threads under closer watch: the unit tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) and with ThreadSanitizer (build-tsan/), then every
# parser of page, file and bus input under libFuzzer for a bounded time (build-fuzz/). Longer
# runs and the desktop tests under sanitizers: scripts/fuzz.sh, scripts/sanitize.sh --desktop.
stage "sanitizers" ./scripts/sanitize.sh all
stage "fuzzers" ./scripts/fuzz.sh 20

if ((${#failed[@]} > 0)); then
  printf 'test: FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test: every stage passed"
