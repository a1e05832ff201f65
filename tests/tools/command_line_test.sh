#!/bin/bash
# tovanctl's command line, on the default phone through tovan-sim, in groups
# that CTest runs side by side: help on every level and bad usage of the
# tools themselves, also outside the virtual phone; JSON output; the
# kernel's names of input events; chains of commands, numbers, MAC addresses.
# Usage: command_line_test.sh BINDIR GROUP [EMULATOR...]
# with TOVAN_LOAD_PROBE the directory of the library's stand-in that says
# when it is loaded.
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

# bare PROGRAM ARGS...: a program of the build outside the virtual phone,
# with the library's stand-in found first, beside the phone's libraries
# (tovanctl takes the library from where they are); sets $out, $err, $rc.
bare() {
    local program=$1; shift
    if [ ! -d "$work/probe" ]; then
        mkdir "$work/probe"
        cp "$TOVAN_LOAD_PROBE/libtovan.so.1" "$bin/../lib/librivevive_vovid.so.1" "$bin/../lib/libconfigdata.so.1" \
           "$work/probe/"
    fi
    LD_LIBRARY_PATH=$work/probe${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
        "${emulator[@]}" "$bin/$program" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    out=$(cat "$work/out") err=$(cat "$work/err")
}

group_usage() {
    # Outside the virtual phone: help on every level and bad usage load no
    # library (the stand-in would say so on standard error), so they touch
    # no device; a command says how to reach the virtual phone.
    for level in "" led "led test" keypad "keypad inject" switch; do
        bare tovanctl $level --help
        if [ "$rc" = 0 ] && grep -q '^Usage:' <<<"$out" && [ -z "$err" ]; then pass; else fail "help: $level"; fi
    done
    local no_phone="tovanctl: this is no phone (it has no device tree) and no virtual phone; to run it on the virtual phone: tovan-sim --"
    local see="--help lists the commands)"
    # STATUS | STANDARD ERROR, exactly (standard output stays empty) | COMMAND LINE
    while IFS='|' read -r want message words; do
        want=$(xargs <<<"$want") message=$(sed 's/^ *//; s/ *$//' <<<"$message")
        message=${message//@NO_PHONE@/$no_phone} message=${message//@SEE@/$see}
        eval "set -- $words"
        if [ "$want" = 1 ] && [ -e /proc/device-tree -o -e /sys/firmware/devicetree/base ]; then
            echo "skipped on a host with a device tree: $words"; continue
        fi
        bare "$@"
        expect_exactly "usage:$words" "$want" "" "$message"
    done <<'TABLE'
2 | tovanctl: a command is required (tovanctl @SEE@                                  | tovanctl
2 | tovanctl: unknown command 'frobnicate' (tovanctl @SEE@                           | tovanctl frobnicate
2 | tovanctl: led: unknown command 'frobnicate' (tovanctl led @SEE@                  | tovanctl led frobnicate
2 | tovanctl: led: a command is required (tovanctl led @SEE@                         | tovanctl led
2 | tovanctl: led test: unknown command 'frob' (tovanctl led test @SEE@              | tovanctl led test frob
2 | tovanctl: led: unknown command '3' after 'set LED PATTERN' (tovanctl led @SEE@   | tovanctl led set 1 2 3
2 | tovanctl: led test: unknown command 'exit2' after 'enter' (tovanctl led test @SEE@ | tovanctl led test enter exit2
2 | tovanctl: caps: unexpected word 'frob'                                           | tovanctl caps frob
2 | tovanctl: unknown option '--jsn'                                                 | tovanctl --jsn caps
2 | tovanctl: PATTERN is required                                                    | tovanctl led set 1
2 | tovanctl: PATTERN: 9 is out of range [0, 7]                                      | tovanctl led set speaker 9
2 | tovanctl: PATTERN: 9 is out of range [0, 7]                                      | tovanctl led set 1 2 set speaker 9
2 | tovanctl: PATTERN: 8 is out of range [0, 7]                                      | tovanctl led all 8
2 | tovanctl: PATTERN: 8 is out of range [0, 7]                                      | tovanctl led pattern 0 la_1 8
2 | tovanctl: PATTERN: 8 is out of range [0, 7]                                      | tovanctl led test group 1 8
2 | tovanctl: SLOT: 9 is out of range [0, 8]                                         | tovanctl led control 9 speaker
2 | tovanctl: SLOT: 9 is out of range [0, 8]                                         | tovanctl led pattern 9 speaker 1
2 | tovanctl: SLOT: 9 is out of range [0, 8]                                         | tovanctl led release-all 9
2 | tovanctl: LED: 70 is out of range [0, 69]                                        | tovanctl led get 70
2 | tovanctl: type: unknown event type 'EV_NOPE' (EV_KEY, EV_SW, ... or a number)    | tovanctl keypad inject EV_NOPE 1 1
2 | tovanctl: code: unknown code 'KEY_NOPE' of EV_KEY (KEY_* or BTN_* names, or a number) | tovanctl keypad inject EV_KEY KEY_NOPE 1
2 | tovanctl: code: unknown code 'SW_LID' of EV_KEY (KEY_* or BTN_* names, or a number) | tovanctl keypad inject 1 SW_LID 1
2 | tovanctl: code: unknown code 'KEY_A' of EV_SW (SW_* names, or a number)          | tovanctl keypad inject EV_SW KEY_A 1
2 | tovanctl: code: unknown code 'KEY_MAX' of EV_KEY (KEY_* or BTN_* names, or a number) | tovanctl keypad inject EV_KEY KEY_MAX 1
2 | tovanctl: code: 'FF_RUMBLE' is not a number, and EV_FF has no code names         | tovanctl keypad inject EV_FF FF_RUMBLE 1
2 | tovanctl: code: 'X' is not a number, and type 99 has no code names               | tovanctl keypad inject 99 X 1
2 | tovan-sim: command is required (tovan-sim --help)                                | tovan-sim --
2 | tovan-sim: no profile 'no-such-phone'; the profiles are bm-slave, desk-colour, desk-mono, or give a profile directory | tovan-sim --profile no-such-phone -- true
1 | @NO_PHONE@ tovanctl led panel                                                    | tovanctl led panel
1 | @NO_PHONE@ tovanctl --json led set speaker 3 get LED_HEADSET                     | tovanctl --json led set speaker 3 get LED_HEADSET
1 | @NO_PHONE@ tovanctl eeprom set 207 'RB 60' set 208 'it'\''s'                     | tovanctl eeprom set 207 'RB 60' set 208 "it's"
TABLE
}

group_json() {
    # With --json, standard output holds the JSON alone: the library's own
    # lines, those of the load-time steps too, are its "log", in order.
    # json NAME JQ_TEST: the last command's output is JSON that passes.
    json() {
        if jq -e "$2" <<<"$out" >/dev/null 2>"$work/jq"; then pass; else fail "$1" "jq: $2 $(cat "$work/jq")"; fi
    }
    local line='^libtovan \\(line [0-9]+ of '
    ctl bm-slave slave --json led get speaker set speaker 1 get 1
    expect "json: a failed call" 1 '' '^$'
    json "json: the library's lines" "(.log | length) == 2 and
        (.log[0] | test(\"${line}GetLedPattern in drvLED.cpp\\\\): LED 18 is not supported on this model$\")) and
        (.log[1] | test(\"${line}SetLedPattern in drvLED.cpp\\\\): LED 18 is not supported on this model$\"))"
    json "json: the results" '.error == "SetLedPattern failed" and .pattern == 0'
    # A phone without its keypad: the load-time step's line.
    mkdir -p "$work/no-keypad"
    grep -Ev '^(keypad|keys|keyrepeat) ' "$(dirname "$0")/../../sim/profiles/desk-colour/phone.conf" >"$work/no-keypad/phone.conf"
    ctl "$work/no-keypad" nokeys --json led get 1
    expect "json: a load-time line" 0 '' '^$'
    json "json: the load-time line" "(.log | length) == 1 and .pattern == 0 and
        (.log[0] | test(\"${line}drvKEYPAD_init in drvKEYPAD.cpp\\\\): Could not open the keypad device, errno=2$\"))"
    ctl "$work/no-keypad" nokeys led get 1
    out=$(sed -E 's/^libtovan \(line [0-9]+ of/libtovan (line # of/' <<<"$out")
    expect_exactly "text: the load-time line first" 0 \
        $'libtovan (line # of drvKEYPAD_init in drvKEYPAD.cpp): Could not open the keypad device, errno=2\npattern 0'
    # Nothing logged: no "log".
    ctl $p $s --json led get 1
    expect_exactly "json: nothing logged" 0 $'{\n  "pattern": 0\n}'
}

group_keypad_names() {
    # The kernel's names of event types and codes, in any case, as the
    # numbers of <linux/input-event-codes.h>: what the library reads back of
    # the event it wrote ('k', value, low byte of the code; 'h', 's' and 'r'
    # for codes 72, 115 and 9). A synchronisation event is skipped by the
    # reader, so one named EV_SYN shows by the key after it.
    # INJECT WORDS | THE KEY RECORD READ BACK
    while IFS='|' read -r words key; do
        key=$(xargs <<<"$key")
        ctl $p keys keypad $words read 1 5000
        expect_exactly "keypad names: $words" 0 "$key"
    done <<'TABLE'
inject EV_KEY KEY_A 1                              | key 0x6b 0x01 0x1e
inject ev_key key_a 0                              | key 0x6b 0x00 0x1e
inject 1 KEY_1 1                                   | key 0x6b 0x01 0x02
inject EV_KEY 30 2                                 | key 0x6b 0x02 0x1e
inject EV_KEY BTN_LEFT 1                           | key 0x6b 0x01 0x10
inject EV_KEY BTN_A 1                              | key 0x6b 0x01 0x30
inject EV_KEY KEY_KP8 1                            | key 0x68 0x01 0x48
inject EV_KEY KEY_VOLUMEUP 1                       | key 0x73 0x00 0x01
inject EV_KEY KEY_8 2                              | key 0x6b 0x01 0x72
inject EV_SW SW_LID 1                              | key 0x6b 0x01 0x00
inject EV_MSC MSC_SCAN 5                           | key 0x6b 0x05 0x04
inject EV_SYN SYN_REPORT 0 inject EV_KEY KEY_0 1   | key 0x6b 0x01 0x0b
TABLE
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
    help|usage|json|chains|numbers|macs) group_$group ;;
    keypad-names) group_keypad_names ;;
    *) echo "command_line_test.sh: no group '$group'" >&2; exit 2 ;;
esac
tools_done
