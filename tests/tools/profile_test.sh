#!/bin/bash
# tovanctl and the start-up example on one shipped profile, through tovan-sim:
# their output and exit statuses, bad usage included.
# Usage: profile_test.sh BINDIR PROFILE [EMULATOR...]
set -u
source "$(dirname "$0")/lib.sh"
profile=$2
tools_setup "$1" "${@:3}"
s=phone

ctl $profile $s caps
case $profile in
    desk-colour) expect "$profile caps" 0 '^Cap_Ethernet +1$' && expect "$profile wifi" 0 '^Cap_WiFi +1$' &&
                 expect "$profile screens" 0 '^Cap_numDisplay +2$' && expect "$profile tdm" 0 '^Cap_TDM +7$' &&
                 expect "$profile usb roles in caps" 0 '^Cap_USB +23$' ;;
    desk-mono) expect "$profile caps" 0 '^Cap_Ethernet +1$' && expect "$profile no wifi" 0 '^Cap_WiFi +0$' &&
               expect "$profile mono" 0 '^Cap_Display +0$' && expect "$profile contrast" 0 '^Cap_Contrast +1$' &&
               expect "$profile corded" 0 '^Cap_HandsetType +0$' ;;
    bm-slave) expect "$profile caps" 0 '^Cap_ButtonModuleSlave +1$' && expect "$profile no switch" 0 '^Cap_Ethernet +0$' ;;
esac
ctl $profile $s --json caps
expect "$profile caps json" 0 '"Cap_numDisplay": [0-9]'

# The start-up example.
run $profile $s "$bin/phone_startup"
expect "$profile demo" 0 '^Start-up done$'
case $profile in
    desk-colour) expect "$profile demo call" 0 '^LED panel during the call: LED 0=3 LED 18=1 \(2 of 70 LEDs lit\)$' &&
                 expect "$profile demo vlan" 0 '^  CPU port PVID 100' ;;
    bm-slave) expect "$profile demo no switch" 0 '^No Ethernet switch on this phone$' ;;
esac
expect "$profile demo idle screen" 0 '^Idle screen drawn on the [0-9]+x[0-9]+ screen$'
# Its status bar is the accent colour 0x3080FF, stored low byte first.
[ "$(od -An -tx1 -N 3 "$work/$s/dev/fb0" | tr -d ' ')" = ff8030 ] && pass || fail "$profile demo status bar"

# LEDs: state kept by the phone between commands; the manager's table
# within one command.
ctl $profile $s led set LED_LA_1 5
expect "$profile led set" 0
ctl $profile $s led get la_1
expect "$profile led get" 0 '^pattern 5$'
ctl $profile $s led panel
expect "$profile led panel" 0 '^ 0 LED_LA_1 +pattern 5$'
ctl $profile $s led pattern 5 LED_LA_2 3 control 5 LED_LA_2 slots LED_LA_2 get 1
expect "$profile led manager" 0 '^slot 5 control 1 pattern 3$'
expect "$profile led manager shows" 0 '^pattern 3$'
ctl $profile $s led set LED_LA_1 8
expect "$profile led bad pattern" 2 '' '^tovanctl: PATTERN: 8 is out of range \[0, 7\]$'
ctl $profile $s led set LED_NOPE 1
expect "$profile led unknown name" 2 '' "^tovanctl: LED: unknown LED name 'LED_NOPE'$"
ctl $profile $s led get 70
expect "$profile led number out of range" 2 '' '^tovanctl: LED: 70 is out of range \[0, 69\]$'
ctl $profile $s led test enter group 0 2
expect "$profile led test mode" 0
if [ $profile = bm-slave ]; then
    ctl $profile $s led get speaker
    expect "$profile led absent" 1 'LED 18 is not supported on this model'
fi

# The model its store names.
ctl $profile $s eeprom model
case $profile in
    desk-colour) expect_exactly "$profile model" 0 "model 14" ;;
    desk-mono) expect_exactly "$profile model" 0 "model 4" ;;
    bm-slave) expect_exactly "$profile model" 0 "model 17" ;;
