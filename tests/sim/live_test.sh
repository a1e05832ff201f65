#!/bin/bash
# The phone's inputs are shared by every program of a tovan-sim session:
# tovanctl's controls, from a process of their own, reach readers in others
# (keypad, uevents, event bytes, the hook attribute),
# with the kernel's blocking and non-blocking reads, and a killed reader
# leaves nothing behind that blocks or confuses the next.
# Usage: live_test.sh TOVAN_SIM TOVANCTL LIVE_PROBE [EMULATOR...]
source "$(dirname "$0")/session.sh" "$@"
phone=(--profile desk-colour --state "$work/phone")
listeners=$work/phone/.sim/listeners/dev/input/event0
tap_records=$'key 0x6b 0x01 0x02\nkey 0x6b 0x00 0x02'  # KEY_1 down, then up

# A tap from another process releases two blocked readers in two processes,
# each with the press and the release, and reports the readers it reached.
ctl keypad tap KEY_1  # before anyone reads: dropped, as evdev drops it
start one keys 2
start two keys 2
ctl keypad tap KEY_1
finish one 3
finish two 3
[ "$(body one)" = "$tap_records" ] || fail "reader one got: $(body one)"
[ "$(body two)" = "$tap_records" ] || fail "reader two got: $(body two)"
# The two readers, and tovanctl's own library.
[ "$out" = "readers 3" ] || fail "tap reported: $out"
wait

# Press and release by code and by name, one at a time.
start three keys 2
ctl keypad press 3
ctl keypad release KEY_2
finish three 3
[ "$(body three)" = $'key 0x6b 0x01 0x03\nkey 0x6b 0x00 0x03' ] || fail "press, release: $(body three)"
wait

# A non-blocking read with nothing queued: EAGAIN.
on_phone "$probe" nonblock >"$work/nonblock" 2>&1
[ "$(body nonblock)" = "errno EAGAIN" ] || fail "non-blocking read: $(cat "$work/nonblock")"

# A reader killed mid-read: the next tap reaches the next reader, and the
# dead reader's queue is gone.
start killed keys 1
kill -9 "$(awk '{print $2; exit}' "$work/killed")"
start next keys 2
ctl keypad tap KEY_1
finish next 3
[ "$(body next)" = "$tap_records" ] || fail "the reader after a killed one got: $(body next)"
wait
ctl keypad tap KEY_1
[ "$out" = "readers 1" ] || fail "after every reader ended: $out"
left=$(ls -A "$listeners" | wc -l)
[ "$left" = 1 ] || fail "queues left behind: $(ls -A "$listeners")"

# A writer killed mid-stream: each tap it sent reached the reader whole or
# not at all, and the next writer's tap reaches the same reader.
start stream taps 3  # until KEY_2's release
taps=()
for _ in $(seq 20000); do taps+=(tap KEY_1); done
on_phone "$ctl" keypad "${taps[@]}" >/dev/null 2>&1 &
launcher=$!
finish stream 2  # the first tap arrived
pkill -9 -P "$launcher"  # tovanctl (or the emulator running it)
wait "$launcher"
[ $? = 137 ] || fail "the writer ended before it was killed"
ctl keypad tap KEY_2
finish stream 3
read -r _ sent _ torn < <(tail -n 1 "$work/stream")
[ "${torn:-x}" = 0 ] && [ "${sent:-0}" -gt 0 ] || fail "the reader of a killed writer got: $(body stream)"
wait

# Usb_WaitForUsbEvent in one program is ended by a plug from another, with
# the port's add and then its interface's.
start usb usb 2
pid=$(awk '{print $2; exit}' "$work/usb")
for _ in $(seq 500); do ls "$work/phone/.sim/listeners/netlink/uevent/$pid".* >/dev/null 2>&1 && break; sleep 0.02; done
ctl usb plug stick
[ "$out" = "uevents 6" ] || fail "plug reported: $out"
finish usb 4  # the library logs the interface path it composed
port=/devices/platform/soc/300000.usb/usb1/1-1
[ "$(body usb | grep -v '^libtovan')" = "$(printf 'event 0 %s\nevent 0 %s/1-1:1.0' $port $port)" ] || fail "the waiting program got: $(body usb)"
wait
ctl usb unplug stick

# Event bytes sent while no program has the device open are kept for the
# next one, as the driver keeps them; a wait in one program is ended by a
# control from another.
ctl usb over-current
ctl usb usb-had-power-fault usb-had-power-fault
[ "$out" = $'fault 1\nfault 0' ] || fail "the over-current kept: $out"
on_phone "$ctl" charger chs-charger-wait-for-event 20 >"$work/charger" 2>&1 &
sleep 0.3  # most likely blocked by now; kept if not
ctl charger event 0
wait
[ "$(cat "$work/charger")" = "event 1" ] || fail "the charger's wait got: $(cat "$work/charger")"
on_phone "$ctl" bm bm-wait-for-request-change 20 bm-get-request >"$work/bmreq" 2>&1 &
sleep 0.3
ctl bm request-on
wait
[ "$(cat "$work/bmreq")" = "state 1" ] || fail "the request wait got: $(cat "$work/bmreq")"
slave=(--profile bm-slave --state "$work/slave")
"${emulator[@]}" "$sim" "${slave[@]}" -- "$ctl" bmslave bmslave-wait-for-event 20 >"$work/bmslave" 2>&1 &
sleep 0.3
out=$("${emulator[@]}" "$sim" "${slave[@]}" -- "$ctl" bmslave event G 2>&1) || fail "bmslave event G: $out"
wait
[ "$(cat "$work/bmslave")" = "event 71" ] || fail "the slave's wait got: $(cat "$work/bmslave")"
# The sender has the device open itself (the library opens it at start) and
# ends before any waiter opens it: its byte is kept, not dropped with its pipe.
out=$("${emulator[@]}" "$sim" "${slave[@]}" -- "$ctl" bmslave event A 2>&1) || fail "bmslave event A: $out"
out=$("${emulator[@]}" "$sim" "${slave[@]}" -- "$ctl" bmslave bmslave-wait-for-event 5 2>&1)
[ "$out" = "event 65" ] || fail "a byte sent by a program that then ended: $out"
ctl bm request-off
ctl bm bm-wait-for-request-change 5 bm-get-request
[ "$out" = "state 0" ] || fail "a request change sent by a program that then ended: $out"
# A control the phone cannot take says why, and the phone goes on.
out=$("${emulator[@]}" "$sim" "${slave[@]}" -- "$ctl" usb over-current 2>&1)
[ $? = 1 ] && [ "$out" = "tovanctl: usb over-current: the phone has no byte stream /dev/usb_overload" ] ||
    fail "over-current without the device: $out"

# The power source and the PoE class, as the next program reads them.
ctl power source local poe-class 3
ctl power gpio-power-type-detect gpio-poe-power-class-detect-raw
[ "$out" = $'type 76\nselection 1\npoe 3' ] || fail "power controls: $out"

# The hook switch toggled 10,000 times by the control while a program reads
# it: every read sees 0 or 1, never a failure.
toggles=()
for _ in $(seq 5000); do toggles+=(off on); done
start hook hook 20000
ctl hook "${toggles[@]}"
wait
read -r _ zeros ones fails < <(body hook)
[ "${fails:-x}" = 0 ] || fail "hook reads that failed: $(body hook)"
[ "${zeros:-0}" -gt 0 ] && [ "${ones:-0}" -gt 0 ] || fail "the reads saw no toggle: $(body hook)"

exit $failed
