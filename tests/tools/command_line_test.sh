#!/bin/bash
# tovanctl's command line, on the default phone through tovan-sim, in groups
# that CTest runs side by side: help on every level and bad usage of the
# tools themselves, chains of commands, numbers, MAC addresses.
# Usage: command_line_test.sh BINDIR help|chains|numbers|macs [EMULATOR...]
set -u
source "$(dirname "$0")/lib.sh"
group=$2
tools_setup "$1" "${@:3}"
p=desk-colour s=phone

group_help() {
    for level in "" switch led "led test"; do
        ctl $p $s help $level --help
        expect "help $level" 0 'Usage:'
    done
    ctl $p $s help frobnicate
    expect "unknown command" 2 '' '^tovanctl: '
    "${emulator[@]}" "$bin/tovan-sim" --profile no-such-phone -- true >"$work/out" 2>"$work/err"
    rc=$? out=$(cat "$work/out") err=$(cat "$work/err")
    expect "unknown profile" 2 '' '^tovan-sim: .*no-such-phone'
    ctl $p $s --help
    expect "help: the rule for numbers" 0 'Numbers are decimal, without a leading zero, sign or space, or 0x hexadecimal\.'
}

group_chains() {
    # A chain keeps each command's own arguments, repeats included, and runs
    # nothing when any word of it is bad. Each case on a phone of its own.
    # lit STATE: the LEDs that show something.
    lit() { ctl $p "$1" led panel; out=$(grep -v ' pattern 0$' <<<"$out"); }
    # slots CONTROL PATTERN: the manager's slots of a LED that only slot 2 wants.
    slots() { for n in 0 1 3 4 5 6 7 8; do echo "slot $n control 0 pattern 0"; done |
              sed "2a slot 2 control $1 pattern $2"; }
    ctl $p chain1 led set 1 3 get 2
    expect_exactly "chain: set, then get of another LED" 0 'pattern 0'
    lit chain1
    expect_exactly "chain: set changed its own LED alone" 0 ' 1 LED_LA_2             pattern 3'
    ctl $p chain2 led set 1 3 set 2 4 get 1 get 2
    expect_exactly "chain: a command repeated" 0 $'pattern 3\npattern 4'
    ctl $p chain3 led pattern 2 la_1 3 control 2 la_2 slots la_2 get la_1
    expect_exactly "chain: manager commands on two LEDs" 0 "$(slots 1 0; echo pattern 0)"
    ctl $p chain4 led pattern 2 la_1 3 control 2 la_2 slots la_1 slots la_2 get la_1 get la_2
    expect_exactly "chain: manager commands repeated" 0 "$(slots 0 3; slots 1 0; echo pattern 0; echo pattern 0)"
    ctl $p chain5 led panel
    refused "chain: a bad word after a good command" $p chain5 "SLOT: '9x' is not a number" \
        led set 1 3 pattern 9x la_1 2
    refused "chain: an unknown LED after a good command" $p chain5 "LED: unknown LED name 'LED_NOPE'" \
        led set 1 3 get LED_NOPE
    refused "chain: a repeat short of a word" $p chain5 "PATTERN is required" led set 1 3 set 2
}

group_numbers() {
    # Numbers are decimal, without a leading zero, sign or space, or 0x hex.
    n=numbers
    ctl $p $n switch set-age-timer 300
    ctl $p $n switch get-age-timer
    expect_exactly "number: decimal" 0 'ageSecond 300'
    ctl $p $n switch set-age-timer 0x12D
    ctl $p $n switch get-age-timer
    expect_exactly "number: hexadecimal" 0 'ageSecond 301'
    ctl $p $n led set 0x01 3 get 1 set 0 0 get 0
    expect_exactly "number: an LED in hexadecimal, and 0" 0 $'pattern 3\npattern 0'
    zero="has a leading zero (numbers are decimal or 0x hexadecimal)"
    refused "number: leading zero"          $p $n "ageSecond: '010' $zero" switch set-age-timer 010
    refused "number: leading zeros"         $p $n "ageSecond: '00' $zero" switch set-age-timer 00
    refused "number: LED with a leading 0"  $p $n "LED: '010' $zero" led set 010 1
    refused "number: slot with a leading 0" $p $n "SLOT: '02' $zero" led control 02 la_1
    refused "number: pattern, leading 0"   $p $n "PATTERN: '07' $zero" led set 1 07
    refused "number: leading space"         $p $n "ageSecond: ' 1' is not a number" switch set-age-timer ' 1'
    refused "number: trailing space"        $p $n "ageSecond: '1 ' is not a number" switch set-age-timer '1 '
    refused "number: plus sign"             $p $n "ageSecond: '+1' is not a number" switch set-age-timer +1
    refused "number: pattern with a sign"   $p $n "PATTERN: '+3' is not a number" led set 1 +3
    refused "number: minus sign"            $p $n "ageSecond: '-1' is not a number" switch set-age-timer -1
    refused "number: empty"                 $p $n "ageSecond: '' is not a number" switch set-age-timer ''
    refused "number: 0x alone"              $p $n "ageSecond: '0x' is not a number" switch set-age-timer 0x
    refused "number: 0X"                    $p $n "ageSecond: '0X1' is not a number" switch set-age-timer 0X1
    refused "number: signed hex"            $p $n "ageSecond: '0x-1' is not a number" switch set-age-timer 0x-1
    refused "number: exponent"              $p $n "ageSecond: '1e3' is not a number" switch set-age-timer 1e3
    refused "number: past 64 bits"          $p $n "ageSecond: 99999999999999999999 is out of range [0, 65535]" \
        switch set-age-timer 99999999999999999999
}

group_macs() {
    # MAC addresses are six pairs of hex digits separated by ':'.
    m=macs
    ctl $p $m switch add-mac-addr 0A:bb:CC:dd:ee:0f 0x1 200 0 0
    expect_exactly "MAC: taken" 0 ''
    out=$(grep -x 'mac .*' "$work/$m/.sim/net-driver") rc=0 err=
    expect_exactly "MAC: kept by the switch" 0 'mac 10 187 204 221 238 15 1 200 0 0'
    for mac in -1:-2:-3:-4:-5:-6 +1:+2:+3:+4:+5:+6 ' 1: 2: 3: 4: 5: 6' 0x:11:22:33:44:55 00-11-22-33-44-55 \
               00:11:22:33:44:5g 0:11:22:33:44:555 001:22:33:44:55:6 00:11:22:33:44:55: 00:11:22:33:44 ''; do
        refused "MAC: '$mac'" $p $m "mac_addr: '$mac' is not a MAC address (aa:bb:cc:dd:ee:ff)" \
            switch add-mac-addr "$mac" 0x1 200 0 0
    done
}

case $group in
    help|chains|numbers|macs) group_$group ;;
    *) echo "command_line_test.sh: no group '$group'" >&2; exit 2 ;;
esac
tools_done
