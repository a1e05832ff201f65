#!/bin/bash
# The first program of the API reference's main page (docs/mainpage.md)
# compiles as C99 against the public headers, and on the default virtual
# phone prints what the page says it prints; the log lines the page quotes
# are lines of that output. Line numbers of the library's source may differ.
# Usage: first_program_test.sh SOURCE_DIR CC LIBDIR BINDIR [EMULATOR...]
set -u
src=$1 cc=$2 libdir=$3 bin=$4; shift 4
emulator=("$@")
export TOVANSIM_EMULATOR="${emulator[*]:-}"
page=$src/docs/mainpage.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { failed=1; printf 'FAILED: %s\n' "$1"; }

# The C block, and the indented block after "it prints".
sed -n '/^```c$/,/^```$/{/^```/d;p}' "$page" >"$work/first.c"
awk '/it prints/ {p = 1; next} p && /^    / {print substr($0, 5); seen = 1; next} seen {exit}' "$page" \
    >"$work/expected"
[ -s "$work/first.c" ] || fail "no C block in $page"
[ -s "$work/expected" ] || fail "no printed output after the C block in $page"

if ! "$cc" -std=c99 -pedantic -Wall -Wextra -Werror -I"$src/include" "$work/first.c" \
        -L"$libdir" -ltovan -o "$work/first" 2>"$work/cc.err" || [ ! -x "$work/first" ]; then
    fail "the first program does not build"; cat "$work/cc.err"
else
    (cd "$work" && "${emulator[@]}" "$bin/tovan-sim" -- ./first) >"$work/out" 2>"$work/err"
    rc=$?
    [ $rc -eq 0 ] || fail "the first program exits with $rc"
    unnumbered() { sed -E 's/^libtovan \(line [0-9]+ /libtovan (line N /; s/^([^ []+)\[[0-9]+\] /\1[N] /' "$1"; }
    if ! diff <(unnumbered "$work/expected") <(unnumbered "$work/out") >"$work/diff"; then
        fail "its output differs from the page (< page, > program)"; cat "$work/diff" "$work/err"
    fi
fi

# Every log line quoted elsewhere on the page is one of the output's.
grep -E '^    (libtovan \(line|[A-Za-z0-9_]+\.cpp\[)' "$page" | sed 's/^    //' | sort -u >"$work/quoted"
[ "$(wc -l <"$work/quoted")" -ge 2 ] || fail "the page quotes no log line of each format"
while IFS= read -r line; do
    grep -qxF -- "$line" "$work/expected" || fail "quoted but not printed by the first program: $line"
done <"$work/quoted"

[ $failed -eq 0 ] && echo "the first program builds and prints what the page says"
exit $failed
