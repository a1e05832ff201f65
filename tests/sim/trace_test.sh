#!/bin/bash
# The trace of whole programs under tovan-sim: each kind of record with its
# fields for one library call that makes it, order across calls, several
# programs and threads appending at once, a session's size bound, and
# tovanctl trace --follow.
# Usage: trace_test.sh TOVAN_SIM TOVANCTL TRACE_PROBE LIVE_PROBE [EMULATOR...]
reader=$4
source "$(dirname "$0")/session.sh" "$1" "$2" "$3" "${@:5}"
state=$work/phone
# Its own options (--trace, --keep-trace) come before the "--".
on_phone() { "${emulator[@]}" "$sim" --profile desk-colour --state "$state" "$@"; }
# The records of a trace file as lines, without the time and the process.
lines() { "${emulator[@]}" "$ctl" trace --file "$1" | cut -d' ' -f3-; }

# kind of record | tovanctl command (or "probe ARGS": the trace probe) | a
# fault to arm for the run | a line its trace must hold (ERE)
cases=(
  "open, write, close|usb Usb_Port1_On||^open\(\"/sys/class/usb/power/enabled\", O_WRONLY\|O_CLOEXEC\) = [0-9]+$"
  "write with its text|usb Usb_Port1_On||^write\([0-9]+</sys/class/usb/power/enabled>, \"1\"\) = 1$"
  "close|usb Usb_Port1_On||^close\([0-9]+</sys/class/usb/power/enabled>\) = 0$"
  "read as hex, a span|caps||^read\([0-9]+</proc/device-tree/ethernet/status>, <6f6b617900>\) = 5 <0\.[0-9]{6}>$"
  "pread|led get LED_LA_1||^pread\([0-9]+</sys/class/leds/LED_LA_1/brightness>, offset 0, \"0\\\\n\"\) = 2$"
  "lseek|led get LED_LA_1||^lseek\([0-9]+</sys/class/leds/LED_LA_1/brightness>, 0, SEEK_SET\) = 0$"
  "ioctl by the driver's name and fields|switch get-link-status 1||^ioctl\([0-9]+</dev/tovan-net>, SWITCH_GET_LINKSTATUS \{port_mask=1, value=1\}\) = 0$"
  "ioctl fields by the command's names, as answered|switch get-pvid 2||^ioctl\([0-9]+</dev/tovan-net>, SWITCH_VLAN_GET_PVID \{port=2, pvid=1\}\) = 0$"
  "ioctl by the kernel's name and fields|fb open-framebuffer-n 0||^ioctl\([0-9]+</dev/fb0>, FBIOGET_VSCREENINFO \{activate=0, bits_per_pixel=24, xoffset=0, xres=800, xres_virtual=800, yoffset=0, yres=480, yres_virtual=480\}\) = 0$"
  "ioctl with no record|usbhid init||^ioctl\([0-9]+</dev/usb/hiddev0>, HIDIOCINITREPORT\) = 0$"
  "fcntl F_GETFL and its flags|usb plug stick wait||^fcntl\([0-9]+<netlink:uevent>, F_GETFL, \"O_RDWR\"\) = 2$"
  "fcntl F_SETFL with its flags|usb plug stick wait||^fcntl\([0-9]+</dev/usb_overload>, F_SETFL, O_NONBLOCK\) = 0$"
  "fcntl F_DUPFD|probe calls||^fcntl\([0-9]+</dev/input/event0>, F_DUPFD, 50\) = 50$"
  "dup|probe calls||^dup\([0-9]+</dev/input/event0>\) = [0-9]+$"
  "dup2|probe calls||^dup2\([0-9]+</dev/input/event0>, 40\) = 40$"
  "dup3|probe calls||^dup3\([0-9]+</dev/input/event0>, 41, O_CLOEXEC\) = 41$"
  "select, a span over the phone's fds|usb plug stick wait||^select\([0-9]+<netlink:uevent> read, [0-9]+</dev/usb_overload> read, no timeout\) = 1 <0\.[0-9]{6}>$"
  "poll|probe calls||^poll\([0-9]+</dev/input/event0> POLLIN, timeout 10 ms\) = 0 <(0\.0[1-9]|0\.[1-9]|[1-9][0-9]*\.)[0-9]*>$"
  "ppoll|probe calls||^ppoll\([0-9]+</dev/input/event0> POLLIN, timeout 10 ms\) = 0 <(0\.0[1-9]|0\.[1-9]|[1-9][0-9]*\.)[0-9]*>$"
  "epoll_wait|probe calls||^epoll_wait\([0-9]+</dev/input/event0>, timeout 10 ms\) = 0 <(0\.0[1-9]|0\.[1-9]|[1-9][0-9]*\.)[0-9]*>$"
  "a fault that fired, with the access it hit|switch get-pvid 2|ioctl /dev/tovan-net SWITCH_VLAN_GET_PVID EIO once|^fault ioctl\(\"/dev/tovan-net\", SWITCH_VLAN_GET_PVID\) = -1 EIO$"
  "a platform call's fault|caps|call enabled_in_device_tree ethernet result=0|^fault enabled_in_device_tree\(\"ethernet\"\) = 0$"
  "mmap|fb open-framebuffer-n 0||^mmap\([0-9]+</dev/fb0>, length [0-9]+, offset 0\) = 0x[0-9a-f]+$"
  "munmap|fb open-framebuffer-n 0 close-framebuffer-n 0||^munmap\(\"/dev/fb0\", 0x[0-9a-f]+, length [0-9]+\) = 0$"
  "exec_command|usb Usb_Port1_On||^exec_command\(\"/usr/sbin/usb_drivers.sh load\"\) = 0$"
  "enabled_in_device_tree|caps||^enabled_in_device_tree\(\"ethernet\"\) = 1$"
  "file_exists|caps||^file_exists\(\"[^\"]+\"\) = [01]$"
  "write_formatted|backlight backlight-set-raw-brightness-n 0 50||^write_formatted\(\"/sys/class/backlight/dvf9a-bl.0/brightness\", \"50\"\) = 2$"
  "read_formatted|backlight backlight-get-raw-brightness-n 0||^read_formatted\(\"/sys/class/backlight/dvf9a-bl.0/brightness\"\) = 1$"
  "store read|eeprom get 207||^ConfigData_Read\(\"207\", \"RB60\"\) = 4$"
  "store commit|eeprom eeprom-set-tsc-x-vec 12||^ConfigData_WriteCommit\(\"[0-9]+\", \"12\"\) = 0$"
  "popen|ipv6 default-router||^popen\(\"/sbin/ip -6 route \| /bin/grep \^default\"\) = [0-9]+$"
  "socket|usb plug stick wait||^socket\(\"netlink:uevent\", AF_NETLINK, type 2, protocol 15\) = [0-9]+$"
  "bind with its address|usb plug stick wait||^bind\([0-9]+<netlink:uevent>, <10000000[0-9a-f]{8}01000000>\) = 0$"
  "recv, a span|usb plug stick wait||^recv\([0-9]+<netlink:uevent>, <6164644[0-9a-f]+>\.\.\.\) = [0-9]+ <0\.[0-9]{6}>$"
  "a USB plug|usb plug stick wait||^control plug\(stick\)$"
  "a key tap|keypad tap KEY_1||^control tap\(code 2\)$"
  "a log line in place|usb limit 7||^log \"libtovan \(line [0-9]+ of Usb_Port1_SetMaxSrcPower in drvUSB.cpp\): wrong settings for usb power limits 7, value should be between '0' and '2'\"$"
  "a failed open with its errno|ipv6 get eth9 0||^open\(\"/proc/sys/net/ipv6/conf/eth9/accept_dad\", O_RDONLY\|O_CLOEXEC\) = -1 ENOENT$"
  "a failed platform call|ipv6 get eth9 0||^read_formatted\(\"/proc/sys/net/ipv6/conf/eth9/accept_dad\"\) = -1 ENOENT$"
)
# One run for each command and fault, whose trace serves all its rows.
declare -A traced=()
runs=0 checked=0
for row in "${cases[@]}"; do
    IFS='|' read -r what command fault pattern <<<"$row"
    trace=${traced["$command|$fault"]:-}
    if [ -z "$trace" ]; then
        trace=$work/run$((runs += 1))
        traced["$command|$fault"]=$trace
        # shellcheck disable=SC2086 # the command's words
        if [[ $command == probe\ * ]]; then run=("$probe" ${command#probe }); else run=("$ctl" $command); fi
        on_phone --trace "$trace" ${fault:+--fault "$fault"} -- "${run[@]}" >/dev/null 2>&1
        [ -z "$fault" ] || on_phone -- "$ctl" fault clear >/dev/null  # the session keeps what --fault armed
    fi
    lines "$trace" | grep -Eq -- "$pattern" || fail "$what: no line of '$command' matches $pattern"
    checked=$((checked + 1))
done
[ "$checked" = ${#cases[@]} ] || fail "$checked of ${#cases[@]} kinds of record checked"

# --trace - prints the lines on standard error, apart from the program's output.
on_phone --trace - -- "$ctl" usb Usb_Port1_On >"$work/out" 2>"$work/err"
grep -Eq '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} [0-9]+/[0-9]+ exec_command\("/usr/sbin/usb_drivers.sh load"\) = 0$' "$work/err" ||
    fail "--trace -: $(head -3 "$work/err")"
grep -q 'exec_command' "$work/out" && fail "--trace - wrote to standard output"

# Every record has its time, process, thread, kind and call, as JSON.
on_phone --trace "$work/usb" -- "$ctl" usb Usb_Port1_On >/dev/null
bad=$("${emulator[@]}" "$ctl" trace --json --file "$work/usb" |
      grep -Evc '^\{"host":[0-9]{19},"clock":[0-9]{19},"pid":[0-9]+,"tid":[0-9]+,"kind":"(call|platform|control|log|fault)","call":"[A-Za-z_]+",')
[ "$bad" = 0 ] || fail "$bad records without their fields"
on_phone --trace "$work/switch" -- "$ctl" switch get-link-status 1 >/dev/null
"${emulator[@]}" "$ctl" trace --json --file "$work/switch" --filter ioctl |
    grep -q '"args":"SWITCH_GET_LINKSTATUS","fields":{"port_mask":1,"value":1},"result":0,"hex":"0100000001000000"' ||
    fail "an ioctl's JSON record without its fields: $("${emulator[@]}" "$ctl" trace --json --file "$work/switch" --filter ioctl)"
# The driver script runs before the port's attribute is written.
order=$(lines "$work/usb" | grep -En 'usb_drivers.sh load|</sys/class/usb/power/enabled>, "1"' | cut -d: -f1 | tr '\n' ' ')
read -r script attribute <<<"$order"
[ -n "${attribute:-}" ] && [ "$script" -lt "$attribute" ] || fail "Usb_Port1_On: script and attribute in order $order"
# The library's log line comes after the access that it reports.
on_phone --trace "$work/ipv6" -- "$ctl" ipv6 get eth9 0 >/dev/null 2>&1
order=$(lines "$work/ipv6" | grep -En '^(open|read_formatted|log).*eth9' | cut -d: -f2 | cut -d'(' -f1 | cut -d' ' -f1 | tr '\n' ' ')
[ "$order" = "open read_formatted log " ] || fail "a failed read and its log line in order: $order"
# The filter takes a path or a call.
[ "$("${emulator[@]}" "$ctl" trace --file "$work/usb" --filter /sys/class/usb | grep -vc '</sys/class/usb/\|"/sys/class/usb/')" = 0 ] ||
    fail "--filter PATH let other records through"
[ "$("${emulator[@]}" "$ctl" trace --file "$work/usb" --filter exec_command | wc -l)" = 1 ] || fail "--filter CALL"

# A tap from another program comes before the reader's reads of its events.
on_phone --keep-trace -- true
on_phone -- "$reader" keys 2 >"$work/reader" 2>&1 &
pids+=($!)
for _ in $(seq 500); do grep -q '^ready' "$work/reader" && break; sleep 0.02; done
on_phone -- "$ctl" keypad tap KEY_1 >/dev/null
wait
order=$("${emulator[@]}" "$ctl" trace --state "$state" | cut -d' ' -f3- |
        grep -E '^control tap|^read\([0-9]+</dev/input/event0>' | cut -d'(' -f1 | tr '\n' ' ')
[[ "$order" =~ ^control\ tap(\ read)+\ $ ]] || fail "a tap and the reads of its events in order: $order"
# The same session's trace as Chrome trace-event JSON, with a program's
# waits beside it: valid JSON, each event with the format's fields, one
# track per thread, and a track's spans one after another or one within
# another, never crossing.
on_phone -- "$probe" calls >/dev/null
"${emulator[@]}" "$ctl" trace --state "$state" --chrome "$work/chrome.json" || fail "tovanctl trace --chrome failed"
python3 - "$work/chrome.json" "$("${emulator[@]}" "$ctl" trace --json --state "$state" | wc -l)" <<'PY' || fail "the Chrome export of a traced run"
import json, sys
from collections import defaultdict
events = json.load(open(sys.argv[1]))["traceEvents"]
records = [e for e in events if e["ph"] != "M"]
assert len(records) == int(sys.argv[2]), f"{len(records)} events of {sys.argv[2]} records"
for e in events:
    missing = [k for k in ("name", "ph", "ts", "pid", "tid") if k not in e]
    assert not missing and e["ph"] in ("X", "i", "M"), f"{e}: lacks {missing}"
    assert e["ph"] != "X" or (isinstance(e["dur"], (int, float)) and e["dur"] >= 0), e
spans, tracks = defaultdict(list), {(e["pid"], e["tid"]) for e in records}
for e in records:
    if e["ph"] == "X":
        spans[(e["pid"], e["tid"])].append((e["ts"], e["ts"] + e["dur"], e["name"]))
names = {e["name"] for e in records}
assert {"control tap", "read", "poll", "ppoll", "epoll_wait"} <= names, names
assert any(n for n in spans.values() if any(s[2] == "poll" for s in n)), "poll is no span"
assert {(e["pid"], e["tid"]) for e in events if e["name"] == "thread_name"} == tracks, "a track without its name"
for track, list_ in spans.items():
    open_ = []
    for start, end, name in sorted(list_):
        while open_ and open_[-1][1] <= start:
            open_.pop()
        assert not open_ or end <= open_[-1][1], f"{track}: {name} crosses {open_[-1]}"
        open_.append((start, end, name))
PY
rm -f "$state"/.sim/trace*

# Three programs of one session, four threads each, append at once: every
# record is a whole line, none is lost, and each thread's are in its order.
count=150
on_phone --keep-trace -- true
for p in 1 2 3; do on_phone -- "$probe" 4 $count & pids+=($!); done
wait
"${emulator[@]}" "$ctl" trace --json --state "$state" --filter pwrite >"$work/writes" 2>"$work/errors"
[ -s "$work/errors" ] && fail "torn records: $(head -3 "$work/errors")"
[ "$(wc -l <"$work/writes")" = $((3 * 4 * count)) ] || fail "$(wc -l <"$work/writes") of $((3 * 4 * count)) writes traced"
sed -E 's/.*"text":"([0-9]+):([0-9]+)".*/\1 \2/' "$work/writes" |
    awk -v n=$count '{ if ($2 != next_[$1] + 0) bad++; next_[$1] = $2 + 1 } END { for (t in next_) { threads++; if (next_[t] != n) bad++ } exit !(bad == 0 && threads == 12) }' ||
    fail "a thread's records out of its order, or missing"

# tovanctl trace --follow sees what is written after it started, also
# past a rotation of the session's trace.
export TOVANSIM_TRACE_BOUND=65536
"${emulator[@]}" "$ctl" trace --follow --state "$state" --filter tap >"$work/follow" 2>&1 &
follower=$!
pids+=($follower)
sleep 0.5
on_phone -- "$probe" 2 400
on_phone -- "$ctl" keypad tap KEY_2 >/dev/null
for _ in $(seq 250); do grep -q 'control tap(code 3)' "$work/follow" && break; sleep 0.02; done
grep -q 'control tap(code 3)' "$work/follow" || fail "--follow did not see a tap after a rotation: $(cat "$work/follow")"
kill "$follower"
# The bound over a long run: two files, each within it and one line per writer.
for p in 1 2; do on_phone -- "$probe" 2 600 & pids+=($!); done
wait
for f in trace trace.1; do
    size=$(stat -c %s "$state/.sim/$f" 2>/dev/null || echo missing)
    [ "$size" != missing ] && [ "$size" -le $((65536 + 4 * 4096)) ] || fail "$f is $size bytes over a bound of 65536"
done
[ "$(ls "$state/.sim" | grep -c '^trace')" = 3 ] || fail "trace files: $(ls "$state/.sim" | grep '^trace')"
last=$("${emulator[@]}" "$ctl" trace --json --state "$state" --filter pwrite | tail -1)
[[ "$last" == *':599"'* ]] || fail "the last write is not in the trace: $last"

[ $failed = 0 ] && echo "trace: all passed"
exit $failed
