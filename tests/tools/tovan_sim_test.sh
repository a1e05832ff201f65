#!/bin/bash
# tovan-sim's state directories: one phone shared by programs started at the
# same time, the profile it keeps, and profiles that are refused.
# Usage: tovan_sim_test.sh BINDIR [EMULATOR...]
set -u
. "$(dirname "$0")/lib.sh"
tools_setup "$@"

# The LEDs 0-19 of the phone in DIR that show pattern 3, one per line.
lit() { "${emulator[@]}" "$bin/tovan-sim" --state "$1" -- "$bin/tovanctl" led panel | grep -E ' pattern 3$'; }
leds=(LED_LA_1 LED_LA_2 LED_LA_3 LED_LA_4 LED_LA_5 LED_LA_6 LED_LA_7 LED_LA_8 LED_MSG_A LED_MSG_B
      LED_PARTNER_1 LED_PARTNER_2 LED_PARTNER_3 LED_PARTNER_4 LED_PARTNER_5 LED_PARTNER_6 LED_PARTNER_7
      LED_PARTNER_8 LED_SPEAKER LED_HEADSET)
want_lit=$(for n in "${!leds[@]}"; do printf '%2d %-20s pattern 3\n' "$n" "${leds[$n]}"; done)

# Twenty programs started at once on a fresh phone, each setting another LED:
# every one of them is kept. tovanctl is the user's case; a shell writing the
# attribute starts fastest and so leaves the smallest window (it runs only
# natively: the emulator runs programs of the phone's processor).
writers=(tovanctl tovanctl)
[ -n "$TOVANSIM_EMULATOR" ] || writers+=(shell shell shell)
round=0
for writer in "${writers[@]}"; do
    round=$((round + 1))
    state=$work/shared-$round
    [ $((round % 2)) = 0 ] && mkdir "$state"  # a new directory and an empty one
    # Each program waits for a line of the pipe; held open here, the pipe
    # keeps its lines for programs that open it late.
    mkfifo "$work/go"
    exec 9<>"$work/go"
    for n in "${!leds[@]}"; do
        if [ "$writer" = tovanctl ]; then
            cmd=("$bin/tovanctl" led set "$n" 3)
        else
            cmd=(sh -c "echo 3 >/sys/class/leds/${leds[$n]}/brightness")
        fi
        (read -r _ <"$work/go"; "${emulator[@]}" "$bin/tovan-sim" --state "$state" -- "${cmd[@]}" \
             >"$work/out-$n" 2>&1; echo $? >"$work/rc-$n") &
    done
    printf '%.0s\n' "${leds[@]}" >&9  # all start now
    wait
    exec 9>&-
    rm "$work/go"
    statuses=$(cat "$work"/rc-* | sort -u) out=$(cat "$work"/out-*) err=
    rc=$statuses
    check "$writer round $round: every program exits 0" [ "$statuses" = 0 ]
    out=$(lit "$state")
    check "$writer round $round: all 20 LEDs show pattern 3" [ "$out" = "$want_lit" ]
    rm -f "$work"/rc-* "$work"/out-*
done

# A phone keeps its profile: another one is refused and changes nothing; no
# --profile uses the phone that is there.
s=$work/kept
sim --state "$s" -- "$bin/tovanctl" led set LED_SPEAKER 5
expect_exactly "new phone of the default profile" 0 "" ""
sim --profile desk-mono --state "$s" -- "$bin/tovanctl" led set LED_SPEAKER 1
expect_exactly "another profile is refused" 2 "" "tovan-sim: $s holds a phone of profile desk-colour, not desk-mono; leave out --profile to use it, or give another --state directory"
sim --state "$s" -- "$bin/tovanctl" led get LED_SPEAKER
expect_exactly "the refused command did not run" 0 "pattern 5" ""
sim --state "$s" -- "$bin/tovanctl" caps
check "no --profile uses the phone there" grep -qE '^Cap_WiFi +1$' <<<"$out"
profiles=$(cd "$(dirname "$0")/../../sim/profiles" && pwd)
sim --profile "$profiles/desk-colour" --state "$s" -- "$bin/tovanctl" led get LED_SPEAKER
expect_exactly "the same profile as a directory" 0 "pattern 5" ""
sim --profile no-such-phone --state "$s" -- true
expect_exactly "an unknown profile on a phone" 2 "" \
    "tovan-sim: no profile 'no-such-phone'; the profiles are bm-slave, desk-colour, desk-mono, or give a profile directory"

s=$work/mono
sim --profile desk-mono --state "$s" -- true
sim --state "$s" -- "$bin/tovanctl" caps
check "a desk-mono phone stays one without --profile" grep -qE '^Cap_WiFi +0$' <<<"$out"
sim --profile desk-colour --state "$s" -- true
expect_exactly "the default profile named on a desk-mono phone" 2 "" "tovan-sim: $s holds a phone of profile desk-mono, not desk-colour; leave out --profile to use it, or give another --state directory"

