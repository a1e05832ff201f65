# What the whole-program tests of a live session share, sourced once $sim
# and $ctl name tovan-sim and tovanctl: the emulator (the arguments left),
# a colour desk phone in a work directory that goes at the end with every
# program still running from $pids, and fail, which marks the test failed.
emulator=("$@")
export TOVANSIM_EMULATOR="${emulator[*]:-}"
work=$(mktemp -d)
pids=()
trap 'kill -9 "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
phone=(--profile desk-colour --state "$work/phone")

on_phone() { "${emulator[@]}" "$sim" "${phone[@]}" -- "$@"; }
# ctl ARGS...: tovanctl ARGS on the phone, its output in $out.
ctl() { out=$(on_phone "$ctl" "$@" 2>&1) || fail "tovanctl $*: $out"; }
