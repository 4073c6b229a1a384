#!/usr/bin/env bash
# Whether Ardour 7.3 records what a CVWriter writes, through Ardour's GUI
# under Xvfb: installs the built plug-in into a private HOME, writes a
# factory program (an LFO at 1 Hz patched into a CVWriter's cv_1_in), has
# Ardour's scanner register the plug-in, makes one session per format
# headless (scripts/ardour-cvwriter-session.lua: a track "px" holding
# Plexion with that program), then for every combination asked starts
# Ardour's GUI on the Dummy backend with a copy of the session and drives
# it: a Lua hook (scripts/ardour-cvwriter-hook.lua) sets cv_1's lane to the
# mode, xdotool opens the plug-in's editor from the mixer strip and clicks
# the CVWriter's write key (then closes the editor for "closed"), the hook
# rolls the transport for 15 s, stops it and saves, Ctrl+Q quits. Then it
# counts the distinct values of the lane's points in the saved session.
#
# With PX_SCENARIO=programs it changes programs instead, as a musician does
# from Ardour's program list while a lane is armed: the factory programs are
# Gain units at values of their own, the session starts on gain-start, the lane
# is that of the first Gain's gain (the plug-in's parameter 1), the editor
# is opened from the mixer strip and kept for "open" and never opened for
# "closed", and while the transport rolls the hook loads gain-1, gain-2,
# gain-3, gain-1, ... through Ardour's preset call, one a second. It reports
# how many changes Ardour's value of the gain showed a second later, the
# lane's points and which programs' values it holds, and fails only on a
# crash or a hang. Ardour 7.3's GUI hands a VST2 the program asked for only
# from the loop that runs open plug-in editors: with the editor never
# opened, no change reaches a VST2 (the report shows 0 of them).
#
# One line per combination; exits 1 when any combination crashed Ardour (an
# exit by a signal, a core, Ardour gone before the end), hung (a step or the
# quit timed out) or (CVWriter only) left fewer than 20 distinct values in
# the lane; 2 when it cannot run (Ardour, Xvfb, openbox or xdotool missing,
# no build, the scanner rejected the plug-in, the GUI could not be driven).
#
#   scripts/ardour-cvwriter.sh [VST3,VST2|all] [Write,Touch|all] [open,closed|all]
#
# Needs Ardour (apt-get install ardour), Xvfb, openbox, xdotool, x11-utils and
# a build (build/, Release). Not run by CI. Everything goes to $PX_WORK
# (default /tmp/ardour-cvwriter-$USER), which it makes and marks, and empties
# at the next run only when it carries that mark; nothing outside it is
# touched. As root it runs in a mount namespace of its own with a private
# /dev/shm. Screenshots of each combination are kept in its folder. Also
# read:
#   PX_ARTEFACTS  folder holding VST3/ and VST/ (default: the Release build's)
#   PX_RUNS=n     runs every combination n times (default 1)
#   PX_SCENARIO   "cvwriter" (default) or "programs"
#   PX_CHANGES=n  program changes while rolling (programs; default 6)
#   PX_ROLL_S=n   seconds the transport rolls (default 15; programs: three
#                 more than the changes, and at least one more)
#   PX_MIN_VALUES the fewest distinct values a lane must hold (CVWriter only;
#                 default 20)
#   PX_CORE=1     lets Ardour dump core in the run's folder and writes the
#                 core's backtrace there (with gdb), then deletes the core
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/ardour-common.sh
. "$here/ardour-common.sh"
usage="usage: $0 [VST3,VST2|all] [Write,Touch|all] [open,closed|all]"

