#!/usr/bin/env bash
# Installs the build dependencies, builds everything and runs the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh
cd build
ctest --output-on-failure --parallel "$(nproc)"