mkdir "$work/mine"
cp "$profiles/desk-mono/phone.conf" "$work/mine/"
sim --profile "$work/mine" --state "$work/edited" -- "$bin/tovanctl" led set LED_HOLD 2
echo "node wifi_control okay" >>"$work/mine/phone.conf"
sim --profile "$work/mine" --state "$work/edited" -- "$bin/tovanctl" led set LED_HOLD 1
expect_exactly "a profile changed since" 2 "" "tovan-sim: $work/edited holds a phone of profile $work/mine/phone.conf as it was when laid out, and the profile has changed since; leave out --profile to use the phone, or give another --state directory"
sim --state "$work/edited" -- "$bin/tovanctl" led get LED_HOLD
expect_exactly "the phone of a changed profile kept" 0 "pattern 2" ""

# A phone laid out in part (its launcher was killed) or a directory of other
# files is refused, and left as it is.
cp -a "$work/kept" "$work/partial"
rm "$work/partial/.sim/profile"
for s in "$work/partial" "$work/other"; do
    mkdir -p "$s" && echo mine >"$s/notes"
    before=$(cd "$s" && find . -printf '%p %s\n' | sort)
    sim --state "$s" -- "$bin/tovanctl" led set LED_SPEAKER 1
    expect_exactly "$(basename "$s") is refused" 2 "" "tovan-sim: $s holds no complete phone: laying it out was cut short, or the directory holds other files; remove it, or give a new or empty directory"
    check "$(basename "$s") is left as it was" [ "$(cd "$s" && find . -printf '%p %s\n' | sort)" = "$before" ]
done

# Profile lines that lead out of the phone are refused with their line, and
# lay out nothing, outside or in the state directory.
mkdir "$work/bad" "$work/phones"
while IFS='|' read -r line message; do
    printf 'model A bad phone\n%s\n' "$line" >"$work/bad/phone.conf"
    s=$work/phones/bad
    sim --profile "$work/bad" --state "$s" -- touch "$work/ran"
    expect_exactly "refused: $line" 2 "" "tovan-sim: $work/bad/phone.conf:2: $message"
    check "nothing outside: $line" [ ! -e "$work/escaped" -a ! -e "$work/phones/escaped" -a ! -e "$work/ran" ]
    check "nothing inside: $line" [ "$(cd "$s" && find . | sort | tr '\n' ' ')" = ". ./.sim ./.sim/lock " ]
    rm -rf "$work/escaped" "$work/phones/escaped" "$work/ran"
done <<'CASES'
node ../../../../../escaped okay|node path "../../../../../escaped" must not have a ".." component
file /sys/../../escaped 1|file path "/sys/../../escaped" must not have a ".." component
file sys/escaped 1|file needs an absolute path, not "sys/escaped"
device /dev/../../escaped|device path "/dev/../../escaped" must not have a ".." component
stream /../escaped|stream path "/../escaped" must not have a ".." component
driver net /dev/../../escaped|driver path "/dev/../../escaped" must not have a ".." component
mode 0644 /../escaped|mode path "/../escaped" must not have a ".." component
file /.sim/profile profile desk-mono|file path "/.sim/profile" is the sim's own, not the phone's
CASES
# The directory of a refused profile takes a mended one.
{ cat "$profiles/desk-mono/phone.conf"; echo "file /sys/ok 1"; } >"$work/bad/phone.conf"
sim --profile "$work/bad" --state "$work/phones/bad" -- "$bin/tovanctl" led get LED_LA_1
expect_exactly "a mended profile on the refused one's directory" 0 "pattern 0" ""
check "the mended phone is laid out" [ "$(cat "$work/phones/bad/sys/ok")" = 1 ]

# A signal sent to the launcher reaches its program, and a killed launcher
# takes its program with it: nothing runs on past its phone.
# launch: a blocked program under a launcher in the background; sets
# $launcher and $program.
launch() {
    "${emulator[@]}" "$bin/tovan-sim" --state "$work/signals" -- "$bin/tovanctl" usb wait >/dev/null 2>&1 &
    launcher=$! program=
    for _ in $(seq 250); do program=$(pgrep -P "$launcher") && break; sleep 0.02; done
}
# gone PID: bounded wait for PID to end.
gone() { for _ in $(seq 250); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.02; done; return 1; }
launch
kill -TERM "$launcher"
wait "$launcher"
rc=$? out= err=
check "a terminated launcher ends as its program did" [ "$rc" = 143 ]
check "the terminated launcher's program ended" gone "$program"
launch
kill -KILL "$launcher"
check "a killed launcher's program ended" gone "$program"

tools_done
