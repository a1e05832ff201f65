#!/bin/bash
# Debian's evtest, a program nobody here wrote, on the virtual phone's
# keypad: it finds the device the kernel's way and lists each profile's keys
# by name, and with evtest running, a key tapped by tovanctl from another
# process shows up in it as the press and the release with the kernel's
# codes. A key the phone does not have is refused and reaches nobody.
# Native only: evtest is a host program.
# Usage: evtest_test.sh BINDIR PROFILES_DIR
source "$(dirname "$0")/lib.sh"
profiles=$2
tools_setup "$1"
evtest_pid=
trap 'kill $evtest_pid 2>/dev/null; wait; rm -rf "$work"' EXIT

# start_evtest PROFILE STATE: evtest in the background on the phone in
# $work/STATE, its output in $work/STATE.evtest, once it waits for events.
# evtest runs until it is killed: timeout ends it with the launcher, also
# when this test is killed, and a kill of timeout ends both.
start_evtest() {
    timeout 60 "$bin/tovan-sim" --profile "$1" --state "$work/$2" -- evtest /dev/input/event0 \
        >"$work/$2.evtest" 2>&1 &
    evtest_pid=$!
    for _ in $(seq 500); do grep -q '^Testing' "$work/$2.evtest" && return 0; sleep 0.02; done
    rc=- out=$(cat "$work/$2.evtest") err=
    fail "$2: evtest never started testing"
    return 1
}
# events PROFILE: the events evtest printed, without their time stamps.
events() { sed -n 's/^Event: time [0-9.]*, //p' "$work/$1.evtest"; }
# wait_events PROFILE N: until evtest has printed N events.
wait_events() {
    for _ in $(seq 500); do [ "$(events "$1" | wc -l)" -ge "$2" ] && return; sleep 0.02; done
}
tap_lines() {
    local line="type 1 (EV_KEY), code $1 ($2), value"
    printf '%s 1\n-------------- SYN_REPORT ------------\n%s 0\n-------------- SYN_REPORT ------------\n' "$line" "$line"
}

# Each profile's device and its keys: exactly the names of its "keys" lines.
for profile in desk-colour desk-mono bm-slave; do
    start_evtest $profile $profile || continue
    kill $evtest_pid; wait $evtest_pid 2>/dev/null
    rc=0 out=$(cat "$work/$profile.evtest") err=
    name=$(awk '$1 == "keypad" {print $4}' "$profiles/$profile/phone.conf")
    expect "$profile: evtest's device" 0 \
        "^Input driver version is 1\.0\.1$" \
        && expect "$profile: evtest's id" 0 '^Input device ID: bus 0x19 vendor 0x1 product 0x1 version 0x100$' \
        && expect "$profile: evtest's name" 0 "^Input device name: \"$name\"\$"
    want=$(awk '$1 == "keys" {for (i = 2; i <= NF; ++i) print $i}' "$profiles/$profile/phone.conf" | sort)
    got=$(sed -n 's/^    Event code [0-9]* (\(.*\))$/\1/p' "$work/$profile.evtest" | sort)
    if [ -n "$want" ] && [ "$got" = "$want" ]; then pass; else fail "$profile: evtest's keys" "want $want"; fi
done
# The colour phone repeats held keys, the key expansion module does not.
out=$(sed -n '/^Key repeat handling:/,/^Properties:/p' "$work/desk-colour.evtest" | tr -s ' ' | tr '\n' '|')
[ "$out" = "Key repeat handling:| Repeat type 20 (EV_REP)| Repeat code 0 (REP_DELAY)| Value 250| Repeat code 1 (REP_PERIOD)| Value 33|Properties:|" ] \
    && pass || fail "desk-colour: evtest's repeat"
out=$(grep -c 'Repeat type' "$work/bm-slave.evtest")
[ "$out" = 0 ] && pass || fail "bm-slave: no repeat"

# A tap from another process, while evtest runs: the press and the release,
# each with its report. tovanctl's own library has the device open too.
phone=desk-colour-live
start_evtest desk-colour $phone || exit 1
ctl desk-colour $phone keypad tap KEY_1
expect_exactly "tap KEY_1" 0 "readers 2"
wait_events $phone 4
rc=0 out=$(events $phone) err=
expect_exactly "evtest got the tap" 0 "$(tap_lines 2 KEY_1)"
# A key the phone does not have: refused, nothing delivered; the next tap
# is the next thing evtest prints.
ctl desk-colour $phone keypad tap KEY_A
expect_exactly "tap KEY_A" 1 "" "tovanctl: keypad tap: the phone's keypad has no key KEY_A (code 30)"
ctl desk-colour $phone keypad press KEY_NUMERIC_POUND release KEY_NUMERIC_POUND
wait_events $phone 8
rc=0 out=$(events $phone | tail -n +5) err=
expect_exactly "evtest after the refused key" 0 "$(tap_lines 523 KEY_NUMERIC_POUND)"

tools_done
