#!/bin/bash
# Faults for whole programs: tovan-sim --fault arms them for every program of
# the run, tovanctl fault edits them for a session's next programs, and a bad
# line is refused before anything runs.
# Usage: faults_session_test.sh TOVAN_SIM TOVANCTL [EMULATOR...]
set -u
sim=$1 ctl=$2; shift 2
emulator=("$@")
export TOVANSIM_EMULATOR="${emulator[*]:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
state=/sys/class/hookswitch/hookswitch/state
line='libtovan (line 25 of Hook_GetState in drvHookswitch.cpp): Failed to read state'

# run ARGS...: tovan-sim ARGS; its standard output in $out, its error in $err, its status in $rc.
run() { out=$("${emulator[@]}" "$sim" "$@" 2>"$work/err"); rc=$?; err=$(cat "$work/err"); }
expect() {  # expect WHAT STATUS OUTPUT [ERROR]
    [ "$rc" = "$2" ] && [ "$out" = "$3" ] && [ "$err" = "${4:-}" ] ||
        fail "$1: status $rc, output:"$'\n'"$out"$'\n'"error:"$'\n'"$err"
}
ctl_failed="tovanctl: Hook_GetState failed"

# The library's failure line, at a temporary phone and at a kept one.
run --fault "open $state EACCES" -- "$ctl" hook hook-get-state
expect "open EACCES" 1 "$line, rc=-1, errno=13" "$ctl_failed"
run --state "$work/phone" --fault "read $state EIO once" --fault "command /usr/sbin/netinit.sh exit=1" \
    -- "$ctl" hook hook-get-state hook-get-state
expect "read EIO once" 1 "$line, rc=-1, errno=5"$'\n'"state 0" "$ctl_failed"
[ "$(cat "$work/phone/.sim/faults")" = "read $state EIO once"$'\n'"command /usr/sbin/netinit.sh exit=1" ] ||
    fail "faults file: $(cat "$work/phone/.sim/faults")"

# The session's faults, listed, cleared, and added for the next program.
run --state "$work/phone" -- "$ctl" fault list
expect "list" 0 "read $state EIO once"$'\n'"command /usr/sbin/netinit.sh exit=1"
run --state "$work/phone" -- "$ctl" fault clear list
expect "clear" 0 ""
run --state "$work/phone" -- "$ctl" hook hook-get-state
expect "cleared" 0 "state 0"
run --state "$work/phone" -- "$ctl" fault add "open $state ENOENT nth=2" list
expect "add" 0 "open $state ENOENT nth=2"
run --state "$work/phone" -- "$ctl" hook hook-get-state hook-get-state
expect "added" 1 "$line, rc=-1, errno=2"$'\n'"state 0" "$ctl_failed"
run --state "$work/phone" -- "$ctl" --json fault list
expect "list as JSON" 0 "$(printf '{\n  "faults": [\n    "open %s ENOENT nth=2"\n  ]\n}' "$state")"

# Bad lines: the word that is wrong, and nothing changes.
run --state "$work/phone" --fault "open $state EACCESS" -- "$ctl" hook hook-get-state
expect "bad --fault" 2 "" "tovan-sim: --fault 'open $state EACCESS': 'EACCESS' is not an errno name"
run --state "$work/phone" -- "$ctl" fault add "opne $state EIO"
expect "bad add" 1 "" "tovanctl: fault add: 'opne $state EIO': unknown operation 'opne' (open, read, write, lseek, stat, ioctl, fcntl, mmap, command, call)"
[ "$(cat "$work/phone/.sim/faults")" = "open $state ENOENT nth=2" ] ||
    fail "faults file after bad lines: $(cat "$work/phone/.sim/faults")"

# A line edited in by hand that is wrong is named, and the others still fire.
printf 'read %s EIO\nread %s EIO twice\n' "$state" "$state" >"$work/phone/.sim/faults"
run --state "$work/phone" -- "$ctl" hook hook-get-state
expect "hand-edited" 1 "$line, rc=-1, errno=5" \
    "tovansim: fault at $work/phone/.sim/faults:2: unknown word 'twice'"$'\n'"$ctl_failed"

# Without the sim there is no session to hold faults.
out=$("${emulator[@]}" "$ctl" fault list 2>"$work/err"); rc=$?; err=$(cat "$work/err")
expect "no phone" 1 "" "tovanctl: this is no phone (it has no device tree) and no virtual phone; to run it on the virtual phone: tovan-sim -- tovanctl fault list"
exit $failed
