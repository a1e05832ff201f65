#!/bin/bash
# tovanctl ipv6 on the desk phone: parameters by name and number, the routes
# of an interface, the default router and duplicate address detection, and
# the bad usage that runs nothing.
# Usage: ipv6_test.sh BINDIR [EMULATOR...]
source "$(dirname "$0")/lib.sh"
tools_setup "$@"
p=desk-colour

ctl $p a ipv6 get eth0 mtu get lo 13 get eth0 router_solicitations
expect_exactly "get by name and number" 0 $'mtu 1500\nmtu 65536\nrouter_solicitations -1'

ctl $p a ipv6 set eth0 hop_limit 32 set eth0 0 -1 get eth0 hop_limit get eth0 accept_dad
expect_exactly "set and read back" 0 $'hop_limit 32\naccept_dad -1'
[ "$(cat "$work/a/proc/sys/net/ipv6/conf/eth0/hop_limit")" = 32 ] && pass || fail "hop_limit on the phone"

ctl $p a ipv6 set eth0 stable_secret 2001:db8::5 get eth0 19
expect_exactly "stable secret" 0 "stable_secret 2001:db8::5"

ctl $p a --json ipv6 get eth1 mtu
expect "missing interface" 1 '"error": "ipv6_get_sysctl_parm failed"'
grep -q "Failed to read value for /proc/sys/net/ipv6/conf/eth1/mtu, rc=-1, errno=2" <<<"$out" && pass ||
    fail "the library's line"

ctl $p a ipv6 prefixes eth0
expect_exactly "prefixes" 0 $'count 6\nprefix 2001:db8:0:1::/64\nprefix fe80::/64\nprefix ::/0
prefix 2001:db8:0:1:211:22ff:fe33:4455/128\nprefix fe80::211:22ff:fe33:4455/128\nprefix ff00::/8'
ctl $p a --json ipv6 prefixes lo
expect "prefixes as JSON" 0 '"prefixes": \['
grep -q '"::1/128"' <<<"$out" && pass || fail "lo's prefix"

# The virtual phone's route tool prints nothing: no default router.
ctl $p a ipv6 default-router dad fe80::1 eth0 2
expect_exactly "default router and dad" 0 $'count 0\nstatus 0'
grep -qxF "/usr/bin/ndisc6 -q -r 2 fe80::1 eth0 > /dev/null 2>&1" "$work/a/.sim/commands" && pass ||
    fail "dad's command line"
grep -qxF "/sbin/ip -6 route | /bin/grep ^default" "$work/a/.sim/commands" && pass || fail "route command"

ctl $p b ipv6 dad 'fe80::1;reboot' eth0 1
expect "address for the shell" 1 "Invalid IPv6 Address" "ipv6_performDAD failed"
ctl $p b ipv6 dad fe80::1 'eth0;reboot' 1
expect "interface for the shell" 1 "Invalid interface" "ipv6_performDAD failed"
[ ! -e "$work/b/.sim/commands" ] && pass || fail "refused DAD ran nothing"

refused "unknown parameter" $p a "parameter: 'mtux' is no IPv6 parameter" ipv6 set eth0 hop_limit 1 get eth0 mtux
refused "parameter number" $p a "parameter: 20 is out of range [0, 19]" ipv6 get eth0 20
tools_done
