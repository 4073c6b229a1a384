#!/usr/bin/env bash
# Installs the build dependencies (when missing), builds everything (what
# install.sh built is reused) and runs the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh
cd build
ctest --output-on-failure --parallel "$(nproc)"
