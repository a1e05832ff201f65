#!/bin/bash
# The public ABI of libtovan.so.1 (the types and functions of include/tovan):
#   dump      writes it to BASELINE (scripts/abi-baseline)
#   baseline  compares LIBRARY with BASELINE: added functions pass, anything
#             removed or changed fails
#   removal   shows that the comparison fails when a function is taken away
#             from the library's own ABI, and passes when one is added
# Usage: check_abi.sh MODE ABIDW ABIDIFF BASELINE LIBRARY HEADERS
set -u
mode=$1 abidw=$2 abidiff=$3 baseline=$4 library=$5 headers=$6
for tool in "$abidw" "$abidiff"; do
    command -v "$tool" >/dev/null || { echo "$tool not found (Debian: abigail-tools)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Without paths of this tree, so that any checkout makes the same file.
dump() { "$abidw" --headers-dir "$headers" --drop-private-types --no-corpus-path --no-comp-dir-path \
                  --no-show-locs --out-file "$2" "$1"; }
# compare OLD NEW: 0 when NEW keeps all of OLD.
compare() { "$abidiff" --no-added-syms "$1" "$2"; }

case $mode in
dump)
    dump "$library" "$baseline" ;;
baseline)
    dump "$library" "$work/current.abi" || exit 1
    if ! compare "$baseline" "$work/current.abi" >"$work/report"; then
        cat "$work/report"
        echo "libtovan's public ABI is not compatible with $baseline (above); a change that only adds is"
        echo "recorded with scripts/abi-baseline"
        exit 1
    fi ;;
removal)
    dump "$library" "$work/current.abi" || exit 1
    # The first exported function, its symbol and its declaration taken away.
    name=$(grep -m1 -A1 '<elf-function-symbols>' "$work/current.abi" | sed -n "s/.*<elf-symbol name='\([^']*\)'.*/\1/p")
    awk -v name="$name" '
        index($0, "<elf-symbol name='\''" name "'\''") { next }
        index($0, "elf-symbol-id='\''" name "'\''") { skip = $0 !~ /\/>$/; next }
        skip { if ($0 ~ /<\/function-decl>/) skip = 0; next }
        { print }' "$work/current.abi" >"$work/less.abi"
    failed=0
    if [ -z "$name" ] || ! grep -q "elf-symbol-id='$name'" "$work/current.abi" \
       || grep -q "'$name'" "$work/less.abi"; then
        echo "FAILED: no function to take away ('$name')"; failed=1
    fi
    compare "$work/current.abi" "$work/less.abi" >"$work/report"
    rc=$?
    if [ "$rc" -eq 0 ] || ! grep -q "'function .* $name(" "$work/report"; then
        echo "FAILED: taking $name away passed the check (status $rc):"; cat "$work/report"; failed=1
    fi
    if ! compare "$work/less.abi" "$work/current.abi" >"$work/report"; then
        echo "FAILED: adding $name failed the check:"; cat "$work/report"; failed=1
    fi
    [ "$failed" -eq 0 ] && echo "taking $name away fails the check, adding it passes"
    exit "$failed" ;;
*)
    echo "unknown mode $mode"; exit 2 ;;
esac
