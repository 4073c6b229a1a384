#!/usr/bin/env bash
# Runs a command against a private Xvfb server: picks a free display, interns
# the window-manager atoms JUCE asks for (a bare server has none and JUCE then
# fails with BadAtom), runs the command and stops the server again.
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi

# Listing the tests (ctest does so before it runs them) needs no display.
for argument in "$@"; do
  if [ "$argument" = "--gtest_list_tests" ]; then
    exec "$@"
  fi
done

for tool in Xvfb xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is missing (packages xvfb and x11-utils)" >&2
    exit 1
  fi
done

workdir=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display number well above the usual ones: JUCE falls back to ":0" when
# DISPLAY is unset, and programs running beside this one must not reach (and
# then lose) our server. A number whose lock exists is skipped; if another
# server wins the race for a number, Xvfb exits and the next one is tried.
# -noreset keeps the interned atoms alive when the last client disconnects.
display=""
for number in $(seq 100 199); do
  if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then
    continue
  fi
  Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$workdir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  # A budget in clock time: on a busy machine the server may take seconds.
  deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if xprop -display ":$number" -root >/dev/null 2>&1; then
      # Only our own server counts, not one that won the number: the lock
      # file names the server that holds the display.
      if kill -0 "$xvfb_pid" 2>/dev/null \
         && [ "$(tr -d ' \n' <"/tmp/.X$number-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
        display=$number
      fi
      break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  if [ -n "$display" ]; then
    break
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
done

if [ -z "$display" ]; then
  echo "$0: Xvfb did not start" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

for atom in _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_STATE _NET_WM_STATE_HIDDEN \
            _NET_WM_PING WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE \
            _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS _NET_FRAME_EXTENTS _NET_WORKAREA; do
  if ! xprop -root -f PLEXION_ATOM 32a -set PLEXION_ATOM "$atom"; then
    echo "$0: could not intern $atom on $DISPLAY" >&2
    exit 1
  fi
done
xprop -root -remove PLEXION_ATOM

"$@"
