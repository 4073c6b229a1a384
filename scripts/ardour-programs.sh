#!/usr/bin/env bash
# Program changes through Ardour 7.3's program list, headless: installs the
# built plug-in into a private HOME, writes factory programs (Gain units at
# values of their own) into a private data folder, has Ardour's own scanner
# register the plug-in, runs scripts/ardour-programs.lua in ardour7-lua on the
# Dummy backend and checks every sequence: Ardour's values, the plug-in's own
# state in the saved snapshot and (VST3) Ardour's saved values against the last
# program's values. Every second sequence ends on a heavy program right after
# a light one. Exits 1 when any count falls short (each names the counts that
# did), 2 when it cannot run.
#
#   scripts/ardour-programs.sh [VST3|VST2] [sequences] [rolling|stopped|both] [singles] [seed]
#
# Needs Ardour (apt-get install ardour) and a build (build/, Release). Not run
# by CI. Everything goes to $PX_WORK (default /tmp/ardour-programs-$USER),
# which it makes and marks, and empties at the next run only when it carries
# that mark (any other existing folder is refused); nothing outside it is
# touched. As root it runs in a mount namespace of its own with a private
# /dev/shm. Ctrl-C stops it and ardour7-lua. Also read:
#   PX_ARTEFACTS  folder holding VST3/ and VST/ (default: the Release build's)
#   PX_HEAVY=1    every program but the light ones also holds two Tessaly, a
#                 kalMuro and four Nimbrel after its Gains, as the heavy ones
#                 always do (slower loads)
#   PX_SHOW=1     also times, after each sequence's last change, how long
#                 until Ardour's values are the program's (reading them every
#                 5 ms meanwhile, as an open window would)
#   PX_POLL_MS=n  reads Ardour's first twelve values every n ms between the
#                 changes too
#   PX_WRAP       a command ardour7-lua runs under (taskset -c 3, ...)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/ardour-common.sh
. "$here/ardour-common.sh"

format=${1:-VST3}
sequences=${2:-16}
transport=${3:-both}
singles=${4:-0}
seed=${5:-1}
case "$format/$transport" in
    VST3/rolling | VST3/stopped | VST3/both | VST2/rolling | VST2/stopped | VST2/both) ;;
    *)
        echo "usage: $0 [VST3|VST2] [sequences] [rolling|stopped|both] [singles] [seed]" >&2
        exit 2
        ;;
esac
[[ "$sequences" =~ ^[0-9]+$ && "$sequences" -gt 0 && "$singles" =~ ^[0-9]+$ ]] || {
    echo "sequences must be a number above 0, singles a number" >&2
    exit 2
}

command -v ardour7-lua > /dev/null || px_cannot_run "ardour7-lua not found: apt-get install ardour"

px_begin ardour-programs "$@"
# The plug-in in a private HOME, the Dummy backend, and a VST2 beside its
# VST3 twin.
px_setup_home "$work" "$artefacts"

# Twelve factory programs of one to four Gain units each (host parameters 3u,
# 3u+1, 3u+2 are unit u's pan, gain and invert). p02, p05 and p08 are light:
# Gains only. p10 and p11 are heavy: two Tessaly, a kalMuro and four Nimbrel
# after their Gains. The others hold two or three slower units after their
# Gains, or with PX_HEAVY=1 the heavy programs' units.
python3 - "$work" << 'EOF'
import os, sys, uuid
work = sys.argv[1]
factory = os.path.join(work, "data", "Korvane", "Plexion", "Presets", "Factory")
os.makedirs(factory)
heavy_units = ['<Tessaly node_slot="8"/>', '<Tessaly node_slot="11"/>', '<kalMuro node_slot="14"/>'] + \
    [f'<Nimbrel node_slot="{21 + 5 * n}"/>' for n in range(4)]