esac

# The switch: state kept by the model driver between commands.
if [ $profile = bm-slave ]; then
    ctl $profile $s switch get-link-status 0x1
    expect "$profile switch absent" 1 'ERROR: ioctl SWITCH_GET_LINKSTATUS failed! errno=9: Bad file descriptor'
else
    ctl $profile $s switch set-stp-state 0x3 3
    expect "$profile stp set" 0
    ctl $profile $s --json switch get-stp-state 0x2
    expect "$profile stp get" 0 '"stpState": 3'
    ctl $profile $s switch create-vlan 200 0
    expect "$profile vlan" 0
    ctl $profile $s switch set-pvid 200 0x1
    expect "$profile pvid set" 0
    ctl $profile $s switch get-pvid 0x1
    expect "$profile pvid get" 0 '^vlanId 200$'
    ctl $profile $s switch add-mac-addr 00:11:22:33:44:55 0x1 200 0 0
    expect "$profile mac" 0
    ctl $profile $s switch get-stp-state 0x400
    expect "$profile switch rejected" 1 'L2Switch_getStpState\(\): ERROR! portMask \(1024 = 0x0400\) CPU port not allowed\.'
    ctl $profile $s switch get-stp-state 0xZZ
    expect "$profile malformed mask" 2 '' "^tovanctl: portMask: '0xZZ' is not a number$"
    ctl $profile $s switch qos-init 70000
    expect "$profile number too big" 2 '' '^tovanctl: queuNum: 70000 is out of range \[0, 65535\]$'
    ctl $profile $s switch add-mac-addr 00:11:22:33:44 0x1 200 0 0
    expect "$profile malformed mac" 2 '' 'is not a MAC address'
fi

# Screen start-up, backlight and contrast: what reached the attributes.
ctl $profile $s lcd lcd-init
expect "$profile lcd init" 0
attr() { cat "$work/$s$1" 2>/dev/null; }
[ "$(attr /sys/class/graphics/fb0/device/fbowner)" = app ] && pass || fail "$profile fbowner written"
ctl $profile $s backlight gpio-set-lcd-backlight-n 0 3 get-lcd-backlight-n 0 backlight-get-raw-brightness-n 0
expect "$profile backlight level" 0 '^level 3$'
[ "$(attr /sys/class/backlight/dvf9a-bl.0/bl_power)" = 0 ] && pass || fail "$profile backlight switched on"
ctl $profile $s backlight backlight-on-off-n 0 0
expect "$profile backlight off" 0
[ "$(attr /sys/class/backlight/dvf9a-bl.0/bl_power)" = 1 ] && pass || fail "$profile backlight switched off"
ctl $profile $s backlight gpio-set-lcd-backlight-n 2 3
expect "$profile backlight bad index" 1 'invalid bl_index 2'
ctl $profile $s backlight backlight-on-off-n 0 +1
expect "$profile backlight signed sign" 2 '' "is not a number"
case $profile in
    desk-mono) ctl $profile $s lcd lcd-contrast-set 5 lcd-contrast-get
               expect "$profile contrast" 0 '^chevrons 5$'
               [ "$(attr /sys/class/graphics/fb0/device/contrast)" = 32 ] && pass || fail "$profile contrast of chevron 5 (entry 217)" ;;
    desk-colour) ctl $profile $s lcd lcd-contrast-get
                 expect "$profile no contrast" 0 '^chevrons 0$' ;;
esac

