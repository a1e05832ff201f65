#!/bin/bash
# The idle-screen example driven from outside, as a phone team would drive
# it from a second shell, on every phone with a dial pad: two digits, then
# off hook and a USB stick where the phone has them. It shows each (its own lines, the
# speaker LED, the screen below the clock, which must be exactly what the
# library draws for that text on a fresh phone of the same profile), and
# ends on KEY_ESC.
# Usage: idle_screen_test.sh BINDIR [EMULATOR...]
source "$(dirname "$0")/lib.sh"
tools_setup "$@"
app=
trap 'kill -9 $app 2>/dev/null; rm -rf "$work"' EXIT

# wait_for WHAT LINE: bounded wait for the example's own LINE.
wait_for() {
    for _ in $(seq 250); do grep -qx "$2" "$app_out" && return 0; sleep 0.02; done
    rc=- out=$(cat "$app_out") err=
    fail "$profile: $1" "no line \"$2\""
    return 1
}
drive() { ctl "$profile" "$profile" "$@"; [ "$rc" = 0 ] || fail "$profile: tovanctl $*"; }

# idle_screen PROFILE HOOK USB: the example on PROFILE, whose phone has a
# hook switch and a USB host port or not (yes/no).
idle_screen() {
    profile=$1
    local hook=$2 usb=$3 phone=$work/$1 shown=(Idle)
    app_out=$work/$1.out
    ctl "$profile" "$profile" caps  # lays the phone out
    local has
    has=$(awk '$1 == "Cap_Hookswitch" {h = $2} $1 == "Cap_USBHost" {u = $2} END {print h, u}' <<<"$out")
    check "$profile: the phone has hook $hook, USB $usb" [ "$has" = "$([ "$hook" = yes ] && echo 1 || echo 0) $([ "$usb" = yes ] && echo 1 || echo 0)" ]
    "${emulator[@]}" "$bin/tovan-sim" --state "$phone" -- "$bin/idle_screen" --seconds 20 >"$app_out" 2>&1 &
    app=$!
    wait_for ready 'ready [0-9]*' || return
    local pid
    pid=$(awk '/^ready/ {print $2}' "$app_out")

    drive keypad tap KEY_1 tap KEY_2
    wait_for digits 'dialled 12' && pass
    if [ "$hook" = yes ]; then
        drive hook off
        wait_for "off hook" 'off hook' && pass
        shown=(Dialling)
        check "$profile: speaker LED lit" [ "$(cat "$phone/sys/class/leds/LED_SPEAKER/brightness")" = 1 ]
    fi
    shown+=(12)
    if [ "$usb" = yes ]; then
        # Its USB thread listens once its socket is bound.
        for _ in $(seq 250); do ls "$phone/.sim/listeners/netlink/uevent/$pid".* >/dev/null 2>&1 && break; sleep 0.02; done
        drive usb plug stick
        wait_for "usb stick" 'usb stick' && pass
        shown+=("USB stick")
    fi

    # What a fresh phone shows when the library draws the example's screen
    # below the clock bar (its colours and layout).
    local draw=() y=40
    for text in "${shown[@]}"; do draw+=(put-string-n 0 8 $y "$text" 1); y=$((y + 24)); done
    ctl "$profile" "$profile-fresh" fb open-framebuffer-n 0 get-framebuffer-resolution-n 0 \
        setcolor-n 0 0 0x102040 setcolor-n 0 1 0xF0F0F0 fillrect-n 0 0 24 4095 4095 0 "${draw[@]}"
    local yres stride
    yres=$(awk '$1 == "yres" {print $2}' <<<"$out")
    stride=$(($(stat -c %s "$work/$profile-fresh/dev/fb0") / yres))
    below_bar() { tail -c +$((24 * stride + 1)) "$1"; }
    # The example redraws after its line; give it a moment.
    for _ in $(seq 50); do
        cmp -s <(below_bar "$phone/dev/fb0") <(below_bar "$work/$profile-fresh/dev/fb0") && break
        sleep 0.02
    done
    check "$profile: the screen shows ${shown[*]}" \
        cmp -s <(below_bar "$phone/dev/fb0") <(below_bar "$work/$profile-fresh/dev/fb0")
    # The clock bar is drawn too: not the zeroed memory of a fresh screen.
    check "$profile: the clock bar drawn" [ "$(head -c $((24 * stride)) "$phone/dev/fb0" | tr -d '\0' | wc -c)" -gt 0 ]

    drive keypad tap KEY_ESC
    wait_for bye bye && pass
    wait $app
    check "$profile: exit status 0" [ $? = 0 ]
    [ "$hook" = no ] || check "$profile: speaker LED out at the end" \
        [ "$(cat "$phone/sys/class/leds/LED_SPEAKER/brightness")" = 0 ]
}

# Every profile with a dial pad (a button module's keys are F1-F8 and the
# arrows).
#            profile      hook usb
idle_screen desk-colour   yes  yes
idle_screen desk-mono     yes  no
tools_done
