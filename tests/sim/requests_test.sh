#!/bin/bash
# The generic requests of the files a whole program opens on the phone (the
# uevent socket, an event device, a byte stream, an attribute) answered as
# the kernel answers them, readiness by poll and epoll for what another
# process sends, and a request no driver knows refused without a word on
# stderr (tovan-sim --strict names it). Natively also a Python uevent
# listener with a time-out, as Python's socket module makes one.
# Usage: requests_test.sh TOVAN_SIM TOVANCTL REQUESTS_PROBE EXPECTED [EMULATOR...]
expected=$4
source "$(dirname "$0")/session.sh" "$1" "$2" "$3" "${@:5}"
phone=(--profile desk-colour --state "$work/phone")
# waits for the file $1 to hold a line matching $2
await() {
    for _ in $(seq 1000); do grep -q -- "$2" "$1" && return; sleep 0.02; done
    fail "no '$2' in $1: $(cat "$1")"
}

# The probe's table: a charger event sent before it opens the device, kept
# for it; then, once it is ready, another process plugs a stick, taps a key
# and sends a charger event.
ctl charger event 1
on_phone "$probe" >"$work/out" 2>"$work/err" &
pids+=($!)
await "$work/out" '^ready'
ctl usb plug stick
ctl keypad tap KEY_1
ctl charger event 0
wait "${pids[0]}" || fail "requests_probe exited with $?"
diff -u "$expected" "$work/out" || fail "answers differ (- expected, + actual)"
[ ! -s "$work/err" ] || fail "requests_probe's stderr: $(cat "$work/err")"

# tovan-sim --strict names each request nobody answers, on stderr.
ctl charger event 1
"${emulator[@]}" "$sim" --strict "${phone[@]}" -- "$probe" idle >"$work/strict" 2>"$work/err"
diff -u - "$work/err" <<'LINES' || fail "--strict reports differ (- expected, + actual)"
tovansim: ioctl on netlink:uevent: no driver answers request 0x5a7e
tovansim: ioctl on netlink:uevent: no driver answers request 0x541b
tovansim: ioctl on /dev/chscharger_fault: no driver answers request 0x5a7e
tovansim: ioctl on /sys/class/handset/chscharger/enable: no driver answers request 0x5a7e
tovansim: ioctl on /dev/fb0: its driver knows no request 0x5a7e
LINES

# Python's uevent listener: settimeout makes the socket non-blocking by
# FIONBIO and waits by poll; every uevent of a plug from another process
# arrives, then the time-out ends the wait.
if [ ${#emulator[@]} = 0 ]; then
    # A sanitized sim lists what the host's python and its shell never free.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 on_phone python3 -c '
import socket
s = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, 15)
s.bind((0, 1))
s.settimeout(5)
print("ready", s.getsockname()[1], flush=True)
try:
    while True:
        print(s.recv(4096).split(b"\0")[0].decode(), flush=True)
except socket.timeout:
    print("timed out")
' >"$work/python" 2>&1 &
    pids+=($!)
    await "$work/python" '^ready'
    ctl usb plug stick
    wait "${pids[1]}" || fail "the Python listener exited with $?"
    port=/devices/platform/soc/300000.usb/usb1/1-1
    diff -u - "$work/python" <<LINES || fail "the Python listener got (- expected, + actual)"
ready 1
add@$port
add@$port/1-1:1.0
add@$port/1-1:1.0/host0
add@$port/1-1:1.0/host0/target0:0:0
add@$port/1-1:1.0/host0/target0:0:0/0:0:0:0
add@$port/1-1:1.0/host0/target0:0:0/0:0:0:0/block/sda
timed out
LINES
fi
exit $failed
