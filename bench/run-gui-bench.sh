#!/usr/bin/env bash
# Runs plexion_gui_bench on a private Xvfb server.
#     bench/run-gui-bench.sh [build folder] [benchmark arguments...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
shift || true
export PLEXION_DATA_DIR=${PLEXION_DATA_DIR:-$(mktemp -d)}
exec "$here/../tests/conformance/run-under-xvfb.sh" "$build/bench/plexion_gui_bench" "$@"
