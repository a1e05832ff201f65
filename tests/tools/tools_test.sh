#!/bin/bash
# tovanctl and the start-up example on every shipped profile, through tovan-sim:
# their output and exit statuses, bad usage included.
# Usage: tools_test.sh BINDIR [EMULATOR...]
set -u
bin=$1; shift
emulator=("$@")
export TOVANSIM_EMULATOR="${emulator[*]:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# run PROFILE STATE ARGS...: one command on the phone; sets $out, $err and $rc.
run() {
    local profile=$1 state=$2; shift 2
    "${emulator[@]}" "$bin/tovan-sim" --profile "$profile" --state "$work/$state" -- "$@" \
        >"$work/out" 2>"$work/err"
    rc=$?
    out=$(cat "$work/out") err=$(cat "$work/err")
}
ctl() { local p=$1 s=$2; shift 2; run "$p" "$s" "$bin/tovanctl" "$@"; }

# expect NAME RC [PATTERN_IN_STDOUT [PATTERN_IN_STDERR]]
expect() {
    local name=$1 want=$2 pattern=${3:-} epattern=${4:-}
    local ok=1
    [ "$rc" = "$want" ] || ok=0
    [ -z "$pattern" ] || grep -qE -- "$pattern" <<<"$out" || ok=0
    [ -z "$epattern" ] || grep -qE -- "$epattern" <<<"$err" || ok=0
    if [ $ok = 1 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED %s: rc=%s (want %s)\n--- stdout\n%s\n--- stderr\n%s\n' "$name" "$rc" "$want" "$out" "$err"
    fi
}

for profile in desk-colour desk-mono bm-slave; do
    s=$profile
    ctl $profile $s caps
    case $profile in
        desk-colour) expect "$profile caps" 0 '^Cap_Ethernet +1$' && expect "$profile wifi" 0 '^Cap_WiFi +1$' &&
                     expect "$profile screens" 0 '^Cap_numDisplay +2$' ;;
        desk-mono) expect "$profile caps" 0 '^Cap_Ethernet +1$' && expect "$profile no wifi" 0 '^Cap_WiFi +0$' &&
                   expect "$profile mono" 0 '^Cap_Display +0$' ;;
        bm-slave) expect "$profile caps" 0 '^Cap_ButtonModuleSlave +1$' && expect "$profile no switch" 0 '^Cap_Ethernet +0$' ;;
    esac
    ctl $profile $s --json caps
    expect "$profile caps json" 0 '"Cap_numDisplay": [0-9]'

    # The start-up example.
    run $profile $s "$bin/phone_startup"
    expect "$profile demo" 0 '^Start-up done$'
    case $profile in
        desk-colour) expect "$profile demo call" 0 '^LED panel during the call: LED 0=3 LED 18=1 \(2 of 70 LEDs lit\)$' &&
                     expect "$profile demo vlan" 0 '^  CPU port PVID 100' ;;
        bm-slave) expect "$profile demo no switch" 0 '^No Ethernet switch on this phone$' ;;
    esac

    # LEDs: state kept by the phone between commands; the manager's table
    # within one command.
    ctl $profile $s led set LED_LA_1 5
    expect "$profile led set" 0
    ctl $profile $s led get la_1
    expect "$profile led get" 0 '^pattern 5$'
    ctl $profile $s led panel
    expect "$profile led panel" 0 '^ 0 LED_LA_1 +pattern 5$'
    ctl $profile $s led pattern 5 LED_LA_2 3 control 5 LED_LA_2 slots LED_LA_2 get 1
    expect "$profile led manager" 0 '^slot 5 control 1 pattern 3$'
    expect "$profile led manager shows" 0 '^pattern 3$'
    ctl $profile $s led set LED_LA_1 8
    expect "$profile led bad pattern" 1 'Value of ePattern \(8\) is invalid' 'SetLedPattern failed'
    ctl $profile $s led set LED_NOPE 1
    expect "$profile led unknown name" 2 '' "^tovanctl: LED: unknown LED name 'LED_NOPE'$"
    ctl $profile $s led get 70
    expect "$profile led number out of range" 2 '' '^tovanctl: LED: 70 is out of range \[0, 69\]$'
    ctl $profile $s led test enter group 0 2
    expect "$profile led test mode" 0
    if [ $profile = bm-slave ]; then
        ctl $profile $s led get speaker
        expect "$profile led absent" 1 'LED 18 is not supported on this model'
    fi

    # The switch: state kept by the model driver between commands.
    if [ $profile = bm-slave ]; then
        ctl $profile $s switch get-link-status 0x1
        expect "$profile switch absent" 1 'ERROR: ioctl SWITCH_GET_LINKSTATUS failed! errno=9: Bad file descriptor'
        continue
    fi
    ctl $profile $s switch set-stp-state 0x3 3
    expect "$profile stp set" 0
    ctl $profile $s --json switch get-stp-state 0x2
    expect "$profile stp get" 0 '"stpState": 3'
    ctl $profile $s switch create-vlan 200 0
    expect "$profile vlan" 0
    ctl $profile $s switch set-pvid 200 0x1
    expect "$profile pvid set" 0
    ctl $profile $s switch get-pvid 0x1
    expect "$profile pvid get" 0 '^vlanId 200$'
    ctl $profile $s switch add-mac-addr 00:11:22:33:44:55 0x1 200 0 0
    expect "$profile mac" 0
    ctl $profile $s switch get-stp-state 0x400
    expect "$profile switch rejected" 1 'L2Switch_getStpState\(\): ERROR! portMask \(1024 = 0x0400\) CPU port not allowed\.'
    ctl $profile $s switch get-stp-state 0xZZ
    expect "$profile malformed mask" 2 '' "^tovanctl: portMask: '0xZZ' is not a number$"
    ctl $profile $s switch qos-init 70000
    expect "$profile number too big" 2 '' '^tovanctl: queuNum: 70000 is out of range \[0, 65535\]$'
    ctl $profile $s switch add-mac-addr 00:11:22:33:44 0x1 200 0 0
    expect "$profile malformed mac" 2 '' 'is not a MAC address'
done

# Help on every level, and bad usage of the tools themselves.
for level in "" switch led "led test"; do
    ctl desk-colour help $level --help
    expect "help $level" 0 'Usage:'
done
ctl desk-colour help frobnicate
expect "unknown command" 2 '' '^tovanctl: '
"${emulator[@]}" "$bin/tovan-sim" --profile no-such-phone -- true >"$work/out" 2>"$work/err"
rc=$? out=$(cat "$work/out") err=$(cat "$work/err")
expect "unknown profile" 2 '' '^tovan-sim: .*no-such-phone'

echo "tools: $passed passed, $failed failed"
[ "$failed" = 0 ]
