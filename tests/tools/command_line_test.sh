#!/bin/bash
# tovanctl's command line, on the default phone through tovan-sim: help on
# every level, and bad usage of the tools themselves.
# Usage: command_line_test.sh BINDIR [EMULATOR...]
set -u
source "$(dirname "$0")/lib.sh"
tools_setup "$@"
p=desk-colour s=phone

for level in "" switch led "led test"; do
    ctl $p $s help $level --help
    expect "help $level" 0 'Usage:'
done
ctl $p $s help frobnicate
expect "unknown command" 2 '' '^tovanctl: '
"${emulator[@]}" "$bin/tovan-sim" --profile no-such-phone -- true >"$work/out" 2>"$work/err"
rc=$? out=$(cat "$work/out") err=$(cat "$work/err")
expect "unknown profile" 2 '' '^tovan-sim: .*no-such-phone'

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

tools_done
