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

tools_done
