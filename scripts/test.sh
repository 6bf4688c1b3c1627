#!/usr/bin/env bash
# Builds everything and runs the whole test suite: unit tests, then the desktop tests, each in a
# private headless desktop. As root it first prepares the test host (CA, certificate, host names)
# that the product-binary test needs; without root that test skips itself.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build build -j2
if [[ $(id -u) -eq 0 ]]; then
  ./tests/desktop/setup-test-host.sh
fi
# Every desktop test starts its own display, so two can run side by side.
ctest --test-dir build --output-on-failure -j2 "$@"
