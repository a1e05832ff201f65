# tovanctl eth, firewall and net on the colour desk phone: the model network
# driver keeps what they set, the script commands are recorded with their
# exact command lines, and bad records are refused before anything runs.
# network_tool_test.sh BINDIR [EMULATOR...]
. "$(dirname "$0")/lib.sh"
tools_setup "$@"

p=desk-colour
driver() { grep "^$1 " "$work/n/.sim/net-driver"; }

ctl $p n eth 8021x-multicast-processingmode-set 3 add-vlan-tag 0x81000064 7 set-lldp-egress-port 0 9
expect_exactly "eth settings" 0 ""
[ "$(driver eth.dot1x_multicast_mode)" = "eth.dot1x_multicast_mode 3" ] && pass || fail "multicast mode kept"
[ "$(driver eth.vlan_tag)" = "eth.vlan_tag 2164260964 7" ] && pass || fail "VLAN tag kept"
[ "$(driver eth.lldp_port_mask)" = "eth.lldp_port_mask 2" ] && pass || fail "LLDP mask of port 2"

ctl $p n --json eth 8021x-macpc-get 8021x-macpc-clear
expect_exactly "PC MAC, none known" 0 $'{\n  "pc_mac": "00:00:00:00:00:00"\n}'

ctl $p n eth tovan-init enable disable
expect_exactly "eth scripts" 0 ""
[ "$(cat "$work/n/.sim/commands")" = $'/usr/sbin/netinit.sh eth-init\n/usr/sbin/netinit.sh eth-up\n/usr/sbin/netinit.sh eth-down' ] \
    && pass || fail "eth command lines"

ctl $p b net init 1 1 init-ipv4 init-ipv6 1 0 init 0 0
expect_exactly "bring-up" 0 ""
[ "$(cat "$work/b/.sim/commands")" = $'/usr/sbin/netinit.sh ipv4 ipv6\n/usr/sbin/netinit.sh ipv4\n/usr/sbin/netinit.sh  ipv6-init' ] \
    && pass || fail "bring-up command lines"

# Rules by name, given as hex or as a file; both names of a function work.
printf 'dns\0' >"$work/dns.rule"
ctl $p n firewall add-rule 77656200 eth_AddRule_V6 "@$work/dns.rule" set-filter-var 07000000090000000000000000000000 \
    enablefilter 1 0x2 cache-ip 0xC0A80001 list-all-rule eth_PrintARPRequestTable set-ip-port-info 00
expect_exactly "filter" 0 ""
[ "$(driver eth.rule | cut -d' ' -f1-6)" = $'eth.rule 0 119 101 98 0\neth.rule 1 100 110 115 0' ] && pass || fail "rules kept"
[ "$(driver eth.var)" = "eth.var 7 9 0 0" ] && pass || fail "variable kept"
[ "$(driver eth.filter_enable)" = "eth.filter_enable 1 2" ] && pass || fail "filter words kept"
[ "$(driver eth.cached_ip)" = "eth.cached_ip 3232235521" ] && pass || fail "address kept"
[ "$(driver eth.rule_listings) $(driver eth.arp_table_logs) $(driver eth.ip_port_infos)" = \
  "eth.rule_listings 1 eth.arp_table_logs 1 eth.ip_port_infos 1" ] && pass || fail "listing, ARP table, address/port"

ctl $p n firewall remove-rule-byname web remove-rule-byname web
expect "a rule removed once" 1 "firewall_RemoveRuleByname in firewall.cpp\): ERROR: ioctl ETH_IOCTL_REMOVE_RULE_BY_NAME failed! errno=2" \
    "tovanctl: firewall_RemoveRuleByname failed"
[ "$(driver eth.rule | cut -d' ' -f1-6)" = "eth.rule 1 100 110 115 0" ] && pass || fail "the other rule stays"

ctl $p n firewall set-dos-protection 4 1 get-dos-protection 4 get-dos-protection 3
expect_exactly "DoS per mode" 0 $'state 1\nstate 0'
ctl $p n firewall set-dos-protection 5 1
expect "DoS mode range" 1 "^firewall.cpp\[[0-9]+\] firewall_SetDoSProtection\(\): ERROR! dos_mode \(5\) out of range \[0, 4\]$"

# A record longer than its command's, or no hex, is bad usage: nothing runs.
head -c 17 /dev/zero >"$work/long.var"
refused "record too long" $p n "Cmd: more than the record's 16 bytes" firewall set-filter-var "@$work/long.var"
refused "record not hex" $p n "newRule: '7g' is not hex bytes" firewall list-all-rule add-rule 7g
refused "record odd digits" $p n "newRule: '776' is not hex bytes" firewall add-rule 776
refused "record file missing" $p n "newRule: cannot read $work/none" firewall add-rule "@$work/none"

tools_done
