#!/usr/bin/env bash
# What the standalone application costs with an empty board: CPU time (all
# threads, as a share of one core) and resident memory after it has settled,
# on a private Xvfb server.
#     bench/standalone-cost.sh [build folder] [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
seconds=${2:-10}
exe=$(find "$build/plugin" -type f -name Plexion -path '*Standalone*' | head -n 1)
export PLEXION_DATA_DIR=${PLEXION_DATA_DIR:-$(mktemp -d)}
export HOME=$(mktemp -d) # a fresh settings file: an empty board
exec "$here/../tests/conformance/run-under-xvfb.sh" bash -c '
  exe=$1; seconds=$2
  "$exe" >/dev/null 2>&1 &
  pid=$!
  sleep 5
  cpu() { local s=0 t; for f in /proc/$pid/task/*/schedstat; do read -r t _ < "$f" && s=$((s + t)); done; echo "$s"; }
  a=$(cpu); start=$(date +%s.%N)
  sleep "$seconds"
  b=$(cpu); end=$(date +%s.%N)
  rss=$(grep VmRSS /proc/$pid/status | tr -s " " | cut -d" " -f2)
  echo "standalone, empty board: $(echo "($b - $a) / 1000000000 / ($end - $start) * 100" | bc -l | cut -c1-5) % of one core, RSS $((rss / 1024)) MB"
  for t in /proc/$pid/task/*; do echo "  $(cat $t/comm): $(cut -d" " -f1 $t/schedstat)"; done | sort | uniq -c | head -20
  kill $pid; wait $pid 2>/dev/null || true
' bash "$exe" "$seconds"
