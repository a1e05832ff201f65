#!/bin/bash
# The README's recipe for cross-building an application, run as written:
# every command line of its section but the preset's build, which is this
# build. They run in a directory that has the source tree's include/,
# examples/ and cmake/ and this build as build/armhf, with a home of its own
# that holds a project app/ building the example with find_package(tovan).
# Usage: cross_build_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { failed=1; printf 'FAILED: %s\n' "$1"; }

lines=$(awk '/^## / {p = ($0 == "## Cross-building an application for the phone"); next}
             p && /^    / {print substr($0, 5)}' "$src/README.md" | grep -v '^cmake --preset ')
[ -n "$lines" ] || fail "no command lines in the README's section"
runs=$(grep -c 'tovan-sim -- ' <<<"$lines")
[ "$runs" -ge 2 ] || fail "the section runs the program on the virtual phone $runs times, not twice"

ln -s "$src/include" "$src/examples" "$src/cmake" "$work/"
app=$work/home/app
mkdir -p "$work/build" "$app"
ln -s "$build" "$work/build/armhf"
cp "$src/examples/phone_startup.c" "$app/app.c"
cat >"$app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app C)
find_package(tovan 1 REQUIRED)
add_executable(app app.c)
target_link_libraries(app PRIVATE tovan::tovan)
CMAKE

(cd "$work" && HOME=$work/home bash -e -x -c "$lines") >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 0 ] || fail "the recipe stops with status $rc"
done_lines=$(grep -c '^Start-up done$' "$work/out")
[ "$done_lines" -eq "$runs" ] || fail "the example finished $done_lines times of $runs"
if [ $failed -ne 0 ]; then
    printf -- '--- commands\n%s\n--- stdout\n' "$lines"; cat "$work/out"; echo "--- stderr"; cat "$work/err"
fi
[ $failed -eq 0 ] && echo "the README's cross build runs the example $runs times on the virtual phone"
exit $failed
