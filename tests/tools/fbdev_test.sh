#!/bin/bash
# The screens of a profile as fbdev devices: a program of ours that uses the
# requests as a toolkit does gets the fixed-mode panel's answers, natively and
# under the emulator; what it draws through the mapping is the device's memory
# and tovanctl's saved PNG; the blank level it sets is what tovanctl, another
# process, shows. Debian's fbset (a host program: natively only) prints the
# profile's screens and is refused another mode.
# Usage: fbdev_test.sh BINDIR PROFILE FBDEV_PROBE [EMULATOR...]
set -u
. "$(dirname "$0")/lib.sh"
profile=$2 probe=$3
tools_setup "$1" "${@:4}"

case $profile in
desk-colour) screens=("0 800 480" "1 240 320") ;;
desk-mono) screens=("0 240 320") ;;
bm-slave) screens=("0 160 320") ;;
*) echo "no screens known for profile $profile"; exit 1 ;;
esac

# The probe's table of requests and answers on a 24-bit XRES x YRES screen.
table() {
    local xres=$1 yres=$2 mode
    mode="$1x$2 virtual $1x$2 offset 0,0 bpp 24 gray 0 rgb 16/8,8/8,0/8"
    cat <<EOF
FBIOGET_FSCREENINFO 0
  id "dvf9a-fb" smem_start 0 smem_len $((xres * yres * 3)) type 0 type_aux 0 visual 2
  panstep 0,0 ywrapstep 0 line_length $((xres * 3)) mmio 0,0 accel 0 capabilities 0
FBIOGET_VSCREENINFO 0
  mode $mode activate 0
FBIOPUT_VSCREENINFO same activate 0 0
  answered $mode activate 0
  pixclock 0
FBIOPUT_VSCREENINFO same activate 128 0
  answered $mode activate 128
  pixclock 0
FBIOPUT_VSCREENINFO same activate 2 0
  answered $mode activate 2
  pixclock 0
FBIOPUT_VSCREENINFO double-buffer -1 EINVAL
  record kept
FBIOPUT_VSCREENINFO 16bpp -1 EINVAL
  record kept
FBIOPUT_VSCREENINFO wider -1 EINVAL
  record kept
FBIOGET_VSCREENINFO again 0 mode unchanged
mmap smem_len 0
FBIOPAN_DISPLAY 0,0 0
FBIOPAN_DISPLAY 0,1 -1 EINVAL
FBIOGETCMAP 0+16 -1 EINVAL
FBIOPUTCMAP 0+16 -1 EINVAL
FBIOBLANK powerdown 0
FBIOBLANK 5 -1 EINVAL
FBIOBLANK normal 0
FBIO_WAITFORVSYNC -1 ENOTTY
EOF
}

# png_pixel FILE X Y: the RRGGBB of a pixel of an 8-bit RGB PNG.
png_pixel() { python3 "$(dirname "$0")/png_pixel.py" "$@"; }

for screen in "${screens[@]}"; do
    read -r index xres yres <<<"$screen"
    s=fb$index device=/dev/fb$index
    memory=$work/$s$device
    # A pixel near the far corner, reached only at line_length stride.
    x=$((xres - 3)) y=$((yres - 2))
    run $profile $s "$probe" $device $x $y c0ffee
    expect_exactly "$profile $device requests" 0 "$(table $xres $yres)"
    # The drawn pixel, low byte first, and nothing else: the refused modes
    # left the memory as it was, of its size.
    at=$((y * xres * 3 + x * 3))
    [ "$(od -An -tx1 -j $at -N 3 "$memory" | tr -d ' ')" = eeffc0 ] && pass || fail "$profile $device pixel bytes"
    [ "$(tr -d '\0' <"$memory" | wc -c)" = 3 ] && pass || fail "$profile $device only the pixel drawn"
    [ "$(stat -c %s "$memory")" = $((xres * yres * 3)) ] && pass || fail "$profile $device memory size"
    # The blank level the probe left, seen from another process.
    ctl $profile $s fb info $index
    expect_exactly "$profile $device info" 0 "id dvf9a-fb
xres $xres
yres $yres
bits_per_pixel 24
line_length $((xres * 3))
smem_len $((xres * yres * 3))
type packed-pixels
visual truecolor
blank normal"
    ctl $profile $s fb save $index "$work/$s.png"
    if [ "$rc" = 0 ]; then
        [ "$(png_pixel "$work/$s.png" $x $y)" = c0ffee ] && pass || fail "$profile $device saved pixel"
        [ "$(png_pixel "$work/$s.png" $((x - 1)) $y)" = 000000 ] && pass || fail "$profile $device saved neighbour"
    else
        expect "$profile $device png not in this build" 1 '' 'cannot write PNG images'
    fi

    [ ${#emulator[@]} -eq 0 ] || continue
    run $profile $s fbset -fb $device -i
    expect_exactly "$profile fbset $device" 0 "
mode \"${xres}x$yres\"
    geometry $xres $yres $xres $yres 24
    timings 0 0 0 0 0 0 0
    rgba 8/16,8/8,8/0,0/0
endmode

Frame buffer device information:
    Name        : dvf9a-fb
    Address     : 0
    Size        : $((xres * yres * 3))
    Type        : PACKED PIXELS
    Visual      : TRUECOLOR
    XPanStep    : 0
    YPanStep    : 0
    YWrapStep   : 0
    LineLength  : $((xres * 3))
    Accelerator : No"
    run $profile $s fbset -fb $device -g $xres $yres $xres $yres 24
    expect_exactly "$profile fbset $device the same mode" 0 ""
    run $profile $s fbset -fb $device -g $xres $yres $xres $((yres * 2)) 24
    expect_exactly "$profile fbset $device another mode" 1 "" "ioctl FBIOPUT_VSCREENINFO: Invalid argument"
    [ "$(tr -d '\0' <"$memory" | wc -c)" = 3 ] && pass || fail "$profile $device memory after fbset"
done

# A screen the profile does not have.
if [ ${#screens[@]} = 1 ]; then
    ctl $profile fb0 fb info 1
    expect_exactly "$profile no /dev/fb1" 1 "" "tovanctl: cannot open /dev/fb1: No such file or directory"
fi

tools_done
