#!/bin/bash
# tovanctl bm on the colour desk phone (and its absence on the mono one), and
# tovanctl bmslave on the button-module slave: what reached the attributes,
# what came back, and events that the host sends the slave's driver.
# Usage: bm_tool_test.sh BINDIR [EMULATOR...]
set -u
source "$(dirname "$0")/lib.sh"
tools_setup "$@"
attr() { cat "$work/$1$2"; }
button=/sys/class/button/button
slave=/sys/class/button_slave/button_slave

# Master: the idle bus, the active-low lines both ways, the supply
# normalised, the clock passed through.
ctl desk-colour c bm bm-get-request bm-get-grant bm-get-lsync bm-get-lsync-clock bm-get-power-enable
expect_exactly "idle bus" 0 $'state 0\nstate 0\nstate 0\nstate 0\nstate 1'
printf '0\n' >"$work/c$button/button_request"
ctl desk-colour c bm bm-get-request
expect_exactly "request asserted" 0 "state 1"
ctl desk-colour c bm bm-set-grant 7 bm-set-lsync 0 bm-set-power-ctrl 5 bm-set-lsync-clock 5
expect_exactly "setters" 0 ""
[ "$(attr c $button/button_grant)$(attr c $button/button_lsync)$(attr c $button/button_bm_pwr_cntl)$(attr c $button/lsync_enabled)" = 0115 ] &&
    pass || fail "grant 0, lsync 1, supply control 1, clock 5 written"
ctl desk-colour c bm cap-button-module-power-enable bm-check-power-fault gpio-adapter-reset
expect_exactly "supply" 0 $'capable 1\nfault 0'
rm "$work/c$button/button_bm_pwr"
ctl desk-colour c bm cap-button-module-power-enable bm-get-power-enable
expect "supply switch gone" 1 '^capable 0$' 'BM_GetPowerEnable failed'
expect "supply switch gone logged" 1 'BM_GetPowerEnable in drvBM.cpp\): Failed to read button_bm_pwr, rc=-1, errno=2$'

# The UART: signed both ways, policy first.
ctl desk-colour c --json bm bm-set-serial-priority -1 5 bm-get-serial-priority
expect_exactly "serial priority" 0 $'{\n  "policy": -1,\n  "priority": 5\n}'
[ "$(attr c /sys/class/dspg-uart/dspg-uart0/policy) $(attr c /sys/class/dspg-uart/dspg-uart0/priority)" = "-1 5" ] &&
    pass || fail "UART attributes"

# Nothing changes the request line here: the wait gives up.
ctl desk-colour c bm bm-wait-for-request-change 1
expect_exactly "request wait time-out" 1 "" "tovanctl: no request change within 1 s"
ctl desk-mono m bm bm-wait-for-request-change 1
expect "no bus" 1 'BM_WaitForRequestChange in drvBM.cpp\): /dev/bmreq not open$' 'BM_WaitForRequestChange failed'

# Slave: flags checked by the library, the bus request, pass-through reads.
ctl bm-slave s bmslave bmslave-set-grant-enable 2
expect "slave range" 1 'BMslave_SetGrantEnable in drvBMslave.cpp\): invalid state for BMslave_SetGrantEnable$'
[ "$(attr s $slave/grant_enable)" = 0 ] && pass || fail "refused value not written"
ctl bm-slave s bmslave bmslave-request-bus bmslave-set-driver-mode 1 bmslave-get-driver-mode bmslave-set-registration-state 1
expect_exactly "slave setters" 0 "mode 1"
[ "$(attr s $slave/bus_request)$(attr s $slave/have_address)" = 11 ] && pass || fail "bus requested, address had"
ctl bm-slave s bmslave bmslave-release-bus
[ "$rc" = 0 ] && [ "$(attr s $slave/bus_request)" = 0 ] && pass || fail "bus released"
printf '3\n' >"$work/s$slave/lsync"
ctl bm-slave s bmslave bmslave-get-lsync bmslave-get-upstream-grant
expect_exactly "slave getters" 0 $'state 3\nstate 0'

# Events: the named pipe takes the byte once tovanctl has the device open
# (and nobody's, should tovanctl be gone: the writer gives up).
send() { sleep 1; timeout 60 bash -c 'printf "$1" >"$2"' send "$1" "$work/s/dev/bm_slave"; }
send G &
ctl bm-slave s --json bmslave bmslave-wait-for-event 20
wait
expect_exactly "slave event" 0 $'{\n  "event": 71\n}'
send a &
ctl bm-slave s bmslave bmslave-wait-for-event 20
wait
expect "unknown slave event" 1 'BMslave_WaitForEvent in drvBMslave.cpp\): Unknown event read \(97\)$'
ctl bm-slave s bmslave bmslave-wait-for-event 0
expect "zero time-out refused" 2 "" "timeout"

tools_done