# A comma-separated subset of the allowed words, or all of them.
pick() {
    local asked=$1 word
    shift
    [ "$asked" = all ] && asked=$(IFS=,; echo "$*")
    for word in ${asked//,/ }; do
        [[ " $* " == *" $word "* ]] || {
            echo "$usage" >&2
            exit 2
        }
        echo "$word"
    done
}
[ $# -le 3 ] || px_cannot_run "$usage"
formats=$(pick "${1:-all}" VST3 VST2)
modes=$(pick "${2:-all}" Write Touch)
editors=$(pick "${3:-all}" open closed)
runs=${PX_RUNS:-1}
scenario=${PX_SCENARIO:-cvwriter}
changes=${PX_CHANGES:-6}
least=${PX_MIN_VALUES:-20}
[[ "$runs" =~ ^[1-9][0-9]*$ && "$changes" =~ ^[1-9][0-9]*$ && "$least" =~ ^[0-9]+$ ]] ||
    px_cannot_run "PX_RUNS and PX_CHANGES must be numbers above 0, PX_MIN_VALUES a number"
# The programs (name:gain) and the lane: the ones the changes cycle
# through, then the session's, which sorts last: a VST3 host that finds
# the plug-in on its first program (index 0) skips a change to it.
case $scenario in
    cvwriter)
        roll=${PX_ROLL_S:-15} lane=0 program=lfo-cvwriter
        cycle=()
        ;;
    programs)
        roll=${PX_ROLL_S:-$((changes + 3))} lane=1 program=gain-start
        gains="gain-1:0.3 gain-2:0.9 gain-3:1.5 gain-start:1.2"
        cycle=(gain-1 gain-2 gain-3)
        ;;
    *) px_cannot_run "PX_SCENARIO must be cvwriter or programs" ;;
esac
if [[ ! "$roll" =~ ^[1-9][0-9]*$ ]] || { [ "$scenario" = programs ] && [ "$roll" -le "$changes" ]; }; then
    px_cannot_run "PX_ROLL_S must be a number above 0 (and above PX_CHANGES for programs)"
fi
for tool in ardour ardour7-lua Xvfb openbox xdotool xwininfo python3 timeout setsid; do
    command -v "$tool" > /dev/null ||
        px_cannot_run "$tool not found: apt-get install ardour xvfb openbox xdotool x11-utils"
done

px_begin ardour-cvwriter "$@"

# The GUI starts the Dummy backend it was last set to without asking, shows
# no first-run dialogs, and runs the hook.
PX_CONFIG_OPTIONS='    <Option name="try-autostart-engine" value="1"/>
' PX_CONFIG_EXTRA='  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="512" n-periods="2" input-latency="0" output-latency="0" active="1" use-buffered-io="0" midi-option=""/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
' px_setup_home "$work" "$artefacts"
touch "$HOME/.config/ardour7/.a7"
echo '<instant><no-memory-warning/></instant>' > "$HOME/.config/ardour7/instant.xml"

# The helpers in Python: the program files, the hook's entry in Ardour's
# ui_scripts, screenshots from Xvfb's frame buffer (XWD) as PNG, the places
# to click, and the lane's count in a saved session.
cat > "$work/tools.py" << 'EOF'
import base64, os, struct, sys, uuid, zlib
import xml.etree.ElementTree as ET

def param(name, mod, lo, hi, default, value):
    return (f'<{name} p_id="-1" p_mod_id="{mod}" p_min="{lo}" p_max="{hi}" p_default="{default}" '
            f'p_skew_factor="0.0" p_skew_mag="1.0" p_midi_num="-1" p_midi_evt_type="-1" p_value="{value}"/>')

def jack(name, own, peer, is_input):
    return f'<{name} i_id="{own}" i_is_audio="0" i_is_input="{int(is_input)}" i_connected_to="{peer}"/>'

def write(folder, programs):
    """Factory program files, from name: the units' XML."""
    os.makedirs(folder)
    for name, units in programs.items():
        xml = ('<?xml version="1.0" encoding="UTF-8"?> <Plexion><nodes>' + units + "</nodes></Plexion>").encode()
        with open(os.path.join(folder, name + ".pxpat"), "wb") as f:
            f.write(b"VC2!" + len(xml).to_bytes(4, "little") + xml + b"\0")

def gain_of(pair):
    """ "name:gain" as (name, the gain's host value): its range is 0 to 2."""
    name, gain = pair.split(":")
    return name, float(gain) / 2

