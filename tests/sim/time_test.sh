#!/bin/bash
# A whole program's time under tovan-sim: real by default (sleeps take their
# time, a clock set runs on with the host's, the same for every program of the
# session), virtual with --virtual-time (sleeps return at once and move the
# clock on by exactly what they asked for).
# Usage: time_test.sh TOVAN_SIM CLOCK_PROBE [EMULATOR...]
set -u
sim=$1 probe=$2; shift 2
emulator=("$@")
export TOVANSIM_EMULATOR="${emulator[*]:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
ms=1000000
set_at=1719741600  # 2024-06-30T10:00:00Z
set_ns=${set_at}000000000

# probe ARGS...: the probe on the phone of $work/phone (with $flags); its
# output in $out, the whole run's host time in $took (ns).
flags=()
probe() {
    local start=$(date +%s%N)
    out=$("${emulator[@]}" "$sim" "${flags[@]}" --state "$work/phone" -- "$probe" "$@" 2>"$work/err")
    rc=$?
    took=$(($(date +%s%N) - start))
    [ $rc = 0 ] || fail "probe $* exited with $rc: $(cat "$work/err")"
}
field() { awk -v n="$1" -v w="$2 " 'index($0, w) == 1 { if (++i == n) print $NF }' <<<"$out"; }
within() {  # within NAME VALUE LOW HIGH: LOW <= VALUE < HIGH
    [ -n "$2" ] && [ "$2" -ge "$3" ] && [ "$2" -lt "$4" ] || fail "$1: $2 is not in [$3, $4)"
}

# Real time: each way of sleeping 200 ms takes 200 ms, give or take the
# scheduler (a loaded machine, the emulator).
probe usleep 200 nanosleep 200 clock_nanosleep 200
for how in usleep nanosleep clock_nanosleep; do
    within "real $how 200 ms" "$(field 1 "slept $how")" $((190 * ms)) $((2000 * ms))
done
within "the run of 600 ms of sleeps" "$took" $((570 * ms)) $((20000 * ms))

# A clock set in one program runs on in the next ones, with the host's
# clock: no less than the time set, no more than the host's time since, and
# 300 ms on after 300 ms, slept in the program or on the host between two.
before=$(date +%s%N)
probe set $set_at
probe now nanosleep 300 now until 200
first=$(field 1 now) second=$(field 2 now)
within "a sleep until the set clock's now and 200 ms" "$(field 1 "slept until")" $((190 * ms)) $((2000 * ms))
sleep 0.3
probe now
third=$(field 1 now)
since=$(($(date +%s%N) - before))
within "a later program reads the clock set" "$first" $set_ns $((set_ns + since))
within "the clock runs 300 ms with a sleep of 300 ms" $((second - first)) $((290 * ms)) $((2000 * ms))
within "the clock runs on between programs" $((third - second)) $((290 * ms)) $since
grep -qx "time $set_at 0 offset -[0-9]*" "$work/phone/.sim/clock" || fail "clock file: $(cat "$work/phone/.sim/clock")"

# Programs at the same time agree while one sets it over and over: every
# reading is one of the two times set, whole (moved on by the seconds since).
other=$((set_at + 1000))
probe set $set_at
"${emulator[@]}" "$sim" --state "$work/phone" -- "$probe" setloop 3000 $set_at $other 2>"$work/setloop" &
setter=$!
probe nowloop 1000 $set_at $other
wait $setter || fail "setloop: $(cat "$work/setloop")"

# The earlier form of the file, the time set alone: set when it was written.
printf '%s 0\n' $set_at >"$work/phone/.sim/clock"
before=$(date +%s%N)
probe now
within "the earlier clock file" "$(field 1 now)" $set_ns $((set_ns + $(date +%s%N) - before + 1000 * ms))
# Any other text is reported, and the host's clock read.
echo "1719741600.5" >"$work/phone/.sim/clock"
before=$(date +%s%N)
probe now
within "a clock file not understood: the host's clock" "$(field 1 now)" "$before" "$(date +%s%N)"
grep -q "^tovansim: clock $work/phone/.sim/clock: not \"time SECONDS NANOSECONDS offset NANOSECONDS\"" "$work/err" ||
    fail "no report of the clock file: $(cat "$work/err")"

# Virtual time: the same sleeps return at once, and the clock set moves on
# by exactly what they slept.
flags=(--virtual-time)
rm -rf "$work/phone"
probe set $set_at now sleep 5000 now usleep 5000 nanosleep 5000 clock_nanosleep 5000 now until 5000 now
for how in sleep usleep nanosleep clock_nanosleep until; do
    within "virtual $how 5 s" "$(field 1 "slept $how")" 0 $((1000 * ms))
done
[ "$(field 1 now)" = $set_ns ] || fail "virtual: reads back $(field 1 now), not the time set"
[ $(($(field 2 now) - $(field 1 now))) = $((5000 * ms)) ] || fail "virtual: 5 s slept, clock $(field 2 now)"
[ $(($(field 3 now) - $(field 2 now))) = $((15000 * ms)) ] || fail "virtual: 15 s slept, clock $(field 3 now)"
[ $(($(field 4 now) - $(field 3 now))) = $((5000 * ms)) ] || fail "virtual: 5 s until, clock $(field 4 now)"
# A later program reads the time set, moved on by its own sleeps only.
probe now nanosleep 1500 now
[ "$(field 1 now)" = $set_ns ] && [ "$(field 2 now)" = $((set_ns + 1500 * ms)) ] ||
    fail "virtual: a later program reads $(field 1 now) $(field 2 now)"

[ $failed = 0 ] && echo "time: all passed"
exit $failed
