#!/usr/bin/env bash
# Prints a saved host state (JUCE's binary XML: "VC2!", a 4-byte length, the
# UTF-8 XML and a closing NUL) as XML with one element per line, so that two
# states can be compared with diff. Reads the file given, or standard input.
#   scripts/state-xml.sh tests/engine/golden/full-board.state
#   diff <(git show HEAD:tests/engine/golden/full-board.state | scripts/state-xml.sh) \
#        <(scripts/state-xml.sh tests/engine/golden/full-board.state)
set -euo pipefail

input="${1:-/dev/stdin}"
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT
cat "$input" >"$tmp"

if [ "$(head -c 4 "$tmp")" != "VC2!" ]; then
    echo "state-xml: $input is not a saved host state (no VC2! header)" >&2
    exit 1
fi

# Inside attribute values '<' and '>' are escaped, so "><" only joins two tags.
tail -c +9 "$tmp" | tr -d '\0' | sed -e 's/?> </?>\n</' -e 's/></>\n</g'
echo
