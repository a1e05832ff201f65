#!/bin/bash
# The installed library as another project uses it: the README's pkg-config
# and CMake recipes, read from README.md as they stand, build the example
# outside the tree against the installed files, and it runs on the installed
# virtual phone, which finds its sim library and its profiles where it is
# installed. The installed programs start outside the virtual phone too.
# Nothing in the environment points at the tree's libraries: what is
# installed finds them from where it is.
# Usage: install_test.sh PREFIX   (the installed tree: STAGE/usr of the
#                                  unpacked packages, or a --prefix)
set -u
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
prefix=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH LIBRARY_PATH LD_RUN_PATH CMAKE_PREFIX_PATH PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
passed=0 failed=0
check() {  # check WHAT EXPECTED ACTUAL
    if [ "$2" == "$3" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3"
    fi
}

libdir=$(dirname "$(find "$prefix" -path '*/pkgconfig/tovan.pc' | head -n1)")
libdir=${libdir%/pkgconfig}
example=$(find "$prefix/share/doc" -name phone_startup.c | head -n1)
sim=$prefix/bin/tovan-sim
ctl=$prefix/bin/tovanctl
check "the example is installed" "phone_startup.c" "$(basename "$example")"
check "the sim library is installed" "$libdir/tovan/libtovansim.so" "$(ls "$libdir"/tovan/libtovansim.so)"
check "the manual pages are installed" "tovan-sim.1 tovanctl.1" \
      "$(cd "$prefix/share/man/man1" && ls | sed 's/\.gz$//' | xargs)"

# The recipes, as the README gives them: the indented lines of its section.
section=$(awk '/^## /{on = ($0 == "## Using the library in your own build")} on' "$readme")
pc_recipe=$(sed -n 's/^    \(.*pkg-config --cflags --libs tovan.*\)/\1/p' <<<"$section")
cmake_recipe=$(sed -n 's/^    \(\(find_package\|target_link_libraries\)(.*\)/\1/p' <<<"$section")
run_recipe=$(grep -o '`tovan-sim -- [^`]*`' <<<"$section" | tr -d '`')
check "the README's recipes" "1 2 1" \
      "$(for r in "$pc_recipe" "$cmake_recipe" "$run_recipe"; do grep -c . <<<"$r"; done | xargs)"
# They build and run the example as ./app.
cp "$example" "$work/app.c"

# pkg-config, with the installed .pc file named as the README says.
export PKG_CONFIG_PATH=$libdir/pkgconfig
check "pkg-config version" "1.0.0" "$(pkg-config --modversion tovan)"
libs=($(pkg-config --libs tovan))
check "pkg-config libs" "-L$libdir -ltovan" "-L$(realpath "${libs[0]#-L}") ${libs[*]:1}"
mkdir "$work/pc"
# A sanitized build's library brings the sanitizer runtime, of whose
# references to tmpnam and the like the linker warns; nothing else may show.
(cd "$work/pc" && cp ../app.c . && eval "$pc_recipe") 2>&1 |
    grep -v 'libasan\.so\.[0-9]*: warning: the use of `[a-z_]*'"'"' is dangerous' >"$work/cc.err"
status=${PIPESTATUS[0]}
check "built with the README's pkg-config line" "exit 0" "$(cat "$work/cc.err"; echo "exit $status")"
check "the public headers compile as strict C99" "" \
      "$(cc -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only $(pkg-config --cflags tovan) "$example" 2>&1)"

# find_package(tovan), from a project of its own.
app_project() {  # app_project DIR LINES: a project that builds ./app with the LINES
    mkdir -p "$1"
    cat >"$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(app LANGUAGES C)
add_executable(app ${work}/app.c)
$2
file(GENERATE OUTPUT linked CONTENT "\$<TARGET_FILE:tovan::tovan>")
CMAKE
    cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.out" 2>&1
}
app_project "$work/cmake" "$cmake_recipe" && cmake --build "$work/cmake/build" >>"$work/cmake.out" 2>&1
status=$?
check "built with the README's find_package lines" "exit 0" \
      "$([ $status == 0 ] || cat "$work/cmake.out"; echo "exit $status")"
check "tovan::tovan is the installed library" "$libdir/libtovan.so.1.0.0" "$(cat "$work/cmake/build/linked")"
app_project "$work/cmake2" "$(sed 's/find_package(tovan [0-9][0-9.]*/find_package(tovan 2.0/' <<<"$cmake_recipe")"
check "another major version is not found" "1" "$?"

# The installed sim preloads its installed library (a sanitized one puts the
# sanitizer runtime ahead of it) and serves the program the installed libraries.
env=$("$sim" -- env)
check "preloaded sim library" "LD_PRELOAD=$libdir/tovan/libtovansim.so" \
      "$(grep '^LD_PRELOAD=' <<<"$env" | sed 's|^LD_PRELOAD=[^:]*/libasan\.so:|LD_PRELOAD=|')"
check "library directory" "LD_LIBRARY_PATH=$libdir" "$(grep '^LD_LIBRARY_PATH=' <<<"$env" | cut -d: -f1)"

expected="Capabilities
  Cap_Ethernet           1
  Cap_WiFi               1
  Cap_Bluetooth          1
  Cap_Display            1
  Cap_numDisplay         2
  Cap_ButtonModule       1
  Cap_USBHost            1
  Cap_Audio              1
Switch bring-up
  port 0x001: link status 1
  port 0x002: link status 1
  port 0x400: link status 1
  CPU port PVID 100 (voice VLAN 100)
LED panel at start-up: all off (0 of 70 LEDs lit)
Incoming call
LED panel during the call: LED 0=3 LED 18=1 (2 of 70 LEDs lit)
Call answered and ended
LED panel after the alert: LED 0=3 (1 of 70 LEDs lit)
LED panel after the call: all off (0 of 70 LEDs lit)
Idle screen drawn on the 800x480 screen
Start-up done
exit 0"
# The README's run line, with the installed programs on the PATH.
for build in pc cmake/build; do
    check "the $build-built example on the default phone, as the README runs it" "$expected" \
          "$(cd "$work/$build" && PATH=$prefix/bin:$PATH && eval "$run_recipe"; echo "exit $?")"
done
# A profile by name comes from the installed profiles.
check "a shipped profile by name" "  Cap_WiFi               0" \
      "$(cd "$work" && "$sim" --profile desk-mono -- "$work/pc/app" | grep Cap_WiFi)"

# The front panel's page is installed where tovan-sim finds it.
check "the panel's page" "index.html panel.css panel.js" "$(ls "$prefix/share/tovan/panel" | tr '\n' ' ' | sed 's/ $//')"

# Outside the virtual phone the installed programs start: the loader finds
# every library of ours in the installed tree (libtovan's platform libraries
# through libtovan's own run path).
found() {  # found FILE: each library of ours that FILE loads, and its directory
    ldd "$1" | while read -r name arrow path _; do
        case $name in
        libtovan.so.1 | librivevive_vovid.so.1 | libconfigdata.so.1 | libtovansim.so)
            if [ -e "$path" ]; then path=$(realpath "$(dirname "$path")"); else path="not found"; fi
            echo "$name $path" ;;
        esac
    done | sort
}
lib=$(realpath "$libdir")
# tovanctl opens libtovan itself, only for a command, from beside its
# platform libraries.
check "the libraries tovanctl links" \
      "libconfigdata.so.1 $lib"$'\n'"librivevive_vovid.so.1 $lib" "$(found "$ctl")"
check "the libraries tovan-sim loads" \
      "libconfigdata.so.1 $lib"$'\n'"librivevive_vovid.so.1 $lib"$'\n'"libtovansim.so $lib/tovan" "$(found "$sim")"
help=$(cd "$work" && "$ctl" --help 2>&1)
status=$?
check "tovanctl --help outside the virtual phone" "usage, exit 0" \
      "$(grep -q '^Usage: .*tovanctl' <<<"$help" && echo -n usage || echo "$help"; echo ", exit $status")"
# Outside a phone a command says where to run it, and loads nothing.
caps=$(cd "$work" && "$ctl" caps 2>&1)
status=$?
check "tovanctl caps outside the virtual phone" \
      "tovanctl: this is no phone (it has no device tree) and no virtual phone; to run it on the virtual phone: tovan-sim -- tovanctl caps, exit 1" \
      "$caps, exit $status"
# On the installed virtual phone it loads the installed library.
loaded=$(cd "$work" && LD_DEBUG=files "$sim" -- "$ctl" caps 2>&1 >/dev/null |
         sed -n 's/.*calling init: \(.*libtovan\.so\.1\)$/\1/p' | sort -u)
check "tovanctl on the virtual phone loads the installed libtovan" "$(realpath "$lib/libtovan.so.1")" \
      "$([ -n "$loaded" ] && realpath "$loaded")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