def gains(folder, *pairs):
    """Programs of one Gain unit each in the first slot (host parameters 0,
    1, 2: its pan, gain, invert), at the gains given as "name:gain"."""
    units = {}
    for pair in pairs:
        name, gain = pair.split(":")
        mods = uuid.uuid4().hex, uuid.uuid4().hex
        units[name] = ('<Gain node_slot="0"><params>' + param("pan", mods[0], "-1.0", "1.0", "0.0", "0.0")
                       + param("gain", mods[1], "0", "2", "1.0", gain) + param("invert", "", "0.0", "1.0", "0.0", "0.0")
                       + "</params><io>" + jack("gain", mods[1], "-1", True) + jack("pan", mods[0], "-1", True)
                       + "</io></Gain>")
    write(folder, units)

def programs(folder):
    """The program: a CVWriter in the first slot (its cv_1 the plug-in's
    first parameter) and an LFO at 1 Hz, full depth, its 1x output patched
    into cv_1_in. A second, empty program: JUCE's VST3 wrapper lists
    programs only when there are two or more."""
    ins = [uuid.uuid4().hex for _ in range(4)]
    outs = {n: uuid.uuid4().hex for n in ("halfRate", "normalRate", "doubleRate")}
    writer = ("<CVWriter node_slot=\"0\"><params>"
              + "".join(param(f"cv_{k + 1}", ins[k], "-1.0", "1.0", "0.0", "0.0") for k in range(4))
              + "</params><io>"
              + "".join(jack(f"cv_{k + 1}_in", ins[k], outs["normalRate"] if k == 0 else "-1", True) for k in range(4))
              + "</io></CVWriter>")
    lfo = ("<LFO node_slot=\"5\"><params>" + param("waveform", "", "0.0", "4.0", "0.0", "0.0")
           + param("rate", "", "0.0", "10.0", "3.0", "1.0") + param("amp", "", "0.0", "1.0", "0.5", "1.0")
           + "</params><io>"
           + "".join(jack(n, own, ins[0] if n == "normalRate" else "-1", False) for n, own in outs.items())
           + "</io></LFO>")
    write(folder, {"lfo-cvwriter": writer + lfo, "empty": ""})

def hook(body, target):
    """Ardour's ui_scripts file with one callback hook: Ardour restores a
    hook's factory with Lua's load(), which takes source text as well as
    byte code. Subscribed to every signal; the body acts on the timer's."""
    level = "=" * 4
    assert f"]{level}]" not in body
    state = f's = {{}} s["n"] = "cvwriter-check" s["s"] = "" s["f"] = [{level}[{body}]{level}] s["a"] = {{}}'
    with open(target, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<UIScripts><ActionScript lua="5.3"/><ActionHooks>'
                f'<LuaCallback lua="5.3" id="4711" name="cvwriter-check" signals="{"1" * 128}">'
                f'{base64.b64encode(state.encode()).decode()}</LuaCallback></ActionHooks></UIScripts>\n')

def frame(path):
    data = open(path, "rb").read()
    h = struct.unpack(">25I", data[:100])
    if h[11] != 32:
        raise SystemExit(f"{path}: {h[11]} bits per pixel, 32 expected")
    return data, h[0] + h[19] * 12, h[4], h[5], h[12]

def pixels(path, box):
    """Rows of (r, g, b) of the box (x0, y0, x1, y1) of Xvfb's screen."""
    data, off, w, hgt, bpl = frame(path)
    x0, y0, x1, y1 = max(0, box[0]), max(0, box[1]), min(w, box[2]), min(hgt, box[3])
    for y in range(y0, y1):
        row = data[off + y * bpl + 4 * x0:off + y * bpl + 4 * x1]
        yield [(row[i + 2], row[i + 1], row[i]) for i in range(0, len(row), 4)]

def png(path, out, box=None):
    _, _, w, hgt, _ = frame(path)
    box = box or (0, 0, w, hgt)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels(path, box))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", box[2] - box[0], box[3] - box[1], 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))