expect, light, heavy = ["return {", "  values = {"], [], []
for p in range(12):
    # p10 and p11 take p00's and p01's pattern, their pans 0.02 further right.
    q, shift = p % 10, 0.02 * (p // 10)
    units, values = [], []
    for u in range(1 + p % 4):
        pan = round(-0.9 + 0.17 * q + 0.05 * u + shift, 4)
        gain = round(0.1 + 0.18 * q + 0.03 * u, 4)
        invert = (p + u) % 2
        values += [(pan + 1) / 2, gain / 2, float(invert)]
        jacks = {"gain": uuid.uuid4().hex, "pan": uuid.uuid4().hex}
        def param(name, mod, lo, hi, default, value):
            return (f'<{name} p_id="-1" p_mod_id="{mod}" p_min="{lo}" p_max="{hi}" p_default="{default}" '
                    f'p_skew_factor="0.0" p_skew_mag="1.0" p_midi_num="-1" p_midi_evt_type="-1" p_value="{value}"/>')
        def jack(name):
            return f'<{name} i_id="{jacks[name]}" i_is_audio="0" i_is_input="1" i_connected_to="-1"/>'
        units.append(f'<Gain node_slot="{u * 2}"><params>' + param("pan", jacks["pan"], "-1.0", "1.0", "0.0", pan)
                     + param("gain", jacks["gain"], "0", "2", "1.0", gain) + param("invert", "", "0.0", "1.0", "0.0", invert)
                     + "</params><io>" + jack("gain") + jack("pan") + "</io></Gain>")
    name = f"p{p:02d}"
    if p >= 10 or (os.environ.get("PX_HEAVY") == "1" and p % 3 != 2):
        units += heavy_units
        heavy.append(name)
    elif p % 3 == 2:
        light.append(name)
    else:
        # Slower units on the second row (their default values): their loads
        # take time, as real programs' do.
        units += [['<Nimbrel node_slot="21"/>', '<Tessaly node_slot="26"/>'],
                  ['<Tessaly node_slot="21"/>', '<Nimbrel node_slot="24"/>', '<Charger node_slot="29"/>']][p % 3]
    xml = ('<?xml version="1.0" encoding="UTF-8"?> <Plexion><nodes>' + "".join(units) + "</nodes></Plexion>").encode()
    with open(os.path.join(factory, f"{name}.pxpat"), "wb") as f:
        f.write(b"VC2!" + len(xml).to_bytes(4, "little") + xml + b"\0")
    expect.append(f'    ["{name}"] = {{ ' + ", ".join(f"{v:.6f}" for v in values) + " },")
expect += ["  },", "  light = { " + ", ".join(f'"{n}"' for n in light) + " },",
           "  heavy = { " + ", ".join(f'"{n}"' for n in heavy) + " },", "}"]
with open(os.path.join(work, "expect.lua"), "w") as f:
    f.write("\n".join(expect) + "\n")
EOF

# Ardour's own scanners register the plug-in (a rejection ends the check
# with the scanner's reasons).
px_scan "$format" "$work/scan.log"

# ardour7-lua in a process group of its own, which Ctrl-C stops.
status=0
# shellcheck disable=SC2086
PX_SESSION="$work/session" PX_FORMAT="$format" PX_EXPECT="$work/expect.lua" PX_SEQUENCES="$sequences" \
    PX_TRANSPORT="$transport" PX_SINGLES="$singles" PX_SEED="$seed" PX_OUT="$work/results.txt" \
    px_run_limited 3600 ${PX_WRAP:-} ardour7-lua scripts/ardour-programs.lua > "$work/ardour.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    echo "ardour7-lua failed (exit status $status$([ "$status" = 124 ] && echo ", timed out")); see $work/ardour.log" >&2
    tail -20 "$work/ardour.log" >&2
    exit 1
fi

# Every sequence: Ardour's values, the plug-in's state in its snapshot,
# Ardour's saved values (VST3) and every value Ardour showed against the
# plug-in's, each counted per transport state; any count short of all
# sequences, or sequences missing, fails the run.
python3 - "$work" "$format" "$sequences" "$transport" "$singles" << 'EOF'
import base64, os, re, sys, xml.etree.ElementTree as ET
work, fmt, sequences, transport, singles = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
states = ["rolling", "stopped"] if transport == "both" else [transport]
expect = {}
for line in open(os.path.join(work, "expect.lua")):
    m = re.match(r'\s*\["(p\d+)"\] = \{ (.*) \},', line)
    if m:
        expect[m.group(1)] = [float(v) for v in m.group(2).split(", ")]

def matches(have, want):
    return len(have) >= len(want) and all(abs(h - w) < 1e-5 for h, w in zip(have, want))

def snapshot(number):
    """The plug-in's own values (by host parameter) and Ardour's saved ones."""
    root = ET.parse(os.path.join(work, "session", f"seq-{number}.ardour")).getroot()
    plugin = next(p for p in root.iter("Processor") if p.get("name", "").startswith("Plexion"))
    chunk = base64.b64decode("".join(c.text or "" for c in plugin.iter("chunk")))
    at = chunk.find(b"VC2!")
    if at < 0:
        raise ValueError("no plug-in state in the snapshot")
    length = int.from_bytes(chunk[at + 4:at + 8], "little")
    state = ET.fromstring(chunk[at + 8:at + 8 + length].decode())
    params = {int(p.get("id")): float(p.get("value")) for p in state.iter("PARAM") if p.get("id", "").isdigit()}
    return params, [float(p.get("value")) for p in plugin.iter("Port")]

# Ardour saves a VST2 plug-in's state as its chunk alone, with none of the
# parameter values (Port) it saves beside a VST3's: for VST2 there are no
# saved values of Ardour's to count, the plug-in's state in the chunk is all
# there is (and is counted).
kinds = ["Ardour's values", "plug-in state", "Ardour's saved values", "all of Ardour's values the plug-in's"]
if fmt == "VST2":
    kinds.remove("Ardour's saved values")
counts = {s: dict.fromkeys(kinds + ["sequences", "light then heavy", "singles shown"], 0) for s in states}
lines = open(os.path.join(work, "results.txt")).read().splitlines()
shown = {}
for line in lines:
    if line.startswith("values "):
        number, *values = line.split()[1:]
        shown[number] = [float(v) for v in values]
for line in lines:
    if line.startswith("values "):
        continue
    print(line.rstrip())
    m = re.match(r"single \d+ (\w+) p\d+ shown after", line)
    if m and m.group(1) in counts:
        counts[m.group(1)]["singles shown"] += 1
    m = re.match(r"sequence (\d+) (\w+) last (p\d+)( heavy after light p\d+)? (right|wrong)", line)
    if not m or m.group(2) not in counts:
        continue
    number, count, last, want = m.group(1), counts[m.group(2)], m.group(3), expect[m.group(3)]
    count["sequences"] += 1
    count["light then heavy"] += m.group(4) is not None
    # Ardour's values as it read them after the sequence, and its own verdict.
    ardour = shown.get(number, [])
    right = {"Ardour's values": m.group(5) == "right" and matches(ardour, want)}
    try:
        params, ports = snapshot(number)
        right["plug-in state"] = matches([params.get(i, -1.0) for i in range(len(want))], want)
        right["Ardour's saved values"] = matches(ports, want)
        # Every generic parameter Ardour showed against the plug-in's own value.
        differ = [i for i, v in enumerate(ardour) if abs(params.get(i, 0.0) - v) > 1e-5]
        right["all of Ardour's values the plug-in's"] = len(ardour) == 300 and not differ
        detail = f"{len(differ)} of Ardour's values differ from the plug-in's" + (f" (first: {differ[0]})" if differ else "")
    except (OSError, ET.ParseError, StopIteration, ValueError, UnicodeDecodeError) as e:
        right.update({k: False for k in kinds[1:]})
        detail = f"snapshot unreadable: {e}"
    for k in kinds:
        count[k] += right[k]
    if not all(right[k] for k in kinds):
        print(f"  seq-{number}: " + ", ".join(f"{k} {'right' if right[k] else 'wrong'}" for k in kinds) + f"; {detail}")

short = []
for s in states:
    c = counts[s]
    checked = [("sequences", sequences), ("light then heavy", sequences // 2)] + [(k, sequences) for k in kinds]
    if singles:
        checked.append(("singles shown", singles))
    print(f"{fmt} {s}: " + ", ".join(f"{k} {c[k]} of {n}" for k, n in checked))
    short += [f"{s} {k} {c[k]} of {n}" for k, n in checked if c[k] < n]
if short:
    print("FAILED, short: " + "; ".join(short))
    sys.exit(1)
print(f"{fmt}: every count as expected")
EOF
