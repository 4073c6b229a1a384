#!/usr/bin/env bash
# Builds the unit-test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it. Slow (JUCE is compiled with the sanitizers too); not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLEXION_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-asan --target plexion_tests --parallel "$(nproc)"

data=$(mktemp -d)
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 PLEXION_DATA_DIR="$data" build-asan/tests/plexion_tests
rm -rf "$data"
