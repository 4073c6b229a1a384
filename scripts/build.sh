#!/usr/bin/env bash
# Configures ./build and builds the given targets, or everything (the
# deliverables, the tests, the benchmark and the conformance host) when none
# is given.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
if [ $# -gt 0 ]; then
  cmake --build build --parallel "$(nproc)" --target "$@"
else
  cmake --build build --parallel "$(nproc)"
fi
