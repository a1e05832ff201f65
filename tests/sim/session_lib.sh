# The helpers of the tests that run probes and tovanctl as the programs of
# one tovan-sim session, sourced by each. A test calls
# session_setup TOVAN_SIM TOVANCTL PROBE [EMULATOR...] first, sets
# phone=(tovan-sim's options) and ends with `exit $failed`.
session_setup() {
    sim=$1 ctl=$2 probe=$3; shift 3
    emulator=("$@")
    export TOVANSIM_EMULATOR="${emulator[*]:-}"
    work=$(mktemp -d)
    pids=()
    trap 'kill -9 "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
    failed=0
}
fail() { echo "FAILED: $*"; failed=1; }

on_phone() { "${emulator[@]}" "$sim" "${phone[@]}" -- "$@"; }
ctl() { out=$(on_phone "$ctl" "$@" 2>&1) || fail "tovanctl $*: $out"; }
# start NAME ARGS...: the probe in the background, its output in $work/NAME;
# returns once it says "ready".
start() {
    local name=$1; shift
    on_phone "$probe" "$@" >"$work/$name" 2>&1 &
    pids+=($!)
    for _ in $(seq 500); do grep -q '^ready' "$work/$name" && return; sleep 0.02; done
    fail "$name never got ready: $(cat "$work/$name")"
}
# finish NAME LINES: waits for the probe's output to have LINES lines.
finish() {
    for _ in $(seq 500); do [ "$(wc -l <"$work/$1")" -ge "$2" ] && return; sleep 0.02; done
    fail "$1 did not finish: $(cat "$work/$1")"
}
# What the probe printed after "ready".
body() { tail -n +2 "$work/$1"; }
