#!/usr/bin/env bash
# Program changes through Ardour 7.3's program list, headless: installs the
# built plug-in into a private HOME, writes factory programs (Gain units at
# values of their own) into a private data folder, has Ardour's own scanner
# register the plug-in, runs scripts/ardour-programs.lua in ardour7-lua on the
# Dummy backend and checks each saved snapshot: Ardour's saved values and the
# plug-in's own state against the last program's values.
#
#   scripts/ardour-programs.sh [VST3|VST2] [sequences] [rolling|stopped|both] [singles] [seed]
#
# Needs Ardour (apt-get install ardour) and a build (build/, Release). Not run
# by CI. Everything goes to $PX_WORK (default /tmp/ardour-programs-$USER),
# which is emptied first; nothing outside it is touched. Also read:
#   PX_ARTEFACTS  folder holding VST3/ and VST/ (default: the Release build's)
#   PX_HEAVY=1    every program also holds two Tessaly, a kalMuro and four
#                 Nimbrel after its Gains (slower loads)
#   PX_SHOW=1     also times, after each sequence's last change, how long
#                 until Ardour's values are the program's (reading them every
#                 5 ms meanwhile, as an open window would)
#   PX_POLL_MS=n  reads Ardour's first twelve values every n ms between the
#                 changes too
#   PX_WRAP       a command ardour7-lua runs under (taskset -c 3, ...)
set -euo pipefail
cd "$(dirname "$0")/.."

format=${1:-VST3}
sequences=${2:-16}
transport=${3:-both}
singles=${4:-0}
seed=${5:-1}
work=${PX_WORK:-/tmp/ardour-programs-${USER:-root}}
artefacts=${PX_ARTEFACTS:-build/plugin/Plexion_artefacts/Release}

command -v ardour7-lua > /dev/null || {
    echo "ardour7-lua not found: apt-get install ardour" >&2
    exit 2
}
rm -rf "$work"
mkdir -p "$work/home/.vst3" "$work/home/.vst" "$work/home/.config/ardour7" "$work/data"
export HOME="$work/home" PLEXION_DATA_DIR="$work/data"
# Only the private plug-in folders.
export VST3_PATH="$HOME/.vst3" LXVST_PATH="$HOME/.vst"

cp -r "$artefacts/VST3/Plexion.vst3" "$HOME/.vst3/"
cp "$artefacts/VST/libPlexion.so" "$HOME/.vst/Plexion.so"
# Ardour takes a scan cache only when it is newer than the module: a scan in
# the second of the copy would leave the plug-in unknown.
find "$HOME/.vst3" "$HOME/.vst" -exec touch -h -d '-1 minute' {} +

# The Dummy backend, and a VST2 beside its VST3 twin.
cat > "$HOME/.config/ardour7/config" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="conceal-vst2-if-vst3-exists" value="0"/>
  </Config>
</Ardour>
EOF

# Ten factory programs of one to four Gain units each (host parameters 3u,
# 3u+1, 3u+2 are unit u's pan, gain and invert), most with heavy units after
# them.
python3 - "$work" << 'EOF'
import os, sys, uuid
work = sys.argv[1]
factory = os.path.join(work, "data", "Korvane", "Plexion", "Presets", "Factory")
os.makedirs(factory)
expect = ["return {"]
for p in range(10):
    units, values = [], []
    for u in range(1 + p % 4):
        pan = round(-0.9 + 0.17 * p + 0.05 * u, 4)
        gain = round(0.1 + 0.18 * p + 0.03 * u, 4)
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
    # Heavy units on the second row (their default values) in two programs of
    # three: their loads take time, as real programs' do.
    units += [['<Nimbrel node_slot="21"/>', '<Tessaly node_slot="26"/>'],
              ['<Tessaly node_slot="21"/>', '<Nimbrel node_slot="24"/>', '<Charger node_slot="29"/>'], []][p % 3]
    if os.environ.get("PX_HEAVY") == "1":
        units = units[:1 + p % 4] + ['<Tessaly node_slot="8"/>', '<Tessaly node_slot="11"/>', '<kalMuro node_slot="14"/>'] + \
            [f'<Nimbrel node_slot="{21 + 5 * n}"/>' for n in range(4)]
    xml = ('<?xml version="1.0" encoding="UTF-8"?> <Plexion><nodes>' + "".join(units) + "</nodes></Plexion>").encode()
    with open(os.path.join(factory, f"p{p:02d}.pxpat"), "wb") as f:
        f.write(b"VC2!" + len(xml).to_bytes(4, "little") + xml + b"\0")
    expect.append(f'  ["p{p:02d}"] = {{ ' + ", ".join(f"{v:.6f}" for v in values) + " },")
