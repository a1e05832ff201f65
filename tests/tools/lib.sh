# The helpers of the tools tests, sourced by each of them: commands on a
# phone of tovan-sim, and checks of what they printed and returned.
# A test calls tools_setup BINDIR [EMULATOR...] first and ends with tools_done.

# tools_setup BINDIR [EMULATOR...]: the programs, and a work directory of this
# test alone, so that tests run side by side never share a phone.
tools_setup() {
    bin=$1; shift
    emulator=("$@")
    export TOVANSIM_EMULATOR="${emulator[*]:-}"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    passed=0 failed=0
}

# sim ARGS...: tovan-sim ARGS; sets $out, $err and $rc.
sim() {
    "${emulator[@]}" "$bin/tovan-sim" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    out=$(cat "$work/out") err=$(cat "$work/err")
}
# run PROFILE STATE ARGS...: one command on the phone in $work/STATE.
run() { local profile=$1 state=$2; shift 2; sim --profile "$profile" --state "$work/$state" -- "$@"; }
ctl() { local p=$1 s=$2; shift 2; run "$p" "$s" "$bin/tovanctl" "$@"; }

pass() { passed=$((passed + 1)); }
# fail NAME [WHY]: reports the last command's results.
fail() {
    failed=$((failed + 1))
    printf 'FAILED %s: rc=%s%s\n--- stdout\n%s\n--- stderr\n%s\n' "$1" "$rc" "${2:+ ($2)}" "$out" "$err"
}

# check NAME COMMAND...: passes when COMMAND succeeds.
check() {
    local name=$1; shift
    if "$@"; then pass; else fail "$name"; fi
}

# expect NAME RC [PATTERN_IN_STDOUT [PATTERN_IN_STDERR]]
expect() {
    local name=$1 want=$2 pattern=${3:-} epattern=${4:-}
    local ok=1
    [ "$rc" = "$want" ] || ok=0
    [ -z "$pattern" ] || grep -qE -- "$pattern" <<<"$out" || ok=0
    [ -z "$epattern" ] || grep -qE -- "$epattern" <<<"$err" || ok=0
    if [ $ok = 1 ]; then pass; else fail "$name" "want $want"; fi
}

# expect_exactly NAME RC STDOUT [STDERR]: the whole of both outputs.
expect_exactly() {
    local name=$1 want=$2 want_out=$3 want_err=${4:-}
    if [ "$rc" = "$want" ] && [ "$out" = "$want_out" ] && [ "$err" = "$want_err" ]; then
        pass
    else
        fail "$name" "want $want, stdout '$want_out', stderr '$want_err'"
    fi
}

# phone_state STATE: what the phone keeps between commands (the LED
# attributes, the switch driver's state, the configuration store, the
# commands run), one line per file line with its path.
phone_state() {
    (cd "$work/$1" && grep -r --exclude=lock '' sys/class/leds .sim TovanDir | sort)
}

# refused NAME PROFILE STATE MESSAGE ARGS...: tovanctl ARGS is bad usage:
# exit status 2, MESSAGE alone on standard error, and the phone unchanged.
refused() {
    local name=$1 profile=$2 state=$3 message=$4; shift 4
    local before
    before=$(phone_state "$state")
    ctl "$profile" "$state" "$@"
    expect_exactly "$name" 2 "" "tovanctl: $message"
    if [ "$(phone_state "$state")" = "$before" ]; then
        pass
    else
        failed=$((failed + 1))
        printf 'FAILED %s: the phone changed\n%s\n' "$name" \
            "$(diff <(echo "$before") <(phone_state "$state"))"
    fi
}

tools_done() {
    echo "$(basename "$0" .sh): $passed passed, $failed failed"
    [ "$failed" = 0 ]
}
