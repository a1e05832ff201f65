#!/bin/bash
# The idle-screen example driven from outside, as a phone team would drive
# it from a second shell: two digits, off hook, a USB stick. It shows each
# (its own lines, the speaker LED, the screen below the clock, which must be
# exactly what the library draws for that text on a fresh phone), and ends
# on KEY_ESC.
# Usage: idle_screen_test.sh BINDIR [EMULATOR...]
source "$(dirname "$0")/lib.sh"
tools_setup "$@"
phone=$work/phone
app_out=$work/app
trap 'kill -9 $app 2>/dev/null; rm -rf "$work"' EXIT

# wait_for WHAT LINE: bounded wait for the example's own LINE.
wait_for() {
    for _ in $(seq 250); do grep -qx "$2" "$app_out" && return 0; sleep 0.02; done
    rc=- out=$(cat "$app_out") err=
    fail "$1" "no line \"$2\""
    return 1
}
drive() { ctl desk-colour phone "$@"; [ "$rc" = 0 ] || fail "tovanctl $*"; }

run desk-colour phone true  # lays the phone out
"${emulator[@]}" "$bin/tovan-sim" --state "$phone" -- "$bin/idle_screen" --seconds 20 >"$app_out" 2>&1 &
app=$!
wait_for ready 'ready [0-9]*' || exit 1
# Its USB thread listens once its socket is bound.
pid=$(awk '/^ready/ {print $2}' "$app_out")
for _ in $(seq 250); do ls "$phone/.sim/listeners/netlink/uevent/$pid".* >/dev/null 2>&1 && break; sleep 0.02; done

drive keypad tap KEY_1 tap KEY_2
wait_for digits 'dialled 12' && pass
drive hook off
wait_for "off hook" 'off hook' && pass
drive usb plug stick
wait_for "usb stick" 'usb stick' && pass
check "speaker LED lit" [ "$(cat "$phone/sys/class/leds/LED_SPEAKER/brightness")" = 1 ]

# What a fresh phone shows when the library draws the example's screen below
# the clock bar (its colours and layout).
ctl desk-colour fresh fb open-framebuffer-n 0 get-framebuffer-resolution-n 0 \
    setcolor-n 0 0 0x102040 setcolor-n 0 1 0xF0F0F0 \
    fillrect-n 0 0 24 4095 4095 0 put-string-n 0 8 40 Dialling 1 \
    put-string-n 0 8 64 12 1 put-string-n 0 8 88 "USB stick" 1
yres=$(awk '$1 == "yres" {print $2}' <<<"$out")
stride=$(($(stat -c %s "$work/fresh/dev/fb0") / yres))
below_bar() { tail -c +$((24 * stride + 1)) "$1"; }
# The example redraws after its line; give it a moment.
for _ in $(seq 50); do cmp -s <(below_bar "$phone/dev/fb0") <(below_bar "$work/fresh/dev/fb0") && break; sleep 0.02; done
check "the screen shows Dialling, 12 and USB stick" \
    cmp -s <(below_bar "$phone/dev/fb0") <(below_bar "$work/fresh/dev/fb0")
# The clock bar is drawn too: not the zeroed memory of a fresh screen.
check "the clock bar drawn" [ "$(head -c $((24 * stride)) "$phone/dev/fb0" | tr -d '\0' | wc -c)" -gt 0 ]

drive keypad tap KEY_ESC
wait_for bye bye && pass
wait $app
check "exit status 0" [ $? = 0 ]
check "speaker LED out at the end" [ "$(cat "$phone/sys/class/leds/LED_SPEAKER/brightness")" = 0 ]
tools_done
