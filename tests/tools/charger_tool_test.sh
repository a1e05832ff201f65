# tovanctl charger on the colour desk phone: switch, state, and a wait that
# an event from the host ends, or tovanctl's own time-out.
# charger_tool_test.sh BINDIR [EMULATOR...]
. "$(dirname "$0")/lib.sh"
tools_setup "$@"

ctl desk-colour c charger chs-charger-enable chs-charger-get-state
expect_exactly "enable and state" 0 "state 0"
[ "$(cat "$work/c/sys/class/handset/chscharger/enable")" = 1 ] && pass || fail "enable writes 1"
ctl desk-colour c charger chs-charger-disable
[ "$rc" = 0 ] && [ "$(cat "$work/c/sys/class/handset/chscharger/enable")" = 0 ] && pass || fail "disable writes 0"

ctl desk-colour c charger chs-charger-wait-for-event 1
expect_exactly "time-out" 1 "" "tovanctl: no charger event within 1 s"

# The named pipe takes the byte once tovanctl has the device open.
(sleep 1; printf '\000' >"$work/c/dev/chscharger_fault") &
ctl desk-colour c --json charger chs-charger-wait-for-event 20
wait
expect_exactly "event" 0 $'{\n  "event": 1\n}'

ctl desk-colour c charger chs-charger-wait-for-event 0
expect "zero time-out refused" 2 "" "timeout"

tools_done
