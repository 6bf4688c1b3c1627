#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (in build-fuzz/) and runs each one in turn:
#   scripts/fuzz.sh [seconds-per-target] [target...]
# The default is 60 seconds per target and every target. New inputs collect in
# build-fuzz/fuzz/corpus/<target>/; the committed seeds in fuzz/corpus/ are only read. A crash
# leaves its input as build-fuzz/crash-* and stops the script with the fuzzer's status; replay it
# with `build-fuzz/fuzz/<target> <file>`. BC_FUZZ_BUILD_DIR overrides the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(invoke_request_fuzzer script_message_fuzzer state_file_fuzzer url_pattern_fuzzer
           label_glob_fuzzer)
fi
build=${BC_FUZZ_BUILD_DIR:-build-fuzz}

./scripts/deps.sh test
# The product and the tests are not needed here, only the harnesses and their sources.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DBRIGHTCASTER_FUZZ=ON \
  -DBRIGHTCASTER_TESTS=OFF
cmake --build "$build" -j2 --target "${targets[@]}"

cd "$build"
for target in "${targets[@]}"; do
  corpus=fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s"
  "fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 "$corpus" "$root/fuzz/corpus/$target"
done
