# shellcheck shell=bash
# Shared by the unattended Ardour checks (scripts/ardour-*.sh), sourced, not
# run: the work folder and its marker, the private HOME with the built
# plug-in installed, Ardour's configuration, Ardour's own scanner, a private
# /dev/shm, and the process groups of everything the check starts, which an
# interrupt (Ctrl-C) or a termination stops before the check exits.
#
# Exit statuses follow the checks': 2 when the check cannot run.

# The file a work folder made by these checks carries: only a folder holding
# it is ever emptied.
px_marker=.plexion-ardour-check

px_cannot_run() {
    echo "$*" >&2
    exit 2
}

# Makes the folder, or empties one these checks made earlier; refuses any
# other folder that exists (an empty one too: it may be someone's mount
# point).
px_prepare_work() {
    local work=$1
    case "$work" in
        /*[!/]*) ;;
        *) px_cannot_run "PX_WORK must be an absolute path below /: '$work'" ;;
    esac
    if [ -e "$work" ] || [ -L "$work" ]; then
        if [ ! -d "$work" ] || [ -L "$work" ] || [ ! -f "$work/$px_marker" ]; then
            px_cannot_run "refusing to use $work: it exists and was not made by this check (no $px_marker in it); name a new folder in PX_WORK or remove it yourself"
        fi
        find "$work" -mindepth 1 -maxdepth 1 ! -name "$px_marker" -exec rm -rf {} +
    else
        mkdir -p "$work"
        echo "Made by $0; emptied by the next run with PX_WORK=$work." > "$work/$px_marker"
    fi
}

# Checks the build first: without it the check cannot run.
px_check_artefacts() {
    local artefacts=$1 missing=()
    [ -d "$artefacts/VST3/Plexion.vst3" ] || missing+=("$artefacts/VST3/Plexion.vst3")
    [ -f "$artefacts/VST/libPlexion.so" ] || missing+=("$artefacts/VST/libPlexion.so")
    [ ${#missing[@]} -eq 0 ] ||
        px_cannot_run "no build to check: ${missing[*]} missing (build the Plexion_VST3 and Plexion_VST targets, Release, or point PX_ARTEFACTS at a folder holding VST3/ and VST/)"
}

# A private HOME and data folder inside the work folder, with the plug-in
# installed in its own folders and Ardour's configuration written (the Dummy
# backend shown, the VST2 beside its VST3 twin). Extra <Config> options and
# whole elements after <Config> may be passed in PX_CONFIG_OPTIONS and
# PX_CONFIG_EXTRA.
px_setup_home() {
    local work=$1 artefacts=$2
    px_check_artefacts "$artefacts"
    mkdir -p "$work/home/.vst3" "$work/home/.vst" "$work/home/.config/ardour7" "$work/data"
    export HOME="$work/home" PLEXION_DATA_DIR="$work/data"
    # Only the private plug-in folders.
    export VST3_PATH="$HOME/.vst3" LXVST_PATH="$HOME/.vst"
    cp -r "$artefacts/VST3/Plexion.vst3" "$HOME/.vst3/"
    cp "$artefacts/VST/libPlexion.so" "$HOME/.vst/Plexion.so"
    # Ardour takes a scan cache only when it is newer than the module: a scan
    # in the second of the copy would leave the plug-in unknown.
    find "$HOME/.vst3" "$HOME/.vst" -exec touch -h -d '-1 minute' {} +
    cat > "$HOME/.config/ardour7/config" << EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="conceal-vst2-if-vst3-exists" value="0"/>
${PX_CONFIG_OPTIONS:-}  </Config>
${PX_CONFIG_EXTRA:-}</Ardour>
EOF
}

# Ardour's own scanner registers the plug-in (VST2 or VST3). The scanner
# exits 0 whatever it found: the plug-in counts as registered only when the
# scan log says the plug-in was found and its cache saved. A rejection ends
# the check (2) with the scanner's reasons.
px_scan() {
    local format=$1 log=$2 scanners=/usr/lib/ardour7 status=0
    if [ "$format" = VST2 ]; then
        LD_LIBRARY_PATH=$scanners "$scanners/ardour-vst-scanner" -f "$HOME/.vst/Plexion.so" > "$log" 2>&1 || status=$?
    else
        LD_LIBRARY_PATH=$scanners "$scanners/ardour-vst3-scanner" -f "$HOME/.vst3/Plexion.vst3" > "$log" 2>&1 || status=$?
    fi
    if [ "$status" -ne 0 ] || ! grep -q "Found Plugin" "$log" || ! grep -q "plugin cache to" "$log"; then
        {
            echo "Ardour's scanner rejected the $format plug-in (exit status $status); from $log:"
            grep -i -E "error|warning|fail|cannot|could not|crash|abort|signal" "$log" || tail -20 "$log"
        } >&2
        exit 2
    fi
}

# Runs the rest of the check in a mount namespace of its own with a fresh
# tmpfs on /dev/shm: JACK's client library (loaded by Ardour) keeps a
# database in /dev/shm/jack_db-<uid>, which a stale copy can stall for
# seconds. Needs root (unshare); otherwise the check runs on the shared
# /dev/shm and says so. Call first, with the script's own arguments.
px_private_shm() {
    if [ "${PX_SHM_PRIVATE:-}" = 1 ]; then
        mount -t tmpfs -o size=64m,mode=1777 tmpfs /dev/shm ||
            px_cannot_run "could not mount a private /dev/shm"
        return
    fi
    if [ "$(id -u)" = 0 ] && command -v unshare > /dev/null &&
        unshare --mount --propagation private true 2> /dev/null; then
        PX_SHM_PRIVATE=1 exec unshare --mount --propagation private -- "$BASH" "$(readlink -f "$0")" "$@"
    fi
    echo "note: not root or no unshare: using the shared /dev/shm" >&2
}

# The start every check shares: a private /dev/shm (the script runs again
# inside it), the repository as the current folder, the build checked before
# anything is made, then the work folder made and marked. Sets work (from
# PX_WORK, or /tmp/<name>-$USER) and artefacts (from PX_ARTEFACTS, or the
# Release build's). Pass the script's arguments after the name.
px_begin() {
    local name=$1
    shift
    px_private_shm "$@"
    cd "$(dirname "${BASH_SOURCE[0]}")/.." || px_cannot_run "the repository is not where the script is"
    work=${PX_WORK:-/tmp/$name-${USER:-root}}
    artefacts=$(readlink -f "${PX_ARTEFACTS:-build/plugin/Plexion_artefacts/Release}")
    px_check_artefacts "$artefacts"
    px_prepare_work "$work"
}

# Process groups started by px_start; px_stop_all ends them (TERM, then KILL
# after a grace period). An interrupt or a termination stops them all and
# exits 130 or 143; the check's normal exit stops what is left.
px_groups=()
px_stop_group() {
    local group=$1
    kill -TERM -- "-$group" 2> /dev/null || return 0
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 -- "-$group" 2> /dev/null || return 0
        sleep 0.3
    done
    kill -KILL -- "-$group" 2> /dev/null || true
}
px_stop_all() {
    local group
    for group in "${px_groups[@]}"; do
        px_stop_group "$group"
    done
    px_groups=()
}
# The check's own standard error, for the interrupt's words: a trap runs
# inside whatever redirection the interrupted command had.
exec {px_stderr}>&2
px_interrupted() {
    trap - INT TERM
    echo "interrupted: stopping everything this check started" >&"$px_stderr"
    px_stop_all
    exit "$1"
}
trap 'px_interrupted 130' INT
trap 'px_interrupted 143' TERM
trap 'px_stop_all' EXIT

# Takes a group that has ended off the list.
px_forget() {
    local group kept=()
    for group in "${px_groups[@]}"; do
        [ "$group" = "$1" ] || kept+=("$group")
    done
    px_groups=("${kept[@]}")
}

# Starts a command in a process group (and session) of its own, so that
# nothing it starts outlives the check; sets px_pid (also the group's id).
px_start() {
    setsid "$@" &
    px_pid=$!
    px_groups+=("$px_pid")
}

# Runs a command in its own process group under a time limit (seconds) and
# waits for it where an interrupt still reaches the trap; returns its exit
# status (124 when the time ran out).
px_run_limited() {
    local limit=$1 status=0
    shift
    px_start timeout -k 10 "$limit" "$@"
    wait "$px_pid" || status=$?
    return "$status"
}