expect.append("}")
with open(os.path.join(work, "expect.lua"), "w") as f:
    f.write("\n".join(expect) + "\n")
EOF

# Ardour's own scanners register the plug-in.
scanners=/usr/lib/ardour7
if [ "$format" = VST2 ]; then
    LD_LIBRARY_PATH=$scanners "$scanners/ardour-vst-scanner" -f "$HOME/.vst/Plexion.so" > "$work/scan.log" 2>&1
else
    LD_LIBRARY_PATH=$scanners "$scanners/ardour-vst3-scanner" -f "$HOME/.vst3/Plexion.vst3" > "$work/scan.log" 2>&1
fi

PX_SESSION="$work/session" PX_FORMAT="$format" PX_EXPECT="$work/expect.lua" PX_SEQUENCES="$sequences" \
    PX_TRANSPORT="$transport" PX_SINGLES="$singles" PX_SEED="$seed" PX_OUT="$work/results.txt" \
    timeout 3600 ${PX_WRAP:-} ardour7-lua scripts/ardour-programs.lua > "$work/ardour.log" 2>&1 || {
    echo "ardour7-lua failed; see $work/ardour.log" >&2
    tail -20 "$work/ardour.log" >&2
    exit 1
}

# Each snapshot: the plug-in's state and Ardour's saved values (VST3) against
# the last program's values.
python3 - "$work" << 'EOF'
import base64, os, re, sys, xml.etree.ElementTree as ET
work = sys.argv[1]
expect = {}
for line in open(os.path.join(work, "expect.lua")):
    m = re.match(r'\s*\["(p\d+)"\] = \{ (.*) \},', line)
    if m:
        expect[m.group(1)] = [float(v) for v in m.group(2).split(", ")]
state_right = saved_right = all_right = total = 0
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
    m = re.match(r"sequence (\d+) (\w+) last (p\d+)", line)
    if not m:
        continue
    total += 1
    number, last = m.group(1), m.group(3)
    root = ET.parse(os.path.join(work, "session", f"seq-{number}.ardour")).getroot()
    plugin = next(p for p in root.iter("Processor") if p.get("name", "").startswith("Plexion"))
    chunk = base64.b64decode("".join(c.text or "" for c in plugin.iter("chunk")))
    at = chunk.find(b"VC2!")
    length = int.from_bytes(chunk[at + 4:at + 8], "little")
    state = ET.fromstring(chunk[at + 8:at + 8 + length].decode())
    params = {int(p.get("id")): float(p.get("value")) for p in state.iter("PARAM") if p.get("id", "").isdigit()}
    want = expect[last]
    ok = all(abs(params.get(i, -1) - v) < 1e-5 for i, v in enumerate(want))
    state_right += ok
    ports = [float(p.get("value")) for p in plugin.iter("Port")]
    saved_ok = not ports or all(abs(ports[i] - v) < 1e-5 for i, v in enumerate(want))
    saved_right += saved_ok
    # Every generic parameter Ardour showed against the plug-in's own value.
    differ = [i for i, v in enumerate(shown[number]) if abs(params.get(i, 0.0) - v) > 1e-5]
    all_right += not differ
    if not ok or not saved_ok or differ:
        print(f"  snapshot seq-{number}: plug-in state {'right' if ok else 'wrong'}, "
              f"Ardour's saved values {'right' if saved_ok else 'wrong'}, "
              f"{len(differ)} of Ardour's values differ from the plug-in's" + (f" (first: {differ[0]})" if differ else ""))
print(f"snapshots: plug-in state right in {state_right} of {total}, Ardour's saved values right in {saved_right} of {total}, "
      f"all of Ardour's values the plug-in's in {all_right} of {total}")
EOF
