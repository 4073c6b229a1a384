#!/usr/bin/env bash
# Builds the engine tests, the CVWriter tests and the thread stress test with
# clang's ThreadSanitizer and runs them: any data race in our code fails the
# step.
# Reports inside JUCE that are not ours to mend are suppressed by name in
# scripts/tsan-suppressions.txt, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! command -v clang++-14 >/dev/null || ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.tsan-x86_64.a >/dev/null 2>&1; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends clang-14 libclang-rt-14-dev
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLEXION_THREAD_SANITIZER=ON -DPLEXION_BUILD_BENCHMARKS=OFF
# PLEXION_BUILD_JOBS caps the compile jobs on a machine shared with other builds.
cmake --build build-tsan --target plexion_tsan_tests --parallel "${PLEXION_BUILD_JOBS:-$(nproc)}"

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# The stress test runs for PLEXION_STRESS_SECONDS (a few seconds by default).
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-suppressions.txt" \
  PLEXION_DATA_DIR="$data" PLEXION_STRESS_SECONDS="${PLEXION_STRESS_SECONDS:-8}" \
  build-tsan/tests/plexion_tsan_tests
