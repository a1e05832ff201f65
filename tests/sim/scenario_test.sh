#!/bin/bash
# Scenarios run by tovan-sim beside a probe program on a fresh colour desk
# phone: each step kind passing and failing, with the exit status and the
# report line each gives; screenshots against a reference with a mask and a
# tolerance; the timeout's exit status; load-time refusals; the JUnit file;
# virtual time.
# Usage: scenario_test.sh TOVAN_SIM PROBE [EMULATOR...]
set -u
sim=$1 probe=$2; shift 2
emulator=("$@")
export TOVANSIM_EMULATOR="${emulator[*]:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { printf 'FAILED %s: %s\n--- stdout\n%s\n--- stderr\n%s\n' "$1" "$2" "$(cat "$work/out")" "$(cat "$work/err")"; failed=1; }

# run NAME STEPS [OPTIONS... --] PROBE_WORDS...: the scenario NAME of STEPS
# (its first step on line 5) with tovan-sim OPTIONS, beside the probe; sets
# $rc, and $report: the first line of standard error after
# 'tovan-sim: scenario "NAME" ', with the file's path as F.
run() {
    local name=$1 steps=$2; shift 2
    local options=() file=$work/$name.yaml
    if [[ " $* " == *" -- "* ]]; then
        while [ "$1" != -- ]; do options+=("$1"); shift; done
        shift
    fi
    printf 'name: %s\nversion: 1\ntimeout: 10s\nsteps:%s\n' "$name" "$steps" >"$file"
    "${emulator[@]}" "$sim" --artifacts "$work/art" --scenario "$file" "${options[@]}" -- "$probe" "$@" \
        >"$work/out" 2>"$work/err"
    rc=$?
    report=$(head -1 "$work/err")
    report=${report#tovan-sim: }
    report=${report#scenario \"$name\" }
    report=${report//$file/F}
}
# t NAME RC REPORT STEPS [OPTIONS... --] PROBE_WORDS...: REPORT is a pattern.
t() {
    local name=$1 want_rc=$2 want=$3; shift 3
    run "$name" "$@"
    # shellcheck disable=SC2053
    [ "$rc" = "$want_rc" ] && [[ $report == $want ]] || fail "$name" "want $want_rc '$want', got $rc '$report'"
}

# Each step kind, passing and failing.
t wait-log 0 'passed: 1 steps in *' '
  - wait-log: { match: "^rea.y$", timeout: 5s }' print ready
# The program runs as without a scenario: SIGPIPE as the launcher got it.
t sigpipe 0 'passed: 1 steps in *' '
  - wait-log: { match: "^sigpipe default$", timeout: 5s }' sigpipe
t wait-log-expires 1 'failed: F:6: step 2, wait-log: expected a line matching "^go$" within 1s; saw none; the last line "other"' '
  - wait-log: ready
  - wait-log: { match: "^go$", timeout: 1s }' print ready print other hang
# Each log step looks past the line the one before it matched.
t expect-log-in-order 1 'failed: F:6: step 2, expect-log: expected a line matching "one" within 1s; saw no new line' '
  - wait-log: one
  - expect-log: { match: one, timeout: 1s }' print one hang
# The library's own log lines are in the output.
t expect-log-library 0 'passed: 2 steps in *' '
  - wait-log: { match: "SetLedPattern.*99", timeout: 5s }
  - expect-log: { match: "^done$", timeout: 1s }' led 99 1 print done
t fail-log 1 'failed: F:5: step 1, fail-log: the output has a line matching "oops": "an oops"' '
  - fail-log: oops
  - delay: 5s' print fine print "an oops" hang
t tap 0 'passed: 2 steps in *' '
  - tap: KEY_1
  - wait-log: { match: "^key 0x6b 0x00 0x02$", timeout: 5s }' keys 2
t press-release 0 'passed: 3 steps in *' '
  - press: KEY_NUMERIC_POUND
  - release: KEY_NUMERIC_POUND
  - wait-log: { match: "^key 0x6b 0x00 0x", timeout: 5s }' keys 2
t type 0 'passed: 2 steps in *' '
  - type: "12"
  - wait-log: { match: "^key 0x6b 0x00 0x03$", timeout: 5s }' keys 4
t hook 0 'passed: 2 steps in *' '
  - hook: off
  - wait-log: { match: "^hook off$", timeout: 6s }' hook
t usb 0 'passed: 2 steps in *' '
  - usb: { plug: stick }
  - wait-log: { match: "^usb 0 /devices/", timeout: 5s }' sleep 300 usb
t charger 0 'passed: 2 steps in *' '
  - charger: 5
  - wait-log: { match: "^byte 05$", timeout: 5s }' byte /dev/chscharger_fault
t overcurrent 0 'passed: 2 steps in *' '
  - overcurrent:
  - wait-log: { match: "^byte 01$", timeout: 5s }' byte /dev/usb_overload
t bm 0 'passed: 4 steps in *' '
  - bm: { request: on }
  - bm: { fault: 3 }
  - wait-log: { match: "^byte 01$", timeout: 5s }
  - wait-log: { match: "^byte 03$", timeout: 5s }' byte /dev/bmreq byte /dev/button_fault
t bm-slave 0 'passed: 2 steps in *' '
  - bm: { slave: G }
  - wait-log: { match: "^byte 47$", timeout: 5s }' --profile bm-slave -- byte /dev/bm_slave
t hid 0 'passed: 2 steps in *' '
  - hid: { 0x000b002f: 1 }
  - wait-log: { match: "^hid 0x000b002f 1$", timeout: 5s }' hid 2
t input-refused 1 'failed: F:5: step 1, hook: the phone has no hook switch' '
  - hook: off' --profile bm-slave -- hang
t ehs-power 0 'passed: 4 steps in *' '
  - ehs: 2
  - power: { source: local, class: 2 }
  - expect-attribute: { path: /sys/class/ehs/ehs/gpio_state, value: "2" }
  - expect-attribute: { path: /sys/class/power_supply/power/power_source, value: local }' sleep 200
t expect-attribute-fails 1 'failed: F:5: step 1, expect-attribute: expected /sys/class/hookswitch/hookswitch/state "1"; saw "0"' '
  - expect-attribute: { path: /sys/class/hookswitch/hookswitch/state, value: "1" }' hang
t expect-led 0 'passed: 1 steps in *' '
  - wait-led: { led: LED_SPEAKER, pattern: 3, timeout: 5s }' led 18 3 hang
t expect-led-fails 1 'failed: F:6: step 2, expect-led: expected LED_SPEAKER pattern 2; saw pattern 3' '
  - wait-log: { match: "^lit$", timeout: 5s }
  - expect-led: { led: LED_SPEAKER, pattern: 2 }' led 18 3 print lit hang
t expect-command 0 'passed: 1 steps in *' '
  - expect-command: { match: "^mount .*usb", timeout: 5s }' command "mount /dev/sda1 /mnt/usb" hang
t expect-command-fails 1 'failed: F:6: step 2, expect-command: expected a command matching "reboot" within 200ms; saw none; the last "ls /"' '
  - wait-log: ran
  - expect-command: { match: reboot, timeout: 200ms }' command "ls /" print ran hang
# Preconditions at the head of the steps are there when the program starts.
t preconditions 0 'passed: 5 steps in *' '
  - set-attribute: { path: /sys/class/hookswitch/hookswitch/state, value: "1" }
  - set-store: { entry: 300, value: seven }
  - wait-log: { match: "^hook off$", timeout: 5s }
  - wait-log: { match: "^store seven$", timeout: 5s }
  - expect-store: { entry: 300, value: seven }' hook store 300 hang
t precondition-fails 1 'failed: F:5: step 1, set-attribute: the phone has no /sys/class/none' '
  - set-attribute: { path: /sys/class/none, value: "1" }
  - wait-log: ran' print ran
[ -s "$work/out" ] && fail precondition-fails "the program ran"
t expect-store-fails 1 'failed: F:5: step 1, expect-store: expected entry 207 "RB61"; saw "RB60"' '
  - expect-store: { entry: 207, value: RB61 }' hang
t fault 0 'passed: 2 steps in *' '
  - fault: "write /sys/class/leds/LED_SPEAKER/brightness EIO"
  - wait-log: { match: "SetLedPattern.*LED 18 failed, errno=5", timeout: 5s }' led 18 1 hang
t fault-removed 0 'passed: 4 steps in *' '
  - fault: "write /sys/class/leds/LED_SPEAKER/brightness EIO"
  - fail-log: "LED 18 failed"
  - fault: { remove: "write /sys/class/leds/LED_SPEAKER/brightness EIO" }
  - wait-log: { match: "^done$", timeout: 5s }' led 18 1 print done

# The scenario's timeout, its exit status, and a program that ends first.
t timeout 42 'timed out: F:5: step 1, wait-log: the scenario'"'"'s timeout of 500ms ran out; expected a line matching "go"; saw *' '
  - wait-log: go' --timeout 500ms -- hang
t timeout-exit-code 7 'timed out: F:5: *' '
  - wait-log: go' --timeout 500ms --timeout-exit-code 7 -- hang
t program-ends 1 'failed: F:5: step 1, wait-log: expected a line matching "go" within 5s; saw *, and the program ended with exit status 3' '
  - wait-log: { match: go, timeout: 5s }' print started exit 3
t program-ended 1 'failed: F:7: step 3, tap: the program ended before it, with exit status 0' '
  - wait-log: { match: bye, timeout: 5s }
  - delay: 500ms
  - tap: KEY_1' print bye

# Refused when the file loads, naming its line: nothing runs.
for refusal in \
    'unknown-step|  - wait-log: ready\n  - wiggle: KEY_1|F:6: unknown step '"'"'wiggle'"'"'' \
    'unknown-key|  - tap: KEY_NOPE|F:5: unknown key '"'"'KEY_NOPE'"'"'' \
    'bad-duration|  - wait-log: ready\n  - delay: 5|F:6: delay must be a duration with its unit (500ms, 5s, 2min), not '"'"'5'"'"'' \
    'missing-screen|  - screenshot: { save-to: a.png }|F:5: screenshot needs screen' \
    'unknown-argument|  - wait-log: { match: a, timeout: 1s, within: 2s }|F:5: unknown key '"'"'within'"'"' of wait-log'; do
    IFS='|' read -r name steps want <<<"$refusal"
    run "$name" "$(printf '\n%b' "$steps")" print ran
    [ "$rc" = 2 ] && [ "$report" = "$want" ] && [ ! -s "$work/out" ] ||
        fail "$name" "want 2 '$want' and nothing run, got $rc '$report'"
done

# Screens: a reference of the fresh (black) screen, then one pixel changed.
shot='
  - wait-log: { match: drawn, timeout: 5s }
  - screenshot: { screen: 0, compare-with: '"$work"'/black.png, tolerance: 2, mask: [[90, 90, 20, 20]] }'
t save-reference 0 'passed: 2 steps in *' '
  - wait-log: { match: drawn, timeout: 5s }
  - screenshot: { screen: 0, save-to: '"$work"'/black.png }' print drawn hang
t tolerance-passes 0 'passed: 2 steps in *' "$shot" pixel 300 200 000200 print drawn hang
t tolerance-fails 1 'failed: F:6: step 2, screenshot: expected the screen of '"$work"'/black.png (tolerance 2); saw 1 pixel differ, the first at (300, 200): 000300 instead of 000000; the screen is '"$work"'/art/tolerance-fails-step2-actual.png, the differences '"$work"'/art/tolerance-fails-step2-diff.png' \
    "$shot" pixel 300 200 000300 print drawn hang
t masked 0 'passed: 2 steps in *' "$shot" pixel 100 100 ff0000 print drawn hang
t unmasked 1 'failed: F:6: step 2, screenshot: expected the screen of * saw 1 pixel differ, the first at (110, 100): ff0000 *' \
    "$shot" pixel 110 100 ff0000 print drawn hang
# The diff marks that pixel and no other.
marked=$(python3 "$(dirname "$0")/../tools/png_pixel.py" "$work/art/unmasked-step2-diff.png" --find ff0000)
[ "$marked" = "110,100" ] || fail "diff image" "marks '$marked', not 110,100 alone"

# The JUnit file: one test case, its failure with the report's message.
run junit '
  - wait-log: line
  - wait-log: { match: "^never$", timeout: 200ms }' --junit "$work/junit.xml" -- print "a <line>" hang
python3 - "$work/junit.xml" "$work/junit.yaml" <<'EOF' || fail junit "$(cat "$work/junit.xml")"
import sys, xml.etree.ElementTree as ET
cases = ET.parse(sys.argv[1]).getroot().findall('./testsuite/testcase')
assert [c.get('name') for c in cases] == ['junit'], cases
failure = cases[0].find('failure')
assert failure.get('message') == sys.argv[2] + ':6: step 2, wait-log: expected a line matching "^never$" within 200ms; saw no new line', failure.get('message')
assert 'a <line>' in failure.text, failure.text
EOF

# Virtual time: 100 delays of 600 ms cost nothing.
delays=$(for _ in $(seq 100); do printf '\n  - delay: 600ms'; done)
run virtual-time "
  - wait-log: ready$delays" --virtual-time --timeout 2min -- print ready hang
seconds=$(sed -n 's/^passed: 101 steps in \([0-9.]*\) s$/\1/p' <<<"$report")
[ "$rc" = 0 ] && [ -n "$seconds" ] && awk -v s="$seconds" 'BEGIN { exit !(s < 1.0) }' ||
    fail virtual-time "rc $rc, '$report'"

exit $failed
