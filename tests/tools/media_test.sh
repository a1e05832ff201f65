#!/bin/bash
# tovanctl media and hook on the shipped phones: the audio hardware each
# profile has, the amplifier switch reaching its attribute, the hook switch
# and EHS states, and the entry points that do nothing.
# Usage: media_test.sh BINDIR [EMULATOR...]
set -u
source "$(dirname "$0")/lib.sh"
tools_setup "$@"
attr() { cat "$work/$1$2" 2>/dev/null; }
# A library line, its source line number left open.
libline() { printf '^libtovan \\(line [0-9]+ of %s in %s\\): %s$' "$1" "$2" "$3"; }

# The colour desk phone: a wireless handset with amplifier, three TDM interfaces.
ctl desk-colour c media cap-handset-type cap-tdm media-get-handset-amp-state
expect_exactly "colour audio hardware" 0 $'capable 1\ntdmifmask 7\nstate 0'
ctl desk-colour c media media-set-handset-amp-state 1 media-get-handset-amp-state
expect_exactly "colour amplifier on" 0 'state 1'
[ "$(attr c /sys/class/handset/amp/amp_enable)" = 1 ] && pass || fail "amplifier attribute written"
ctl desk-colour c media media-set-handset-amp-state 2
expect "colour amplifier state refused" 1 \
    "$(libline Media_SetHandsetAmpState drvMedia.cpp 'invalid handset amp state value to set\.')" \
    '^tovanctl: Media_SetHandsetAmpState failed$'
[ "$(attr c /sys/class/handset/amp/amp_enable)" = 1 ] && pass || fail "refused state leaves the attribute"
ctl desk-colour c media media-set-handset-amp-state on
expect "amplifier state not a number" 2 '' "^tovanctl: state: 'on' is not a number$"

ctl desk-colour c --json hook hook-get-state switch-hook-status hook-get-ehs-state
expect_exactly "colour hook json" 0 $'{\n  "state": 0\n}'
printf '1\n' >"$work/c/sys/class/hookswitch/hookswitch/state"
printf '5\n' >"$work/c/sys/class/ehs/ehs/gpio_state"
ctl desk-colour c hook hook-get-state switch-hook-status hook-get-ehs-state
expect_exactly "colour hook off and EHS level" 0 $'state 1\nstate 1\nstate 5'
printf '2\n' >"$work/c/sys/class/hookswitch/hookswitch/state"
ctl desk-colour c hook switch-hook-status
expect "second name reports as Hook_GetState" 1 \
    "$(libline Hook_GetState drvHookswitch.cpp 'Unexpected value for state 2')" \
    '^tovanctl: SwitchHookStatus failed$'

ctl desk-colour c hook hook-set-pull-mode hook-get-pull-mode switch-hook-hyperactivity-protection-enable \
    switch-hook-hyperactivity-protection-disable
expect_exactly "hook entry points that do nothing" 0 ''
ctl desk-colour c media gpio-set-ls-amplifier
expect "loudspeaker switch not implemented" 1 "$(libline GpioSetLSAmplifier drvMedia.cpp 'Not implemented yet!')" \
    '^tovanctl: GpioSetLSAmplifier failed$'
[ "$(wc -l <<<"$out")" = 1 ] && pass || fail "one line for the loudspeaker switch"
ctl desk-colour c media lib-sharc-term lib-sharc-kelvor-avtive-inputs
expect_exactly "DSP placeholders" 1 '' 'tovanctl: libSharcKelvorAvtiveInputs failed'

# The monochrome desk phone: a corded handset without amplifier, one TDM interface.
ctl desk-mono m media cap-handset-type cap-tdm
expect_exactly "mono audio hardware" 0 $'capable 0\ntdmifmask 1'
ctl desk-mono m hook hook-get-state hook-get-ehs-state
expect_exactly "mono hook and EHS" 0 $'state 0\nstate 0'
ctl desk-mono m media media-get-handset-amp-state
expect "mono has no amplifier" 1 \
    "$(libline Media_GetHandsetAmpState drvMedia.cpp 'Handset Amplifier not supported!')"

# The button-module slave: no audio hardware, no hook switch.
ctl bm-slave s media cap-handset-type cap-tdm
expect_exactly "slave audio hardware" 0 $'capable 0\ntdmifmask 0'
ctl bm-slave s hook hook-get-state
expect "slave has no hook switch" 1 \
    "$(libline Hook_GetState drvHookswitch.cpp 'Failed to read state, rc=-1, errno=2')"

tools_done
