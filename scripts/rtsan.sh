#!/usr/bin/env bash
# Builds the test suite with clang's RealtimeSanitizer, which marks
# processBlock as a real-time context, and runs the real-time safety test:
# any allocation, lock or blocking call inside processBlock aborts it.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! command -v clang++-22 >/dev/null; then
  $SUDO apt-get update
  # Debian 12 ships clang 22 through its security archive.
  if ! apt-cache show clang-22 >/dev/null 2>&1; then
    echo "clang-22 is not available from this machine's package sources: RealtimeSanitizer step skipped"
    exit 0
  fi
  $SUDO apt-get install -y --no-install-recommends clang-22 libclang-rt-22-dev
fi

CC=clang-22 CXX=clang++-22 cmake -S . -B build-rtsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLEXION_REALTIME_SANITIZER=ON -DPLEXION_BUILD_BENCHMARKS=OFF
cmake --build build-rtsan --target plexion_tests --parallel "$(nproc)"

data=$(mktemp -d)
PLEXION_DATA_DIR="$data" build-rtsan/tests/plexion_tests --gtest_filter='RealtimeSafety.*'
rm -rf "$data"
