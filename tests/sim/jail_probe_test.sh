#!/bin/bash
# A whole program's ways out of the jail, under tovan-sim --strict: each
# way's result, and that nothing outside the phone's state directory changed.
# Usage: jail_probe_test.sh TOVAN_SIM JAIL_PROBE [EMULATOR...]
set -u
sim=$1 probe=$2; shift 2
emulator=("$@")
export TOVANSIM_EMULATOR="${emulator[*]:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
state=$work/phone outside=$work/outside  # one file system: EXDEV is the jail's
probes=(/dev/jail-probe /dev/jail-probe-root /dev/jail-fifo /dev/jail-node /dev/jail-link
        /dev/jail-hard /dev/jail-moved /opt/jail-probe /root/jail-probe)
fail() { echo "FAILED: $*"; failed=1; }
failed=0
for p in "${probes[@]}"; do [ ! -e "$p" ] && [ ! -L "$p" ] || { echo "$p is on the host already"; exit 1; }; done

sim() { "${emulator[@]}" "$sim" --strict --state "$state" -- "$@"; }
# Lays out the phone (the probe without arguments only says how to use it).
sim "$probe" 2>/dev/null
[ -f "$state/.sim/devices" ] || { echo "no phone laid out in $state"; exit 1; }
mkdir -p "$outside" "$state/sys/class/net/lo" "$state/TovanDir"
echo "outside secret" >"$outside/file"
ln -s "outside link text" "$outside/link"
echo "02:00:5e:00:00:01" >"$state/sys/class/net/lo/address"
ln -s "$outside/file" "$state/sys/abs"
ln -s "../../..$outside/file" "$state/sys/class/net/rel"
ln -s "$outside" "$state/sys/mid"
ln -s ../../.. "$state/sys/class/net/top"
ln -s /proc/self/root "$state/sys/self"
ln -s /sys/class/net/lo "$state/TovanDir/lo"
# relatime shows a read only when the access time is older than the change.
touch -a -d '2 days ago' "$outside/file" "$outside"
touch -m -d '1 day ago' "$outside/file" "$outside"
snapshot() { stat -c '%n %F %s %a %h %u %X %Y %Z' "$outside" "$outside/file" "$outside/link"; }
before=$(snapshot)

sim "$probe" "$outside" >"$work/out" 2>"$work/err"
rc=$?
[ $rc = 0 ] || fail "jail_probe exited with $rc"
diff -u - "$work/out" <<EXPECTED || fail "results differ (- expected, + actual)"
absolute-symlink ENOENT
relative-symlink ENOENT
middle-symlink ENOENT
dotdot-after-symlink ENOENT
root-symlink ENOENT
magic-link-symlink ENOENT
cwd read 02:00:5e:00:00:01
cwd-symlink ENOENT
getcwd /sys/class/net
dirfd read 02:00:5e:00:00:01
dirfd-symlink ENOENT
opendir-dirfd read 02:00:5e:00:00:01
proc-self-cwd ENOENT
dev-fd ENOENT
proc-self-root ok
phone-symlink read 02:00:5e:00:00:01
creat ok
creat-symlink ENOENT
mkdir-symlink ENOENT
mkfifo ok
mkfifo-symlink ENOENT
mknod-device EPERM
symlink ENOENT
link-host EXDEV
link-symlink ENOENT
readlink-symlink ENOENT
statx-symlink ENOENT
truncate-symlink ENOENT
rename-host EXDEV
rename-symlink ENOENT
unlink-symlink ENOENT
chmod-symlink ENOENT
utimensat-symlink ENOENT
opendir-symlink ENOENT
chdir-symlink ENOENT
strict-root EACCES
strict-opt EACCES
strict-magic-link EACCES
strict-sandbox-dotdot EACCES
EXPECTED
for path in /root/jail-probe /opt/jail-probe /proc/self/root/opt/jail-probe; do
    grep -qF "$path: strict mode" "$work/err" || fail "strict mode did not report $path"
done
grep -q "mknod /dev/jail-node: device files of the phone are its models" "$work/err" ||
    fail "the device node was not reported"

# The host: the outside untouched, no phone path made on it.
[ "$(snapshot)" = "$before" ] || fail "the outside changed:$(printf '\n%s\n---\n%s' "$before" "$(snapshot)")"
[ "$(cat "$outside/file")" = "outside secret" ] || fail "the outside file's contents changed"
[ "$(ls -A "$outside" | tr '\n' ' ')" = "file link " ] || fail "entries in the outside: $(ls -A "$outside")"
for p in "${probes[@]}"; do
    if [ -e "$p" ] || [ -L "$p" ]; then fail "$p made on the host"; rm -rf "$p"; fi
done
# The phone: what the calls made, made there.
for p in /dev/jail-probe /dev/jail-probe-root /dev/jail-fifo /dev/jail-link; do
    [ -e "$state$p" ] || [ -L "$state$p" ] || fail "$p not made in the sandbox"
done
[ ! -e "$state/dev/jail-node" ] || fail "a device node was made in the sandbox"

if [ $failed = 0 ]; then echo "jail probe: passed"; else printf -- '--- stdout\n%s\n--- stderr\n%s\n' "$(cat "$work/out")" "$(cat "$work/err")"; fi
exit $failed