def processor(path):
    """The plug-in's entry in the first mixer strip: the first run of rows
    below the name button with a wide red bar (Ardour's colour for a
    plug-in before the fader). Prints its centre."""
    x0, y0 = 400, 300
    rows = [y0 + i for i, row in enumerate(pixels(path, (x0, y0, 520, 520)))
            if sum(1 for r, g, b in row if r > 70 and r > g + 35 and r > b + 35) > 60]
    if not rows:
        raise SystemExit("no plug-in entry in the mixer strip")
    last = rows[0]
    while last + 1 in rows:
        last += 1
    print(460, (rows[0] + last) // 2)

def differs(a, b):
    """Exits 1 when two screenshots (PNG files written by png) are equal."""
    raise SystemExit(0 if open(a, "rb").read() != open(b, "rb").read() else 1)

def applied(steps, *pairs):
    """How many of the program changes in a run's steps.log Ardour's value
    of the parameter showed a second later: the value read before the next
    change (or, for the last, by the value command after it) is the
    program's."""
    want = dict(map(gain_of, pairs))
    changes, reached = [], 0
    for line in open(steps):
        words = line.split()
        if "plug-in" not in words:
            continue
        seen = float(words[words.index("plug-in") + 1].rstrip(","))
        if changes and abs(seen - want[changes[-1]]) < 1e-4:
            reached += 1
        if words[1] == "program":
            changes.append(words[2].rstrip(":"))
    print(reached, len(changes))

def count(session, index, *pairs):
    """Distinct values and points of the plug-in parameter's lane, its
    state, and for each program given as "name:gain" whether the lane holds
    its value."""
    root = ET.parse(session).getroot()
    plugin = next((p for p in root.iter("Processor") if p.get("name", "").startswith("Plexion")), None)
    if plugin is None:
        print("0 0 no-plug-in")
        return
    for lane in plugin.iter("AutomationList"):
        if lane.get("automation-id") == f"parameter-{index}":
            events = lane.find("events")
            values = [line.split()[1] for line in (events.text or "").splitlines() if len(line.split()) == 2] if events is not None else []
            held = [float(v) for v in set(values)]
            found = [f"{name} {'held' if any(abs(v - want) < 1e-4 for v in held) else 'missing'}"
                     for name, want in map(gain_of, pairs)]
            print(len(set(values)), len(values), lane.get("state", "?"), ", ".join(found))
            return
    print("0 0 no-lane")

if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "png":
        png(args[0], args[1], tuple(int(v) for v in args[2].split(",")) if len(args) > 2 else None)
    elif command == "hook":
        hook(open(args[0]).read(), args[1])
    elif command == "count":
        count(args[0], int(args[1]), *args[2:])
    else:
        {"programs": programs, "gains": gains, "applied": applied, "processor": processor,
         "differs": differs}[command](*args)
EOF
if [ "$scenario" = programs ]; then
    # shellcheck disable=SC2086
    python3 "$work/tools.py" gains "$work/data/Korvane/Plexion/Presets/Factory" $gains
else
    python3 "$work/tools.py" programs "$work/data/Korvane/Plexion/Presets/Factory"
fi
python3 "$work/tools.py" hook scripts/ardour-cvwriter-hook.lua "$HOME/.config/ardour7/ui_scripts"

# The display: the first free one from :50, a window manager (embedded
# plug-in windows get keyboard focus only with one).
display=50
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
done
export DISPLAY=:$display
mkdir -p "$work/fb"
px_start Xvfb "$DISPLAY" -noreset -nolisten tcp -screen 0 1600x1000x24 -fbdir "$work/fb" > "$work/xvfb.log" 2>&1
for _ in $(seq 50); do
    xwininfo -root > /dev/null 2>&1 && break
    sleep 0.2
done
xwininfo -root > /dev/null 2>&1 || px_cannot_run "Xvfb did not start on $DISPLAY; see $work/xvfb.log"
px_start openbox > "$work/openbox.log" 2>&1
sleep 1

# Where the editor's write key sits inside the plug-in's editor (the
# CVWriter in the first slot), and a box around it and its lamp.
key_x=222 key_y=304
lamp_box="198,270,248,320"

results=()
failed=0 unusable=0

# Runs one combination; sets outcome, values, points, held (the programs'
# values the lane holds), reached (program changes Ardour's value showed a
# second later) and reason.
run_one() {
    local format=$1 mode=$2 editor=$3 dir=$4
    local mail=$dir/mail number=0 status=0 answer=""
    outcome=ok values=0 points=0 held="" reached="" reason=""
    mkdir -p "$mail"
    cp -r "$work/session-$format" "$dir/session"

    # Sends a command to the hook and waits for its answer (seconds).
    ask() {
        local limit=$2 waited=0
        number=$((number + 1))
        echo "$number $1" > "$mail/cmd.tmp"
        mv "$mail/cmd.tmp" "$mail/cmd"
        while :; do
            answer=$(cat "$mail/ack" 2> /dev/null || true)
            [[ "$answer" == "$number "* ]] && break
            kill -0 "$ardour" 2> /dev/null || return 3
            [ "$waited" -lt $((limit * 10)) ] || return 4
            sleep 0.1
            waited=$((waited + 1))
        done
        answer=${answer#"$number "}
        echo "$(date +%T) $1: $answer" >> "$dir/steps.log"
        [[ "$answer" == ok* ]] || return 5
    }
    shot() { python3 "$work/tools.py" png "$work/fb/Xvfb_screen0" "$dir/$1.png" ${2:+"$2"}; }
    # Ardour gone (3), a step timed out (4), refused (5) or the GUI could
    # not be driven (6).
    step() {
        local what=$1
        shift
        "$@" && return 0
        case $? in
            3) outcome=crashed reason="Ardour gone during: $what" ;;
            4) outcome=hung reason="no answer in time: $what" ;;
            5) outcome=unusable reason="$what: $answer" ;;
            *) outcome=unusable reason="$what failed" ;;
        esac
        return 1
    }
    # Runs a check every 0.2 s, at most tries times, while Ardour runs: 0 once
    # it succeeds, 3 when Ardour is gone, 6 when the tries run out.
    until_ardour() {
        local tries=$1
        shift
        for _ in $(seq "$tries"); do
            "$@" && return 0
            kill -0 "$ardour" 2> /dev/null || return 3
            sleep 0.2
        done
        return 6
    }
    # Sets w to the plug-in's window, when one is showing.
    find_plugin_window() {
        w=$(xdotool search --onlyvisible --name "^px: Plexion" 2> /dev/null | head -1 || true)
        [ -n "$w" ]
    }
    window_gone() { ! xwininfo -id "$1" 2> /dev/null | grep -q IsViewable; }
    plugin_window() {
        local w
        until_ardour 100 find_plugin_window || return
        echo "$w"
    }
    open_editor() {
        local xy
        step "showing the mixer" ask "action Common show-mixer" 10 || return 1
        sleep 2
        shot mixer
        xy=$(python3 "$work/tools.py" processor "$work/fb/Xvfb_screen0") || {
            outcome=unusable reason="no plug-in entry found in the mixer strip (see $dir/mixer.png)"
            return 1
        }
        # shellcheck disable=SC2086
        xdotool mousemove $xy click --repeat 2 --delay 80 1
        step "opening the plug-in's editor" plugin_window > "$dir/window" || return 1
    }
    # The editor's own window: the most deeply nested child of the plug-in
    # window; prints its place on the screen.
    editor_origin() {
        xwininfo -tree -id "$(cat "$dir/window")" |
            awk '$1 ~ /^0x/ && $NF ~ /^\+[0-9]+\+[0-9]+$/ {
                     match ($0, /^ */)
                     if (RLENGTH > depth) { depth = RLENGTH; at = $NF }
                 }
                 END { split (at, p, "+"); print p[2], p[3] }'
    }
    click_write() {
        local x y x0 y0 x1 y1
        sleep 2
        read -r x y < <(editor_origin)
        [ -n "$x" ] || return 6
        IFS=, read -r x0 y0 x1 y1 <<< "$lamp_box"
        local box="$((x + x0)),$((y + y0)),$((x + x1)),$((y + y1))"
        shot editor
        shot before "$box"
        xdotool mousemove $((x + key_x)) $((y + key_y)) click 1
        sleep 1
        kill -0 "$ardour" 2> /dev/null || return 3
        shot after "$box"
        # The key and its lamp light up when writing switches on.
        python3 "$work/tools.py" differs "$dir/before.png" "$dir/after.png" || return 6
    }
    close_editor() {
        local w
        w=$(cat "$dir/window")
        xdotool windowactivate --sync "$w" 2> /dev/null || true
        xdotool key --clearmodifiers alt+F4
        until_ardour 25 window_gone "$w"
    }
    # Ctrl+Q in Ardour's main window, as a user quits.
    quit() {
        local w
        w=$(xdotool search --onlyvisible --name " - Ardour\$" 2> /dev/null | head -1 || true)
        [ -n "$w" ] || return 6
        xdotool windowactivate --sync "$w" 2> /dev/null || true
        xdotool key --clearmodifiers ctrl+q
    }
    # The plug-in's editor before the roll: the CVWriter's write key clicked
    # in it (then closed for "closed"); for programs opened and kept for
    # "open", never opened for "closed".
    prepare_editor() {
        if [ "$scenario" = programs ]; then
            [ "$editor" = closed ] || open_editor
            return
        fi
        open_editor &&
            step "clicking the write key" click_write &&
            { [ "$editor" = open ] || step "closing the editor" close_editor; }
    }
    # Rolls; for programs, one change of program a second from the second
    # second on, cycling through the programs.
    roll_for() {
        local s
        ask roll 10 || return
        sleep 1
        ask rolling 10 || return
        [ "$answer" = "ok true" ] || { answer="the transport does not roll"; return 5; }
        for ((s = 1; s < roll; s++)); do
            if [ "$scenario" = programs ] && [ "$s" -le "$changes" ]; then
                ask "program ${cycle[(s - 1) % ${#cycle[@]}]}" 10 || return
            fi
            sleep 1
            kill -0 "$ardour" 2> /dev/null || return 3
        done
        if [ "$scenario" = programs ]; then
            ask value 10 || return
        fi
        shot rolled
        ask points 10 || return
        ask stop 10 || return
        sleep 2
    }

    # Ardour in a process group of its own (its id in $ardour), under a
    # watcher that writes its exit status (and has the shell's words on a
    # crash go to the log). A core (PX_CORE=1) lands in the run's folder (the
    # kernel's core_pattern permitting) and leaves a backtrace there.
    (
        cd "$dir"
        ulimit -c "$([ "${PX_CORE:-0}" = 1 ] && echo unlimited || echo 0)"
        PX_MAIL="$mail" PX_LANE=$lane ARDOUR_TRY_AUTOSTART_ENGINE=1 setsid timeout -k 10 300 \
            ardour --no-announcements --no-splash session/cvwriter.ardour &
        echo $! > group
        wait $! && echo 0 > status || echo $? > status
    ) > "$dir/ardour.log" 2>&1 &
    watcher=$!
    for _ in $(seq 50); do
        [ -s "$dir/group" ] && break
        sleep 0.1
    done
    ardour=$(cat "$dir/group")
    px_groups+=("$ardour")

    if step "starting the session" ask ping 120 &&
        step "setting the lane to $mode" ask "lane $mode" 10 &&
        prepare_editor &&
        step "rolling ${roll} s$([ "$scenario" = cvwriter ] || echo ", changing programs")" roll_for &&
        step "saving" ask save 30 &&
        step "quitting" quit; then
        # Quitting takes a while; a hang there counts.
        for _ in $(seq 600); do
            kill -0 "$ardour" 2> /dev/null || break
            sleep 0.1
        done
        kill -0 "$ardour" 2> /dev/null && outcome=hung reason="still running 60 s after quitting"
    fi
    shot last || true
    if kill -0 "$ardour" 2> /dev/null; then
        px_stop_group "$ardour"
    fi
    wait "$watcher" || true
    px_forget "$ardour"
    status=$(cat "$dir/status" 2> /dev/null || echo 255)
    # A hang found above stays one, and a GUI that could not be driven stays
    # that (their end is ours); timeout's 124 is a hang too; any other
    # status above 128 is an exit by a signal.
    if [ "$outcome" = hung ] || [ "$outcome" = unusable ]; then
        :
    elif [ "$status" = 124 ]; then
        outcome=hung reason="Ardour outlived its time limit"
    elif [ "$status" -gt 128 ]; then
        outcome=crashed reason="Ardour ended by signal $((status - 128))${reason:+ ($reason)}"
    elif [ "$status" -ne 0 ]; then
        outcome=crashed reason="Ardour exited with status $status${reason:+ ($reason)}"
    fi
    local core
    for core in "$dir"/core*; do
        [ -f "$core" ] || continue
        [ "$outcome" = crashed ] || reason="a core file${reason:+; $reason}"
        outcome=crashed
        if command -v gdb > /dev/null; then
            gdb -batch -ex "thread apply all bt 30" /usr/lib/ardour7/ardour-7.3.0~ds0 "$core" > "$dir/backtrace.txt" 2>&1 || true
            rm -f "$core"
            reason="$reason; backtrace in $dir/backtrace.txt"
        fi
    done
    # shellcheck disable=SC2086
    read -r values points _ held < <(python3 "$work/tools.py" count "$dir/session/cvwriter.ardour" "$lane" ${gains:-} 2> /dev/null || echo "0 0")
    if [ "$scenario" = programs ]; then
        # shellcheck disable=SC2086
        reached=$(python3 "$work/tools.py" applied "$dir/steps.log" $gains 2> /dev/null | awk '{ print $1 " of " $2 }' || true)
    elif [ "$outcome" = ok ] && [ "$values" -lt "$least" ]; then
        outcome=short reason="$values distinct values, fewer than $least"
    fi
}

