#!/bin/bash
# The keypad answers the evdev requests as the kernel's input core does, on
# every profile: a table of requests and answers from a program of ours, the
# keys down shared by every program of the session, and a grab that keeps
# the events from every other open, in other processes too, until it is
# released or its program dies.
# Usage: evdev_test.sh TOVAN_SIM TOVANCTL EVDEV_PROBE [EMULATOR...]
set -u
source "$(dirname "$0")/session.sh" "$@"
# A bitmap of a few codes is one long: 8 bytes here, 4 on the 32-bit phone.
long=8
[ ${#emulator[@]} -gt 0 ] && long=4

tap() {  # the records of a tap of CODE
    printf 'event 1 %s 1\nevent 0 0 0\nevent 1 %s 0\nevent 0 0 0\n' "$1" "$1"
}

# PROFILE NAME KEYS EV_TYPES KEYS_OF_THE_FIRST_BYTE EVIOCGREP EVIOCSREP EVIOCGREP_AFTER
while read -r profile name keys types first repeat set_repeat repeat_after; do
    phone=(--profile "$profile" --state "$work/$profile")
    ctl keypad press KEY_F2  # held while the table is taken: every profile has it
    got=$(on_phone "$probe" requests 2>&1)
    expected="EVIOCGVERSION 0 0x010001
EVIOCGID 0 bus 0x0019 vendor 0x0001 product 0x0001 version 0x0100
EVIOCGNAME(256) $((${#name} + 1)) \"$name\"
EVIOCGNAME(4) 4 \"${name:0:4}\"
EVIOCGPHYS(256) $((${#name} + 8)) \"$name/input0\"
EVIOCGUNIQ(256) -1 ENOENT
EVIOCGPROP(128) $long none
EVIOCGBIT(0,128) $long ${types//,/ }
EVIOCGBIT(EV_KEY,128) 96 ${keys//,/ }
EVIOCGBIT(EV_KEY,1) 1 ${first//,/ }
EVIOCGBIT(EV_KEY,0) 0 none
EVIOCGBIT(EV_SW,128) $long none
EVIOCGBIT(EV_ABS,128) 8 none
EVIOCGBIT(EV_REP,128) -1 EINVAL
EVIOCGKEY(128) 96 60
EVIOCGLED(128) $long none
EVIOCGABS(ABS_X) -1 EINVAL
_IO('Z',0x7e) -1 EINVAL
EVIOCGREP ${repeat//,/ }
EVIOCSREP(400,50) ${set_repeat//,/ }
EVIOCGREP ${repeat_after//,/ }
EVIOCSCLOCKID(CLOCK_REALTIME) 0
EVIOCSCLOCKID(CLOCK_MONOTONIC) 0
EVIOCSCLOCKID(99) -1 EINVAL
EVIOCGRAB(first,1) 0
EVIOCGRAB(second,1) -1 EBUSY
EVIOCGRAB(first,1) -1 EBUSY
EVIOCGRAB(second,0) -1 EINVAL
EVIOCGRAB(first,0) 0
EVIOCGRAB(second,1) 0
EVIOCGRAB(first,1) 0"
    [ "$got" = "$expected" ] || fail "$profile requests:$(diff <(echo "$expected") <(echo "$got"))"
    # The key state is the session's: released by another program, the
    # next program finds no key down. The repeat setting stays as set.
    ctl keypad release KEY_F2
    got=$(on_phone "$probe" requests 2>&1 | grep -E '^EVIOCG(KEY\(128\)|REP) ' | head -2)
    [ "$got" = "EVIOCGKEY(128) 96 none
EVIOCGREP ${repeat_after//,/ }" ] || fail "$profile after the release: $got"
done <<'TABLE'
desk-colour tovan-keypad   1,2,3,4,5,6,7,8,9,10,11,28,59,60,61,62,72,103,105,106,108,113,114,115,139,169,522,523 0,1,20 1,2,3,4,5,6,7 0,250,33  0         0,400,50
desk-mono   tovan-keypad   1,2,3,4,5,6,7,8,9,10,11,28,59,60,61,72,103,105,106,108,113,114,115,139,169,522,523    0,1,20 1,2,3,4,5,6,7 0,500,100 0         0,400,50
bm-slave    tovan-kxm-keys 59,60,61,62,63,64,65,66,105,106                                                        0,1    none          -1,ENOSYS -1,ENOSYS -1,ENOSYS
TABLE

# The table's last grab was left by a program that has ended: it holds
# nothing. Then a grab in one program: it gets the tap, a reader in another
# program does not, and another program cannot grab; after the release both
# get the next tap.
phone=(--profile desk-colour --state "$work/desk-colour")
start other read 4 20000
ctl keypad tap KEY_1
[ "$out" = "readers 2" ] || fail "a grab left by an ended program: $out"  # tovanctl's own library, and other
finish other 5
start grabber grab 4
out=$(on_phone "$probe" grabbed 2>&1)
[ "$out" = "EVIOCGRAB -1 EBUSY" ] || fail "a second program's grab: $out"
start second read 4 20000
ctl keypad tap KEY_2
[ "$out" = "readers 1" ] || fail "the grabbed tap reached: $out"
finish grabber 6
ctl keypad tap KEY_3
finish grabber 10
finish second 5
[ "$(body grabber)" = "$(tap 3; echo released; tap 4)" ] || fail "the grabbing reader got: $(body grabber)"
[ "$(body second)" = "$(tap 4)" ] || fail "the other reader got: $(body second)"
wait

# A grab whose program is killed holds nothing.
start holder hold
start after read 4 20000
kill -9 "$(awk '{print $2; exit}' "$work/holder")"
wait "${pids[-2]}" 2>/dev/null
ctl keypad tap KEY_4
finish after 5
[ "$(body after)" = "$(tap 5)" ] || fail "the reader after a killed grab got: $(body after)"
wait

exit $failed
