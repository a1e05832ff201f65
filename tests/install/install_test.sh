#!/bin/bash
# The installed library as another project uses it: the example, built outside
# the tree against the installed files with pkg-config and with find_package,
# runs on the installed virtual phone, which finds its sim library and its
# profiles where it is installed.
# Usage: install_test.sh PREFIX   (the installed tree, e.g. STAGE/usr)
set -u
prefix=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
check "the example is installed" "phone_startup.c" "$(basename "$example")"
check "the sim library is installed" "$libdir/tovan/libtovansim.so" "$(ls "$libdir"/tovan/libtovansim.so)"

# pkg-config, with nothing but the installed .pc file to go by.
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_LIBDIR=$libdir/pkgconfig
check "pkg-config version" "1.0.0" "$(pkg-config --modversion tovan)"
libs=($(pkg-config --libs tovan))
check "pkg-config libs" "-L$libdir -ltovan" "-L$(realpath "${libs[0]#-L}") ${libs[*]:1}"
cc -std=c99 -pedantic -Wall -Werror $(pkg-config --cflags tovan) "$example" -o "$work/startup-pc" \
   $(pkg-config --libs tovan) -Wl,-rpath-link,"$libdir" 2>"$work/cc.err"
check "built with pkg-config" "" "$(cat "$work/cc.err")"

# find_package(tovan), from a project of its own.
mkdir "$work/app"
cat >"$work/app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app LANGUAGES C)
find_package(tovan ${WANTED} REQUIRED)
add_executable(startup-cmake ${EXAMPLE})
target_link_libraries(startup-cmake PRIVATE tovan::tovan)
file(GENERATE OUTPUT linked CONTENT "$<TARGET_FILE:tovan::tovan>")
CMAKE
configure() {  # configure VERSION BUILDDIR
    cmake -S "$work/app" -B "$2" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE="$example" -DWANTED="$1" \
          >"$work/cmake.out" 2>&1
}
configure 1.0 "$work/app/build" && cmake --build "$work/app/build" >>"$work/cmake.out" 2>&1
check "built with find_package" "0" "$?"
check "tovan::tovan is the installed library" "$libdir/libtovan.so.1.0.0" "$(cat "$work/app/build/linked")"
configure 2.0 "$work/app/build2"
check "another major version is not found" "1" "$?"

# The installed sim preloads its installed library and serves the program
# the installed libraries.
env=$("$sim" -- env)
check "preloaded sim library" "LD_PRELOAD=$libdir/tovan/libtovansim.so" "$(grep '^LD_PRELOAD=' <<<"$env")"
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
for build in pc cmake; do
    program=$work/startup-$build
    [ "$build" == cmake ] && program=$work/app/build/startup-cmake
    check "the $build-built example on the default phone" "$expected" "$(cd "$work" && "$sim" -- "$program"; echo "exit $?")"
done
# A profile by name comes from the installed profiles.
check "a shipped profile by name" "  Cap_WiFi               0" \
      "$(cd "$work" && "$sim" --profile desk-mono -- "$work/startup-pc" | grep Cap_WiFi)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