# Screens: drawing stays in the screen's memory after tovanctl ends, and a
# screen saves as PNG where the build can write one.
ctl $profile $s fb open-framebuffer-n 0 get-framebuffer-resolution-n 0
expect "$profile fb open" 0 '^xres [0-9]+$'
xres=$(sed -n 's/^xres //p' <<<"$out")
ctl $profile $s fb open-framebuffer-n 0 setcolor-n 0 7 0x123456 pixel-n 0 2 1 7 put-string-n 0 0 8 A 7
expect "$profile fb draw" 0
at=$(( (xres + 2) * 3 ))
[ "$(od -An -tx1 -j $at -N 3 "$work/$s/dev/fb0" | tr -d ' ')" = 563412 ] && pass || fail "$profile fb pixel bytes"
ctl $profile $s fb pixel-n 0 1 1 7
expect "$profile fb closed" 1 'pixel_n in drvFB.cpp\): framebuffer not open'
ctl $profile $s fb setcolor-n 0 256 0
expect "$profile fb colour number" 1 'invalid color_index \(256\)'
ctl $profile $s fb save 0 "$work/screen.png"
if [ "$rc" = 0 ]; then
    [ "$(head -c 8 "$work/screen.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] && pass || fail "$profile fb png"
else
    expect "$profile fb png not in this build" 1 '' 'cannot write PNG images'
fi

# Keypad: injected events come back to the library's own reader, a read
# gives up after its own time-out, and the debounce delay keeps its bounds.
ctl $profile $s keypad inject 1 30 1 inject 1 115 7 inject 1 9 0 read 3 5000
expect_exactly "$profile keypad inject and read" 0 $'key 0x6b 0x01 0x1e\nkey 0x73 0x00 0x07\nkey 0x6b 0xff 0x72'
ctl $profile $s keypad read 1 100
expect_exactly "$profile keypad read times out" 1 '' 'tovanctl: keypad read: 0 of 1 keys within 100 ms'
ctl $profile $s --json keypad inject 1 2 1 read 2 100
expect "$profile keypad read times out with what it got" 1 '"keys": \[' '^$'
ctl $profile $s keypad keypad-set-debounce-delay 100 keypad-get-debounce-delay
expect_exactly "$profile keypad debounce set" 0 'delay 100'
[ "$(attr /sys/class/input/input0/device/debounce_delay)" = 100 ] && pass || fail "$profile debounce attribute"
ctl $profile $s keypad keypad-set-debounce-delay 19
expect "$profile keypad debounce bound" 1 'KeypadSetDebounceDelay in drvKEYPAD.cpp\): wrong settings for key debounce delay \(valid 20 - 100ms\)$'
ctl $profile $s keypad read 0 100
expect "$profile keypad read count" 2 '' 'count: 0 is out of range'

# Power source and USB roles as the profile's attributes give them.
case $profile in
    desk-colour) ctl $profile $s power cap-usb get-power-source
                 expect "$profile usb roles" 0 '^caps 23$' && expect "$profile poe budget" 0 '^budget 2550$' ;;
    desk-mono) ctl $profile $s power cap-usb get-power-source
               expect "$profile no usb roles" 0 '^caps 0$' && expect "$profile local budget" 0 '^budget 1800$' ;;
esac
# The USB host port: a stick plugged on the virtual phone is seen level by
# level; a level still queued when the stick is gone finds no interface
# class. Limits and supply reach the attributes.
if [ $profile = desk-colour ]; then
    port=/devices/platform/soc/300000.usb/usb1/1-1
    ctl $profile $s usb plug stick wait wait unplug stick wait
    expect "$profile usb plug" 0 'failed to open the device of /sys.*/1-1:1.0/bInterfaceClass'
    [ "$(grep -v '^libtovan' <<<"$out")" = "$(printf 'uevents 6\nevent 0 add %s\nevent 0 add %s/1-1:1.0\nuevents 6\nevent 3 other %s/1-1:1.0/host0' $port $port $port)" ] &&
        pass || fail "$profile usb events in order"
    ctl $profile $s usb limit 0 usb-port1-on
    expect "$profile usb on" 0
    [ "$(attr /sys/class/usb/power/limit)$(attr /sys/class/usb/power/enabled)" = 01 ] && pass || fail "$profile usb limit and supply"
    ctl $profile $s usb limit 3
    expect "$profile usb limit of two GPIOs" 1 "between '0' and '2'"
fi
ctl $profile $s usb plug drive
expect "$profile usb plug what" 2 '' "neither stick nor keyboard"

tools_done
