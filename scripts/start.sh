#!/usr/bin/env bash
# Installs what building and running need, builds the program in release mode (in build-release/,
# without the tests) and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DBRIGHTCASTER_TESTS=OFF
cmake --build build-release -j2 --target Brightcaster
exec build-release/Brightcaster "$@"