# One session per format, made headless.
for format in $formats; do
    px_scan "$format" "$work/scan-$format.log"
    status=0
    PX_SESSION="$work/session-$format" PX_FORMAT="$format" PX_PROGRAM=$program \
        px_run_limited 300 ardour7-lua scripts/ardour-cvwriter-session.lua > "$work/session-$format.log" 2>&1 || status=$?
    grep -q "session saved" "$work/session-$format.log" || {
        echo "could not make the $format session (status $status); from $work/session-$format.log:" >&2
        grep -v "^\s*$" "$work/session-$format.log" | tail -10 >&2
        exit 2
    }
done

for format in $formats; do
    for mode in $modes; do
        for editor in $editors; do
            for ((run = 1; run <= runs; run++)); do
                name="$format $mode editor-$editor"
                [ "$runs" -gt 1 ] && name="$name run $run"
                dir="$work/runs/$format-$mode-$editor-$run"
                mkdir -p "$dir"
                run_one "$format" "$mode" "$editor" "$dir"
                shown=""
                [ -z "$reached" ] || shown="$reached program changes shown in Ardour's value a second later, "
                line="$name: $shown$values distinct values in $points points${held:+ ($held)}, $([ "$outcome" = crashed ] && echo crashed || echo "no crash")"
                case $outcome in
                    ok) line="$line: passed" ;;
                    unusable)
                        line="$line: COULD NOT RUN: $reason"
                        unusable=$((unusable + 1))
                        ;;
                    *)
                        line="$line: FAILED ($outcome): $reason"
                        failed=$((failed + 1))
                        ;;
                esac
                echo "$line"
                results+=("$line")
            done
        done
    done
done

echo "logs, screenshots and sessions: $work/runs"
if [ "$failed" -gt 0 ]; then
    echo "FAILED: $failed of ${#results[@]} runs"
    exit 1
fi
if [ "$unusable" -gt 0 ]; then
    echo "could not drive Ardour in $unusable of ${#results[@]} runs" >&2
    exit 2
fi
echo "every run passed"
