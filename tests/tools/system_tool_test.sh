# tovanctl eeprom, time and logs on the colour desk phone: entries read and
# written through the store, the clock kept by the phone between programs,
# and the commands of each log group.
# system_tool_test.sh BINDIR [EMULATOR...]
. "$(dirname "$0")/lib.sh"
tools_setup "$@"
p=desk-colour

ctl $p e eeprom model eeprom-get-model eeprom-get-hw-ver eeprom-get-gen-ver eeprom-backlight-lvl-a-get
expect_exactly "identity" 0 $'model 14\nvalue RB60\nvalue 3\nvalue 2\nlevel 6'
ctl $p e --json eeprom length 212 get2 212 6
expect_exactly "length and a short read" 1 $'{\n  "length": 17,\n  "error": "EepromGetEntry2 failed, rc=-34"\n}'
ctl $p e eeprom set 14 1 get 14 eeprom-set-tsc-x-vec "1 2 3" eeprom-get-tsc-x-vec
expect_exactly "entries written" 0 $'value 1\nvalue 1 2 3'
grep -qx '14=1' "$work/e/TovanDir/config/configdata" && grep -qx '21=1 2 3' "$work/e/TovanDir/config/configdata" &&
    pass || fail "store file"
ctl $p e eeprom get 400
expect_exactly "missing entry" 1 "" "tovanctl: EepromGetEntry failed, rc=-61"
ctl $p e eeprom set 293 x eeprom-backlight-lvl-a-get
expect "unknown level" 0 '^libtovan \(line [0-9]+ of EepromBacklight_LvlA_Get in drvEEPROM.cpp\): Unknown value for NM_BKLITE_LVL "x"$'
ctl $p e eeprom get2 207 33
expect "size beyond the buffer" 2 "" "size: 33 is out of range"

# The clock: set in one program, read in the next; the save script each time.
# On virtual time, so that the clock read is exactly the one set, however
# long the programs take.
vctl() { local p=$1 s=$2; shift 2; sim --virtual-time --profile "$p" --state "$work/$s" -- "$bin/tovanctl" "$@"; }
vctl $p t time set 2024-06-30T10:00:00Z
expect_exactly "set" 0 ""
vctl $p t --json time get
expect_exactly "get" 0 $'{\n  "time": "2024-06-30T10:00:00Z"\n}'
vctl $p t time set-local 2024-06-30T12:00:00 -300 get
expect_exactly "set local" 0 $'time_SetSystemTimeFromLocalTime: was successfully set\ntime 2024-06-30T17:00:00Z'
[ "$(grep -c '^/usr/bin/time_update.sh save$' "$work/t/.sim/commands")" = 2 ] && pass || fail "saved twice"
vctl $p t time set 2024-06-30T10:61:00
expect "minute out of range" 2 "" "utc: 2024-06-30T10:61:00 is not YYYY-MM-DDTHH:MM:SS"
vctl $p t time set-local 2024-06-30T10:00:00Z 0
expect "local time without zone" 2 "" "local: "
vctl $p t time get
expect_exactly "refused sets changed nothing" 0 "time 2024-06-30T17:00:00Z"

# Log groups: the commands, in order, for a named group and for a mask.
ctl $p l logs clear before-reboot
expect_exactly "before-reboot" 0 ""
[ "$(cat "$work/l/.sim/commands")" = "rm /TovanDir/var/crash/*
rm /TovanDir/var/log/tovan_phone.log.before_reboot
rm /TovanDir/var/log/phone_report.tar.*
rm /TovanDir/var/log/wd_crash.*" ] && pass || fail "before-reboot commands"
ctl $p l logs remove-selected-files 3
[ "$rc" = 0 ] && [ "$(wc -l <"$work/l/.sim/commands")" = 17 ] &&
    [ "$(sed -n 5p "$work/l/.sim/commands")" = "echo 1 > /sys/class/ramlog/ramlog/clear" ] &&
    [ "$(sed -n 6p "$work/l/.sim/commands")" = "/css/css_logs_stop.sh" ] &&
    [ "$(tail -1 "$work/l/.sim/commands")" = "rm /TovanDir/var/log/*" ] && pass || fail "mask 3 commands"
ctl $p l logs clear everything
expect "unknown group" 2 "" "group: everything is not one of"

# Help on each group names its commands.
ctl $p h eeprom --help
expect "eeprom help" 0 'ModelType\(\) -> model'
ctl $p h time --help
expect "time help" 0 'time_SetSystemTimeFromLocalTime\(local, offset\)'
ctl $p h logs --help
expect "logs help" 0 'remove_selected_files\(mask\)'

tools_done
