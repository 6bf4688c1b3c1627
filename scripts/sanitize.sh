#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them:
#   scripts/sanitize.sh [asan|tsan|all] [--desktop]
# asan: every unit test with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
# tsan: ThreadSanitizer (build-tsan/) on the unit tests, which include the responder answered
#       from many threads and the state store, and with --desktop the window commands and
#       single-instance desktop tests (the dispatcher, worker threads and the bus thread).
# --desktop also runs every desktop test under asan. Each phase prints how long it took.
# The web engine's own processes are not instrumented: only our process is checked.
# BC_SANITIZE_PREFIX=/some/dir/build puts the builds in /some/dir/build-asan and -tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

asan_dir=${BC_SANITIZE_PREFIX:-build}-asan
tsan_dir=${BC_SANITIZE_PREFIX:-build}-tsan
which=${1:-all}
desktop=false
[[ ${2:-} == --desktop || ${1:-} == --desktop ]] && desktop=true
[[ $which == --desktop ]] && which=all

./scripts/deps.sh test

# A failing step ends the script with its status. Checked here rather than left to `set -e`,
# which bash switches off inside any function called as part of a condition or an && list.
phase() {
  local name=$1
  shift
  local start=$SECONDS status=0
  "$@" || status=$?
  if ((status != 0)); then
    echo "sanitize: $name failed (status $status)" >&2
    exit "$status"
  fi
  echo "sanitize: $name took $((SECONDS - start))s"
}

configure() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DBRIGHTCASTER_SANITIZE="$2" >/dev/null
}

# Leaks are reported for our process only at exit; GTK, fontconfig and the web engine keep
# process-lifetime caches that LeakSanitizer would list, so leak checking stays on for the unit
# tests (no GTK there) and off for the desktop tests.
asan_options=abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Reports that lie wholly inside uninstrumented libraries (GLib's futex-based locks) go in
# scripts/tsan.supp, each entry with its reason; the file is read only when it exists.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
if [[ -f $root/scripts/tsan.supp ]]; then
  TSAN_OPTIONS+=":suppressions=$root/scripts/tsan.supp"
fi

run_asan() {
  phase "asan configure" configure "$asan_dir" address,undefined
  phase "asan build" cmake --build "$asan_dir" -j2 --target unit_tests
  phase "asan unit tests" env ASAN_OPTIONS=$asan_options:detect_leaks=1 \
    "$asan_dir/tests/unit_tests"
  if $desktop; then
    phase "asan build (desktop tests)" cmake --build "$asan_dir" -j2
    phase "asan desktop tests" env ASAN_OPTIONS=$asan_options:detect_leaks=0 \
      ctest --test-dir "$asan_dir" -L desktop --no-tests=error --output-on-failure -j2
  fi
}

run_tsan() {
  phase "tsan configure" configure "$tsan_dir" thread
  phase "tsan build" cmake --build "$tsan_dir" -j2 --target unit_tests
  phase "tsan unit tests" "$tsan_dir/tests/unit_tests"
  if $desktop; then
    phase "tsan build (desktop tests)" cmake --build "$tsan_dir" -j2 --target \
      window_commands_test single_instance_test
    phase "tsan desktop tests" ctest --test-dir "$tsan_dir" --no-tests=error --output-on-failure -j2 \
      -R '^desktop\.(WindowCommands|SingleInstance|SecondInstance)'
  fi
}

case $which in
  asan) run_asan ;;
  tsan) run_tsan ;;
  all)
    run_asan
    run_tsan
    ;;
  *) echo "usage: $0 [asan|tsan|all] [--desktop]" >&2; exit 2 ;;
esac
