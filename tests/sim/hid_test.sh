#!/bin/bash
# The phone's HID device is shared by every program of a tovan-sim session:
# an input report sent by tovanctl from a process of its own releases
# UsbhidRead in others, with the library's bytes, and a third program reads
# the report's values; the hiddev requests answer as the kernel's driver.
# Usage: hid_test.sh TOVAN_SIM TOVANCTL HID_PROBE [EMULATOR...]
source "$(dirname "$0")/session.sh" "$@"
phone=(--profile desk-colour --state "$work/phone")
# UsbhidEvent bytes: usage page, usage ID (little-endian u16s), the value's
# low byte, the reserved byte as the caller left it.
hook_on=$'read 1\nbytes 0b 00 20 00 01 ee'  # the profile's greeting at open, and a report's

# A report before anyone has the device open is dropped, as the kernel's
# hiddev drops it; its value is kept.
ctl hid report 0x000b0020=1
[ "$out" = "readers 0" ] || fail "a report nobody reads: $out"
ctl hid report 0x000b0020=0

# Two programs blocked in UsbhidRead (after the greeting) are released by a
# report from a third, with the library's bytes.
start one read 2
start two read 2
finish one 3
finish two 3
ctl hid report 0x000b0020=1
[ "$out" = "readers 2" ] || fail "the report reported: $out"
finish one 5
finish two 5
[ "$(body one)" = "$hook_on"$'\n'"$hook_on" ] || fail "reader one got: $(body one)"
[ "$(body two)" = "$hook_on"$'\n'"$hook_on" ] || fail "reader two got: $(body two)"
wait

# The last report's values, in a program that opened the device after it.
on_phone "$probe" usage 0b 20 >"$work/usage" 2>&1
[ "$(cat "$work/usage")" = "value 1" ] || fail "the hook usage after the report: $(cat "$work/usage")"

# Two usages in one report come in one read; both values are kept.
start both read 2
ctl hid report 0x000b0020=0 0x000b002f=1
finish both 6
[ "$(body both)" = "$hook_on"$'\nread 2\nbytes 0b 00 20 00 00 ee\nbytes 0b 00 2f 00 01 ee' ] ||
    fail "a report of two usages: $(body both)"
wait
on_phone "$probe" usage 0b 20 >"$work/usage" 2>&1
on_phone "$probe" usage 0b 2f >>"$work/usage" 2>&1
[ "$(cat "$work/usage")" = $'value 0\nvalue 1' ] || fail "the values after two usages: $(cat "$work/usage")"

# With HIDDEV_FLAG_UREF|HIDDEV_FLAG_REPORT a reader gets the usage's record
# and then the report's, as the kernel queues them.
start uref uref
ctl hid report 0x000b002f=0
finish uref 3
[ "$(body uref)" = $'uref 1 1 0 1 0x000b002f 0\nuref 1 1 4294967295 0 0x00000000 0' ] ||
    fail "the reader of usage records got: $(body uref)"
wait

# A reader killed in UsbhidRead: the next report reaches no one, and its
# queue is gone.
start killed read 2
finish killed 3
kill -9 "$(awk '{print $2; exit}' "$work/killed")"
wait
ctl hid report 0x000b002f=1
[ "$out" = "readers 0" ] || fail "a report after the reader was killed: $out"
left=$(ls -A "$work/phone/.sim/listeners/dev/usb/hiddev0")
[ -z "$left" ] || fail "queues left behind: $left"

# A report the device cannot send, and a phone without the device, say why;
# nothing is sent and the values stay.
out=$(on_phone "$ctl" hid report 0x000b0020=1 0x000c00e0=1 2>&1)
[ $? = 1 ] && [ "$out" = "tovanctl: hid report: the HID device has no input usage 0x000c00e0" ] ||
    fail "a report of an output usage: $out"
on_phone "$probe" usage 0b 20 >"$work/usage" 2>&1
[ "$(cat "$work/usage")" = "value 0" ] || fail "a refused report changed a value: $(cat "$work/usage")"
out=$(on_phone "$ctl" hid report 0x000b0020 2>&1)
[ $? != 0 ] && [[ "$out" == *"is not CODE=VALUE"* ]] || fail "a usage without a value: $out"
out=$("${emulator[@]}" "$sim" --profile desk-mono --state "$work/mono" -- "$ctl" hid report 0x000b0020=1 2>&1)
[ $? = 1 ] && [ "$out" = "tovanctl: hid report: the phone has no HID device" ] || fail "no HID device: $out"

# The hiddev requests and their answers, from the profile's description.
on_phone "$probe" requests >"$work/requests" 2>&1
expected=$(cat <<'EOF'
HIDIOCGVERSION 0 0x010004
HIDIOCGDEVINFO 0 bus 3 busnum 1 devnum 2 ifnum 0 vendor 0x3e15 product 0x0101 version 0x0100 applications 1
HIDIOCGNAME(256) 18 "Tovan USB Headset" and NUL
HIDIOCGPHYS(256) 24 "usb-300000.usb-1/input0" and NUL
HIDIOCGNAME(6) 6 "Tovan " cut
HIDIOCGPHYS(6) 6 "usb-30" cut
HIDIOCAPPLICATION(0) 720901 usage 0x000b0005
HIDIOCGCOLLECTIONINFO(0) 0 index 0 type 1 usage 0x000b0005 level 0
HIDIOCAPPLICATION(1) -1 EINVAL
HIDIOCGCOLLECTIONINFO(1) -1 EINVAL
HIDIOCGREPORTINFO input FIRST 0 report 1 fields 1
HIDIOCGREPORTINFO input NEXT -1 EINVAL
HIDIOCGREPORTINFO output FIRST 0 report 2 fields 1
HIDIOCGREPORTINFO output NEXT -1 EINVAL
HIDIOCGREPORTINFO feature FIRST 0 report 3 fields 1
HIDIOCGREPORTINFO feature NEXT -1 EINVAL
HIDIOCGREPORTINFO type 1 id 0x7 -1 EINVAL
HIDIOCGREPORTINFO type 4 id 0x100 -1 EINVAL
HIDIOCGREPORTINFO type 2 id 0x302 -1 EINVAL
HIDIOCGUCODE 1 0x1 0 1 0 code 0x000b002f
HIDIOCGUCODE 2 0x2 0 2 0 code 0x00080018
HIDIOCGUCODE 1 0x100 0 0 0 code 0x000b0020
HIDIOCGUCODE 3 0x3 0 0 0 code 0x000c00e0
HIDIOCGUCODE 1 0x1 0 2 -1 EINVAL
HIDIOCGUCODE 1 0x1 1 0 -1 EINVAL
HIDIOCGUCODE 2 0x9 0 0 -1 EINVAL
HIDIOCGFIELDINFO 3 3 0 0 maxusage 1 application 0x000b0005 logical -8..8
HIDIOCGFLAG 0 flags 0
HIDIOCSFLAG 2 -1 EINVAL
HIDIOCSFLAG 4 -1 EINVAL
HIDIOCSFLAG 1 0
HIDIOCSFLAG 3 0
HIDIOCGFLAG 0 flags 3
EVIOCGVERSION -1 EINVAL
EOF
)
[ "$(cat "$work/requests")" = "$expected" ] ||
    fail "the hiddev requests answered: $(diff <(echo "$expected") "$work/requests")"

exit $failed
