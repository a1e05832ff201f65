// The model network driver: the switch commands applied to a SwitchState.
#include "tovansim/net_driver.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>
#include <type_traits>

#include "files.h"
#include "models/model_state.h"
#include "models/registry.h"
#include "real.h"
#include "tovan_net_uapi.h"

namespace tovansim {

namespace {

// Bits 0, 1 and 10, one for each of the three ports. ports_of refuses a mask with a bit outside
// this value.
constexpr uint32_t kAllPorts = 0x403;
// Limits new entries only: replacing an entry already in a full table still works.
constexpr size_t kMacTableSize = 1024;
// Applies to each list by itself, so 64 rate limits leave the 64 places for packet drops
// untouched. Both packet forward commands fill one list and share its 64 places.
constexpr size_t kRuleTableSize = 64;

// Thrown from anywhere below apply and caught in serve, which returns -1 with this errno value.
struct Refusal {
    int error;
};

// Every port index of a port set, or a refusal for any other mask.
std::vector<size_t> ports_of(uint32_t mask, bool allow_empty = false)
{
    // 0x401 passes, while 0x404 has bit 2 outside 0x403 and gives EINVAL. An empty set is refused
    // too unless the caller allows it, as the VLAN commands do for untagged members.
    if ((mask & ~kAllPorts) != 0 || (mask == 0 && !allow_empty)) throw Refusal{EINVAL};
    std::vector<size_t> out;
    // The index counts through kPortMasks and s.ports alike, so both must keep the same port
    // order.
    for (size_t i = 0; i < 3; ++i)
        if (mask & kPortMasks[i]) out.push_back(i);
    return out;
}

// The mask must equal one entry of kPortMasks, not just overlap it. Commands that answer with a
// single port's value use this, because a set of ports has no single value to return.
size_t one_port(uint32_t mask)
{
    for (size_t i = 0; i < 3; ++i)
        if (mask == kPortMasks[i]) return i;
    throw Refusal{EINVAL};
}

// The maximum itself is allowed. Handing the value back lets a caller check it in place, even
// inside an array index. Ranges that start at 1 are tested by hand in apply, since this has no
// lower bound.
uint32_t bounded(uint32_t value, uint32_t max)
{
    if (value > max) throw Refusal{EINVAL};
    return value;
}

// VLAN ids have 12 bits. Both ends, 0 and 4095, are accepted here.
uint16_t vlan_id(uint32_t id)
{
    if (id > 4095) throw Refusal{EINVAL};
    return static_cast<uint16_t>(id);
}

// The caller's record, copied in and, for the commands that answer, back out.
template <class Record>
struct Io {
    // The command works on its own copy of the record, so the caller's memory needs no particular
    // alignment. Null is refused; any other pointer must lead to sizeof(Record) bytes.
    explicit Io(void *arg) : arg_(arg)
    {
        if (arg_ == nullptr) throw Refusal{EFAULT};
        memcpy(&r, arg_, sizeof r);
    }
    // Writes the whole record back, so fields the command did not set return with the values the
    // caller passed in. It has to come after the answer fields are filled.
    void answer() { memcpy(arg_, &r, sizeof r); }
    Record r;

private:
    void *arg_;
};

// Settings back to their defaults; what the hardware reports stays.
void reset_settings(SwitchState &s)
{
    // Starts from the defaults and copies over what must survive. A field not named below is
    // reset, counters and tables included, so a new field that reports hardware needs its own line
    // here.
    SwitchState fresh;
    for (size_t i = 0; i < s.ports.size(); ++i) {
        fresh.ports[i].link_status = s.ports[i].link_status;
        fresh.ports[i].link_mode_ext = s.ports[i].link_mode_ext;
        fresh.ports[i].gigabit = s.ports[i].gigabit;
    }
    fresh.features = s.features;
    // Moving out of s is fine because the next line overwrites all of it.
    fresh.eth = std::move(s.eth);  // the host interface is not the switch's
    s = std::move(fresh);
}

// Adds ports to a VLAN, creating it if it is absent. An untagged port becomes a member even when
// `members` leaves it out. Ports named in `members` take their new tagging, and the others keep
// theirs: with untagged 0x402 before, members 0x3 and untagged 0x1 give (0x402 & ~0x3) | 0x1 =
// 0x401, so port 1 turns tagged and bit 10 stays.
void add_vlan(SwitchState &s, uint16_t id, uint32_t learning_mode, uint32_t members,
              uint32_t untagged)
{
    Vlan &v = s.vlans[id];
    v.learning_mode = learning_mode;
    v.members |= members | untagged;
    v.untagged = (v.untagged & ~members) | untagged;
}

// Only adds at the end. A caller whose rules have a key must look for an old rule first, or a
// replacement would take a second place or fail on a full list.
template <class T>
void append_rule(std::vector<T> &rules, const T &rule)
{
    if (rules.size() >= kRuleTableSize) throw Refusal{ENOSPC};
    rules.push_back(rule);
}

// A name that ends within its field, zero-filled after its NUL.
std::array<uint8_t, 255> name_in(const uint8_t *field)
{
    // Starts all zero, and only the bytes before the NUL are copied in. Whatever the caller left
    // after the NUL therefore cannot make two equal names compare as different arrays.
    std::array<uint8_t, 255> name{};
    // Looks through 255 bytes if no NUL comes earlier, so the field must be at least that long.
    const void *end = memchr(field, 0, name.size());
    size_t n = end == nullptr ? name.size() : static_cast<size_t>(static_cast<const uint8_t *>(end) - field);
    // Empty names and names with no NUL in the field are refused, which makes 254 bytes the
    // longest name.
    if (n == 0 || n == name.size()) throw Refusal{EINVAL};
    memcpy(name.data(), field, n);
    return name;
}

// The name alone is the key: an IPv6 rule replaces an IPv4 rule of the same name, in the same
// place in the list. Only the name and the family flag are kept from the record.
void add_rule(EthState &e, const uint8_t *record, uint32_t ipv6)
{
    FilterRule rule{ipv6, name_in(record)};
    for (FilterRule &old : e.rules) {
        if (old.name == rule.name) {
            old = rule;
            return;
        }
    }
    append_rule(e.rules, rule);
}

// The Ethernet interface and packet-filter commands; false for another code.
bool apply_eth(EthState &e, uint32_t code, void *arg)
{
    using namespace tovan::net;
    // Each case returns true once it has dealt with the code. A refused request leaves by
    // exception, so false means only that the code belongs to someone else.
    switch (code) {
    case ETH_IOCTL_8021X_MULTICAST_PROCESSINGMODE_SET.code:
        e.dot1x_multicast_mode = Io<WordRecord>(arg).r.value;
        return true;
    case ETH_IOCTL_8021X_MACPC_GET.code: {
        Io<BufferRecord> io(arg);
        // The record carries a second pointer, which needs its own null check. The address goes
        // straight into that buffer, so the record is not written back.
        if (io.r.buffer == nullptr) throw Refusal{EFAULT};
        memcpy(io.r.buffer, e.pc_mac.data(), e.pc_mac.size());
        return true;
    }
    case ETH_IOCTL_8021X_MACPC_CLEAR.code:
        e.pc_mac = {};
        return true;
    case ETH_IOCTL_VLAN_TAG.code: {
        Io<WordPairRecord> io(arg);
        e.vlan_tag = {io.r.first, io.r.second};
        return true;
    }
    case ETH_IOCTL_SET_LLDP_PORT_MASK.code: {
        Io<WordRecord> io(arg);
        // Only bits 0 and 1 are allowed here, so 0x400 is refused although kAllPorts contains it.
        // Zero is accepted.
        if ((io.r.value & ~uint32_t{0x003}) != 0) throw Refusal{EINVAL};
        e.lldp_port_mask = io.r.value;
        return true;
    }
    case ETH_IOCTL_ENABLE_TOVAN_FILTER.code: {
        Io<WordPairRecord> io(arg);
        e.filter_enable = {io.r.first, io.r.second};
        return true;
    }
    case ETH_IOCTL_CACHE_IP.code:
        e.cached_ip = Io<WordRecord>(arg).r.value;
        return true;
    case ETH_IOCTL_ADD_RULE.code:
        // The temporary Io lives until the end of the whole statement, so the bytes stay valid
        // while add_rule reads them.
        add_rule(e, Io<FilterRuleRecord>(arg).r.bytes, 0);
        return true;
    case ETH_IOCTL_ADD_RULE_V6.code:
        add_rule(e, Io<FilterRuleV6Record>(arg).r.bytes, 1);
        return true;
    case ETH_IOCTL_REMOVE_RULE_BY_NAME.code: {
        Io<RuleNameRecord> io(arg);
        // Goes through the same zero filling as when the rule was added, which is what lets whole
        // arrays be compared below.
        auto name = name_in(reinterpret_cast<const uint8_t *>(io.r.name));
        if (std::erase_if(e.rules, [&](const FilterRule &r) { return r.name == name; }) == 0)
            throw Refusal{ENOENT};
        return true;
    }
    case ETH_IOCTL_REMOVE_ALL_RULE.code:
        e.rules.clear();
        return true;
    case ETH_IOCTL_LIST_ALL_RULE.code:
        // Nothing is returned to the caller; the state just counts that a listing was asked for.
        ++e.rule_listings;
        return true;
    case ETH_IOCTL_LOG_ARPREQUEST_TABLE.code:
        ++e.arp_table_logs;
        return true;
    case ETH_IOCTL_SET_VAR.code: {
        Io<FilterVarRecord> io(arg);
        uint32_t words[4];
        // The record starts with four words: the variable's number, then its three values.
        memcpy(words, io.r.bytes, sizeof words);
        FilterVar var{words[0], {words[1], words[2], words[3]}};
        // The number is the key, so setting a variable again replaces its values and works even
        // when the list is full.
        for (FilterVar &old : e.vars) {
            if (old.number == var.number) {
                old = var;
                return true;
            }
        }
        append_rule(e.vars, var);
        return true;
    }
    case ETH_IOCTL_ADD_IP_PORT.code:
        // Built only for the null check; the contents are dropped and just the count is kept. The
        // braces matter, since with parentheses this statement would declare a variable named arg.
        Io<FilterIpPortRecord>{arg};
        ++e.ip_port_infos;
        return true;
    case ETH_IOCTL_SET_DOS_PROTECTION.code: {
        Io<WordPairRecord> io(arg);
        // Entries 0 to 4, each switched to 0 or 1. The switch has a separate table of its own,
        // with entries 0 to 5.
        e.dos[bounded(io.r.first, 4)] = bounded(io.r.second, 1);
        return true;
    }
    case ETH_IOCTL_GET_DOS_PROTECTION.code: {
        Io<WordPairRecord> io(arg);
        io.r.second = e.dos[bounded(io.r.first, 4)];
        io.answer();
        return true;
    }
    }
    return false;
}

// Applies one request; throws a Refusal for what a driver would refuse.
void apply(SwitchState &s, uint32_t code, void *arg)
{
    using namespace tovan::net;
    // The Ethernet codes get the first look, and only a code they do not know reaches the switch
    // commands. Below, a refusal may come after part of s was changed; serve allows for that by
    // passing in a copy.
    if (apply_eth(s.eth, code, arg)) return;
    switch (code) {
    case SWITCH_EARLY_INIT.code: {
        Io<WordRecord> io(arg);
        s.mdix_status = bounded(io.r.value, 1);
        ++s.early_inits;
        return;
    }
    case SWITCH_RESETSETTINGS.code:
        reset_settings(s);
        return;
    case SWITCH_GET_LINKSTATUS.code: {
        Io<PortValueRecord> io(arg);
        io.r.value = s.ports[one_port(io.r.port_mask)].link_status;
        io.answer();
        return;
    }
    case SWITCH_SET_LINKSTATUS.code: {
        Io<PortValueRecord> io(arg);
        uint32_t status = io.r.value;
        // Only 1 and 2 are valid; zero is refused, which bounded could not do.
        if (status < 1 || status > 2) throw Refusal{EINVAL};
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].link_status = status;
        return;
    }
    case SWITCH_SET_AUTOMDIXPORT.code: {
        Io<PortValueRecord> io(arg);
        uint32_t mode = bounded(io.r.value, 1);
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].mdix_mode = mode;
        return;
    }
    case SWITCH_GET_AUTOMDIXPORT.code: {
        Io<PortValueRecord> io(arg);
        io.r.value = s.ports[one_port(io.r.port_mask)].mdix_mode;
        io.answer();
        return;
    }
    case SWITCH_SET_LINKMODE.code: {
        Io<PortValueRecord> io(arg);
        // Link modes run from 0 to 6.
        uint32_t mode = bounded(io.r.value, 6);
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].link_mode = mode;
        return;
    }
    case SWITCH_GET_LINKMODE.code: {
        Io<LinkModeRecord> io(arg);
        const SwitchPort &port = s.ports[one_port(io.r.port_mask)];
        io.r.mode = port.link_mode;
        // No command sets this field, and reset_settings keeps it. It changes only through
        // NetDriver::update or the state file.
        io.r.mode_ext = port.link_mode_ext;
        io.answer();
        return;
    }
    case SWITCH_ADD_MACADDR.code: {
        Io<MacAddrRecord> io(arg);
        MacEntry e;
        memcpy(e.mac.data(), io.r.mac_addr, e.mac.size());
        // Called only for its check: an entry belongs to exactly one port. The mask itself is
        // stored, not the index.
        one_port(io.r.port_mask);
        e.ports = io.r.port_mask;
        e.vlan_id = vlan_id(io.r.vlan_id);
        e.flag = bounded(io.r.entry, 1);
        e.mode = bounded(io.r.mode, 1);
        // An address is identified by MAC and VLAN together. Adding it again with another port
        // moves the entry instead of making a second one, while the same MAC in another VLAN is a
        // separate entry.
        for (MacEntry &old : s.mac_table) {
            if (old.mac == e.mac && old.vlan_id == e.vlan_id) {
                old = e;
                return;
            }
        }
        if (s.mac_table.size() >= kMacTableSize) throw Refusal{ENOSPC};
        s.mac_table.push_back(e);
        return;
    }
    case SWITCH_DEL_MACADDR.code: {
        Io<MacAddrRecord> io(arg);
        std::array<uint8_t, 6> mac;
        memcpy(mac.data(), io.r.mac_addr, mac.size());
        uint32_t ports = io.r.port_mask;
        // The result is unused; the call refuses an empty mask or unknown bits.
        ports_of(ports);
        bounded(io.r.entry, 2);
        // 0xFFFF stands for every VLAN, so it has to skip the range check, which would refuse it.
        bool any_vlan = io.r.vlan_id == 0xFFFF;
        if (!any_vlan) vlan_id(io.r.vlan_id);
        size_t before = s.mac_table.size();
        // An overlap of ports is enough: mask 0x3 removes matching entries on bit 0 as well as on
        // bit 1.
        std::erase_if(s.mac_table, [&](const MacEntry &e) {
            return e.mac == mac && (any_vlan || e.vlan_id == io.r.vlan_id) && (e.ports & ports);
        });
        // An unchanged size means that nothing matched.
        if (s.mac_table.size() == before) throw Refusal{ENOENT};
        return;
    }
    case SWITCH_SET_AGETIMER.code: {
        Io<HalfRecord> io(arg);
        s.age_seconds = io.r.value;
        return;
    }
    case SWITCH_GET_AGETIMER.code: {
        Io<HalfRecord> io(arg);
        io.r.value = s.age_seconds;
        io.answer();
        return;
    }
    case SWITCH_QOS_INIT.code: {
        Io<HalfRecord> io(arg);
        // This is a count of queues, so it runs from 1 to 8, unlike the queue numbers 0 to 7 used
        // in the priority mapping.
        if (io.r.value < 1 || io.r.value > 8) throw Refusal{EINVAL};
        s.queues = io.r.value;
        return;
    }
    case SWITCH_SET_PORTPRIORITY.code: {
        Io<PortPriorityRecord> io(arg);
        uint16_t priority = static_cast<uint16_t>(bounded(io.r.priority, 7));
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].priority = priority;
        return;
    }
    case SWITCH_GET_PORTPRIORITY.code: {
        Io<PortPriorityRecord> io(arg);
        io.r.priority = s.ports[one_port(io.r.port_mask)].priority;
        io.answer();
        return;
    }
    case SWITCH_GET_PRIORITY_REMAPPING.code: {
        Io<HalfWordRecord> io(arg);
        // In this record `half` is the index and `word` the value. The PVID commands use the same
        // record with the VLAN id in `half` and the port mask in `word`.
        io.r.word = s.remap[bounded(io.r.half, 7)];
        io.answer();
        return;
    }
    case SWITCH_SET_PRIORITY_REMAPPING.code: {
        Io<HalfWordRecord> io(arg);
        s.remap[bounded(io.r.half, 7)] = bounded(io.r.word, 7);
        return;
    }
    case SWITCH_SET_REMAPTODEFAULTS.code:
        // Taken from a fresh state, so the default table is written down in one place only.
        s.remap = SwitchState{}.remap;
        return;
    case SWITCH_SET_MAPPINGPRIORITYTOQUEUE.code: {
        Io<PriorityQueueRecord> io(arg);
        s.queue_of[bounded(io.r.priority, 7)] = static_cast<uint16_t>(bounded(io.r.queue, 7));
        return;
    }
    case SWITCH_GET_MAPPINGPRIORITYTOQUEUE.code: {
        Io<PriorityQueueRecord> io(arg);
        io.r.queue = s.queue_of[bounded(io.r.priority, 7)];
        io.answer();
        return;
    }
    case SWITCH_SET_FLOWCONTROLMODE.code: {
        Io<PortValueRecord> io(arg);
        uint32_t mode = bounded(io.r.value, 1);
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].flow_control = mode;
        return;
    }
    case SWITCH_GET_FLOWCONTROLMODE.code: {
        Io<PortValueRecord> io(arg);
        io.r.value = s.ports[one_port(io.r.port_mask)].flow_control;
        io.answer();
        return;
    }
    case SWITCH_RATE_LIMIT.code: {
        Io<WordTripleRecord> io(arg);
        RateLimit limit{io.r.first, io.r.second, io.r.third};
        ports_of(limit.port_mask);
        // Both masks must be equal, not overlapping: a limit for ports 0x3 and one for port 0x1
        // stand side by side. For an equal pair only the limit changes, and no new place is used.
        for (RateLimit &old : s.rate_limits) {
            if (old.packet_mask == limit.packet_mask && old.port_mask == limit.port_mask) {
                old.limit = limit.limit;
                return;
            }
        }
        append_rule(s.rate_limits, limit);
        return;
    }
    case SWITCH_SET_PORTMIRROR.code: {
        Io<WordTripleRecord> io(arg);
        // These two calls only check that source and destination are single ports. The masks are
        // what gets stored.
        one_port(io.r.first);
        one_port(io.r.second);
        if (io.r.first == io.r.second) throw Refusal{EINVAL};
        s.mirror_src = io.r.first;
        s.mirror_dst = io.r.second;
        s.mirror_stat = bounded(io.r.third, 1);
        return;
    }
    case SWITCH_GET_PORTMIRROR.code: {
        Io<WordTripleRecord> io(arg);
        io.r = {s.mirror_src, s.mirror_dst, s.mirror_stat};
        io.answer();
        return;
    }
    // Empties the forward and drop lists and the default rules but keeps the 802.1X settings,
    // which SWITCH_DELETE_ALLRULES clears as well. Rate limits and the rule modes stay in both
    // cases.
    case SWITCH_RULES_INIT.code:
        s.bpdu_forwards.clear();
        s.packet_forwards.clear();
        s.packet_drops.clear();
        s.default_rules = 0;
        ++s.rules_inits;
        return;
    case SWITCH_ADD_DEFAULTRULES.code:
        s.default_rules = 1;
        return;
    case SWITCH_ADD_DOT1XRULES.code: {
        Io<WordPairRecord> io(arg);
        s.dot1x = bounded(io.r.first, 2);
        s.dot1x_stat = bounded(io.r.second, 2);
        return;
    }
    case SWITCH_SHOW_ALLRULES.code:
        ++s.rule_listings;
        return;
    case SWITCH_DELETE_ALLRULES.code:
        s.bpdu_forwards.clear();
        s.packet_forwards.clear();
        s.packet_drops.clear();
        s.default_rules = 0;
        s.dot1x = 0;
        s.dot1x_stat = 0;
        return;
    case SWITCH_SET_RULES.code: {
        Io<WordRecord> io(arg);
        s.rule_mode = bounded(io.r.value, 1);
        return;
    }
    case SWITCH_SET_RULESONPORT.code: {
        Io<PortValueRecord> io(arg);
        uint32_t mode = bounded(io.r.value, 1);
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].rule_mode = mode;
        return;
    }
    case SWITCH_FORWARD_BPDUS.code: {
        Io<ForwardBpduRecord> io(arg);
        ports_of(io.r.src_port_mask);
        ports_of(io.r.dst_port_mask);
        // Forward and drop rules have no key, so adding the same rule twice takes two of the 64
        // places.
        append_rule(s.bpdu_forwards, {io.r.src_port_mask, io.r.dst_port_mask, io.r.bpdu_mask,
                                      bounded(io.r.packet_modify_mode, 1)});
        return;
    }
    case SWITCH_FORWARD_ALLPACKETS.code: {
        Io<ForwardPacketsRecord> io(arg);
        ports_of(io.r.src_port_mask);
        ports_of(io.r.dst_port_mask);
        append_rule(s.packet_forwards,
                    {io.r.src_port_mask, io.r.dst_port_mask, io.r.packet_mask, io.r.vlan_id,
                     bounded(io.r.packet_modify_mode, 1)});
        return;
    }
    case SWITCH_FORWARD_ALLPACKETS_NOREDIRECT.code: {
        Io<ForwardNoRedirectRecord> io(arg);
        ports_of(io.r.src_port_mask);
        // Destination 0 marks a rule without redirect in the shared list. It cannot be confused
        // with a redirecting rule, because the command above refuses an empty destination.
        append_rule(s.packet_forwards, {io.r.src_port_mask, 0, io.r.packet_mask, io.r.vlan_id,
                                        bounded(io.r.packet_modify_mode, 1)});
        return;
    }
    case SWITCH_DROP_PACKETS.code: {
        Io<DropPacketsRecord> io(arg);
        ports_of(io.r.in_port_mask);
        append_rule(s.packet_drops, {io.r.in_port_mask, io.r.packet_mask, vlan_id(io.r.vlan_id)});
        return;
    }
    case SWITCH_ISSWITCH_PORTSUPPORT1G.code: {
        Io<PortValueRecord> io(arg);
        io.r.value = s.ports[one_port(io.r.port_mask)].gigabit;
        io.answer();
        return;
    }
    case SWITCH_ETHERNET_LEDTEST.code: {
        Io<WordRecord> io(arg);
        if (io.r.value < 1 || io.r.value > 3) throw Refusal{EINVAL};
        s.led_test_mode = io.r.value;
        return;
    }
    case SWITCH_SET_TESTMODE.code: {
        Io<PortValueRecord> io(arg);
        uint32_t mode = bounded(io.r.value, 4);
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].test_mode = mode;
        return;
    }
    case SWITCH_GET_TESTMODE.code: {
        Io<PortValueRecord> io(arg);
        io.r.value = s.ports[one_port(io.r.port_mask)].test_mode;
        io.answer();
        return;
    }
    case SWITCH_VLAN_INIT.code:
        // One VLAN, 1, with every port an untagged member.
        s.vlans.clear();
        // The values are learning mode, members and untagged members, in that order.
        s.vlans[1] = {0, kAllPorts, kAllPorts};
        // The VLANs the ports pointed to were just removed, so each port goes back to the one that
        // is left.
        for (SwitchPort &p : s.ports) p.pvid = 1;
        ++s.vlan_inits;
        return;
    case SWITCH_VLAN_SET_MODE.code: {
        Io<WordPairRecord> io(arg);
        // With a maximum of 0, the first word must be zero and anything else is EINVAL.
        bounded(io.r.first, 0);
        s.vlan_status = bounded(io.r.second, 1);
        return;
    }
    case SWITCH_VLAN_GET_MODE.code: {
        Io<WordPairRecord> io(arg);
        bounded(io.r.first, 0);
        io.r.second = s.vlan_status;
        io.answer();
        return;
    }
    case SWITCH_VLAN_CREATE.code: {
        Io<HalfWordRecord> io(arg);
        uint16_t id = vlan_id(io.r.half);
        // Creates the VLAN without ports, or changes only the learning mode of an existing one and
        // leaves its members alone. Modes 0 to 3 are allowed here, but only 0 and 1 in the range
        // command below.
        s.vlans[id].learning_mode = bounded(io.r.word, 3);
        return;
    }
    case SWITCH_VLAN_DELETE.code: {
        Io<HalfRecord> io(arg);
        // Port PVIDs that name the deleted VLAN are left as they are.
        if (s.vlans.erase(vlan_id(io.r.value)) == 0) throw Refusal{ENOENT};
        return;
    }
    case SWITCH_VLAN_ADD_PORT.code: {
        Io<VlanPortRecord> io(arg);
        uint16_t id = vlan_id(io.r.vlan_id);
        ports_of(io.r.port_member);
        // The untagged set may be empty, which makes all the named ports tagged members.
        ports_of(io.r.port_untag_member, true);
        auto it = s.vlans.find(id);
        // This command does not create a VLAN. The check must come before add_vlan, which would
        // create it without a word.
        if (it == s.vlans.end()) throw Refusal{ENOENT};
        // Passes the VLAN's own learning mode back in, since add_vlan always sets one.
        add_vlan(s, id, it->second.learning_mode, io.r.port_member, io.r.port_untag_member);
        return;
    }
    case SWITCH_VLAN_SET_PVID.code: {
        Io<HalfWordRecord> io(arg);
        uint16_t id = vlan_id(io.r.half);
        for (size_t p : ports_of(io.r.word)) s.ports[p].pvid = id;
        return;
    }
    case SWITCH_VLAN_GET_PVID.code: {
        Io<HalfWordRecord> io(arg);
        io.r.half = s.ports[one_port(io.r.word)].pvid;
        io.answer();
        return;
    }
    case SWITCH_VLAN_NO_SEP.code: {
        Io<WordPairRecord> io(arg);
        s.phy2_tags = bounded(io.r.first, 1);
        s.loop_count = bounded(io.r.second, 4095);
        return;
    }
    case SWITCH_IOCTL_VLAN_AND_PORT_CREATE.code: {
        Io<VlanRangeRecord> io(arg);
        uint16_t first = vlan_id(io.r.vlan_id_start);
        uint16_t last = vlan_id(io.r.vlan_id_end);
        if (first > last) throw Refusal{EINVAL};
        uint32_t learning = bounded(io.r.learning_mode, 1);
        ports_of(io.r.port_member);
        ports_of(io.r.port_untag_member, true);
        // Both ends are included, so 10 to 12 touches three VLANs. Missing ones are created;
        // existing ones gain the ports and take the new learning mode.
        for (uint32_t id = first; id <= last; ++id)
            add_vlan(s, static_cast<uint16_t>(id), learning, io.r.port_member,
                     io.r.port_untag_member);
        return;
    }
    case SWITCH_SET_UNKNOWN_MCAST_FWD_DEST.code: {
        Io<WordRecord> io(arg);
        s.unknown_mcast = bounded(io.r.value, 1);
        return;
    }
    case SWITCH_GET_UNKNOWN_MCAST_FWD_DEST.code: {
        Io<WordRecord> io(arg);
        io.r.value = s.unknown_mcast;
        io.answer();
        return;
    }
    case SWITCH_RESET_LINKONPORT.code: {
        Io<WordRecord> io(arg);
        // A reset is only counted per port; the link status does not change.
        for (size_t p : ports_of(io.r.value)) ++s.ports[p].link_resets;
        return;
    }
    case SWITCH_RESTARTAUTONEG.code: {
        Io<WordRecord> io(arg);
        for (size_t p : ports_of(io.r.value)) ++s.ports[p].autoneg_restarts;
        return;
    }
    case SWITCH_SET_STPSTATE.code: {
        Io<PortValueRecord> io(arg);
        uint32_t state = bounded(io.r.value, 3);
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].stp_state = state;
        return;
    }
    case SWITCH_GET_STPSTATE.code: {
        Io<PortValueRecord> io(arg);
        io.r.value = s.ports[one_port(io.r.port_mask)].stp_state;
        io.answer();
        return;
    }
    case SWITCH_ISSWITCH_SUPPORTPRIORITYQ.code: {
        Io<HalfWordRecord> io(arg);
        // Both fields are answers, so whatever the caller put in the record is ignored.
        io.r.half = s.features.priority_queues;
        io.r.word = s.features.priority_queues_stat;
        io.answer();
        return;
    }
    case SWITCH_ISSWITCH_SUPPORTL2_TRAFFICRULES.code: {
        Io<HalfWordRecord> io(arg);
        io.r.half = s.features.rule_entries;
        io.r.word = s.features.rule_entries_stat;
        io.answer();
        return;
    }
    case SWITCH_SET_DOS_PROTECTION.code: {
        Io<WordPairRecord> io(arg);
        s.dos[bounded(io.r.first, 5)] = bounded(io.r.second, 1);
        return;
    }
    case SWITCH_GET_DOS_PROTECTION.code: {
        Io<WordPairRecord> io(arg);
        io.r.second = s.dos[bounded(io.r.first, 5)];
        io.answer();
        return;
    }
    case SWITCH_SET_EEE_PORT.code: {
        Io<PortValueRecord> io(arg);
        uint32_t mode = bounded(io.r.value, 1);
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].eee_mode = mode;
        return;
    }
    case SWITCH_GET_EEE_PORT.code: {
        Io<PortValueRecord> io(arg);
        io.r.value = s.ports[one_port(io.r.port_mask)].eee_mode;
        io.answer();
        return;
    }
    case SWITCH_SET_GREENETHERNET_MODE.code: {
        Io<WordRecord> io(arg);
        s.green_ethernet_mode = bounded(io.r.value, 1);
        return;
    }
    case SWITCH_GET_GREENETHERNET_MODE.code: {
        Io<WordRecord> io(arg);
        io.r.value = s.green_ethernet_mode;
        io.answer();
        return;
    }
    }

    // The single-word feature answers.
    const std::pair<uint32_t, uint32_t SwitchFeatures::*> answers[] = {
        {SWITCH_ISSWITCH_SUPPORTBPDUS_REDIRECTRULES.code, &SwitchFeatures::bpdu_redirect},
        {SWITCH_VLAN_LEARNINGMODE.code, &SwitchFeatures::vlan_learning_mode},
        {SWITCH_SWITCHSUPPORT_VLANPORTBASEDMODE.code, &SwitchFeatures::vlan_port_based},
        {SWITCH_SWITCHSUPPORT_VLANDOT1QMODE.code, &SwitchFeatures::vlan_dot1q},
        {SWITCH_ISSWITCH_SUPPORT_EEE.code, &SwitchFeatures::eee},
        {SWITCH_ISSWITCH_SUPPORT_GREENETHERNET.code, &SwitchFeatures::green_ethernet},
        {SWITCH_SWITCHSUPPORT_VLANSEPMODES.code, &SwitchFeatures::vlan_separation_modes},
        {SWITCH_SWITCHSUPPORT_ACLFIELDS.code, &SwitchFeatures::acl_fields},
    };
    // Each of these commands differs only in the field it reports, so a table of member pointers
    // replaces a case for each. A new one-word feature needs just one more line in it.
    for (const auto &[answer_code, field] : answers) {
        if (code != answer_code) continue;
        Io<WordRecord> io(arg);
        io.r.value = s.features.*field;
        io.answer();
        return;
    }
    // Reached only when neither switch nor the table knows the code. ENOTTY is the usual errno for
    // an ioctl a device does not support.
    throw Refusal{ENOTTY};
}

// ---- The state as text, for a driver on a file ------------------------
// One line per value: a key and its numbers. A collection writes one line
// per element under its key.

}  // namespace

// The fields of each element of a collection, in line order (found by the
// text form through argument-dependent lookup).
template <class F>
void fields(RateLimit &r, F &&f)
{
    // The order of these calls is the order of numbers on a line of the state file, for writing
    // and reading alike. Swapping two of them would make existing files load into the wrong
    // fields. The element is not const because the reader fills it through the same calls.
    f(r.packet_mask), f(r.port_mask), f(r.limit);
}
template <class F>
void fields(BpduForward &r, F &&f)
{
    f(r.src_ports), f(r.dst_ports), f(r.bpdu_mask), f(r.modify_mode);
}
template <class F>
void fields(PacketForward &r, F &&f)
{
    f(r.src_ports), f(r.dst_ports), f(r.packet_mask), f(r.vlan_id), f(r.modify_mode);
}
template <class F>
void fields(PacketDrop &r, F &&f)
{
    f(r.in_ports), f(r.packet_mask), f(r.vlan_id);
}
template <class F>
void fields(FilterRule &r, F &&f)
{
    f(r.ipv6);
    // All 255 bytes are written as numbers, trailing zeros included, so a rule's line has 256
    // numbers after its key.
    for (auto &b : r.name) f(b);
}
template <class F>
void fields(FilterVar &r, F &&f)
{
    f(r.number);
    for (auto &w : r.value) f(w);
}
template <class F>
void fields(MacEntry &r, F &&f)
{
    for (auto &b : r.mac) f(b);
    // With the six address bytes before them, these make ten numbers on a line.
    f(r.ports), f(r.vlan_id), f(r.flag), f(r.mode);
}

namespace {

// Every scalar and array of the state, through `f(key, value)`.
template <class S, class F>
void scalars(S &s, F &f)
{
    // S is const when to_text writes and not const when from_text reads. One list serves both
    // ways, so a key cannot be written under one name and read under another.
    for (size_t i = 0; i < s.ports.size(); ++i) {
        auto &p = s.ports[i];
        // Gives keys such as "port0.link_status". The reader looks a key up by its full name, so
        // the prefix has to be set before the fields that use it.
        f.prefix = "port" + std::to_string(i) + ".";
        f("link_status", p.link_status);
        f("link_mode", p.link_mode);
        f("link_mode_ext", p.link_mode_ext);
        f("mdix_mode", p.mdix_mode);
        f("stp_state", p.stp_state);
        f("flow_control", p.flow_control);
        f("test_mode", p.test_mode);
        f("eee_mode", p.eee_mode);
        f("priority", p.priority);
        f("pvid", p.pvid);
        f("rule_mode", p.rule_mode);
        f("gigabit", p.gigabit);
        f("link_resets", p.link_resets);
        f("autoneg_restarts", p.autoneg_restarts);
    }
    f.prefix = "features.";
    auto &x = s.features;
    f("priority_queues", x.priority_queues);
    f("priority_queues_stat", x.priority_queues_stat);
    f("rule_entries", x.rule_entries);
    f("rule_entries_stat", x.rule_entries_stat);
    f("bpdu_redirect", x.bpdu_redirect);
    f("vlan_learning_mode", x.vlan_learning_mode);
    f("vlan_port_based", x.vlan_port_based);
    f("vlan_dot1q", x.vlan_dot1q);
    f("eee", x.eee);
    f("green_ethernet", x.green_ethernet);
    f("vlan_separation_modes", x.vlan_separation_modes);
    f("acl_fields", x.acl_fields);
    f.prefix = "";
    f("mdix_status", s.mdix_status);
    f("early_inits", s.early_inits);
    f("led_test_mode", s.led_test_mode);
    f("green_ethernet_mode", s.green_ethernet_mode);
    f("queues", s.queues);
    // An array goes on one line, its elements in order. On reading, elements beyond the end of a
    // short line keep their defaults.
    f("remap", s.remap);
    f("queue_of", s.queue_of);
    f("age_seconds", s.age_seconds);
    f("mirror_src", s.mirror_src);
    f("mirror_dst", s.mirror_dst);
    f("mirror_stat", s.mirror_stat);
    f("rules_inits", s.rules_inits);
    f("default_rules", s.default_rules);
    f("dot1x", s.dot1x);
    f("dot1x_stat", s.dot1x_stat);
    f("rule_mode", s.rule_mode);
    f("rule_listings", s.rule_listings);
    f("dos", s.dos);
    f("vlan_inits", s.vlan_inits);
    f("vlan_status", s.vlan_status);
    f("unknown_mcast", s.unknown_mcast);
    f("phy2_tags", s.phy2_tags);
    f("loop_count", s.loop_count);
    // "rule_listings" and "dos" also exist for the switch itself; this prefix keeps the two sets
    // of keys apart.
    f.prefix = "eth.";
    auto &e = s.eth;
    f("dot1x_multicast_mode", e.dot1x_multicast_mode);
    f("pc_mac", e.pc_mac);
    f("vlan_tag", e.vlan_tag);
    f("lldp_port_mask", e.lldp_port_mask);
    f("filter_enable", e.filter_enable);
    f("cached_ip", e.cached_ip);
    f("ip_port_infos", e.ip_port_infos);
    f("rule_listings", e.rule_listings);
    f("arp_table_logs", e.arp_table_logs);
    f("dos", e.dos);
    f.prefix = "";
}

// A file with any other first line loads as the defaults, so changing this text drops all saved
// state. A new key does not need that, but a changed order or meaning of numbers does.
constexpr const char *kHeader = "tovansim-net-driver 1";

std::string to_text(const SwitchState &s)
{
    TextWriter w(kHeader);
    scalars(s, w);
    w.rows("rate_limit", s.rate_limits);
    w.rows("mac", s.mac_table);
    w.rows("bpdu_forward", s.bpdu_forwards);
    w.rows("packet_forward", s.packet_forwards);
    w.rows("packet_drop", s.packet_drops);
    // The rows calls ignore the prefix, so the "eth." is spelled out here, and from_text must use
    // the same key.
    w.rows("eth.rule", s.eth.rules);
    w.rows("eth.var", s.eth.vars);
    // VLANs are keyed by id instead of sitting in a vector, so rows cannot write them. After
    // SWITCH_VLAN_INIT the line is "vlan 1 0 1027 1027", 1027 being 0x403.
    for (const auto &[id, v] : s.vlans)
        w.out << "vlan " << id << ' ' << v.learning_mode << ' ' << v.members << ' ' << v.untagged
              << '\n';
    return w.text();
}

SwitchState from_text(const std::string &text)
{
    SwitchState s;
    TextReader r(text, kHeader);
    // A new state file is empty and ends here, so the switch starts from its defaults.
    if (!r.valid) return s;
    scalars(s, r);
    r.rows("rate_limit", s.rate_limits);
    r.rows("mac", s.mac_table);
    r.rows("bpdu_forward", s.bpdu_forwards);
    r.rows("packet_forward", s.packet_forwards);
    r.rows("packet_drop", s.packet_drops);
    r.rows("eth.rule", s.eth.rules);
    r.rows("eth.var", s.eth.vars);
    // A line needs exactly four numbers and a valid id, or it is skipped. The id is tested before
    // the cast to 16 bits, which would otherwise turn 65537 into VLAN 1.
    for (const auto &v : r.all("vlan"))
        if (v.size() == 4 && v[0] <= 4095)
            s.vlans[static_cast<uint16_t>(v[0])] = {static_cast<uint32_t>(v[1]),
                                                    static_cast<uint32_t>(v[2]),
                                                    static_cast<uint32_t>(v[3])};
    return s;
}

}  // namespace

struct NetDriver::Impl {
    // Without a file name the state lives in memory and is seen only by holders of this Impl.
    ModelState<SwitchState> state{to_text, from_text};
    Impl() = default;
    // Replaces the initializer above. An empty file name would again mean a state in memory.
    explicit Impl(std::string file) : state(std::move(file), to_text, from_text) {}
};

NetDriver::NetDriver() : impl_(std::make_shared<Impl>()) {}

NetDriver::NetDriver(std::string state_file) : impl_(std::make_shared<Impl>(std::move(state_file))) {}

NetDriver::~NetDriver() = default;

IoctlResult NetDriver::serve(Impl &impl, unsigned long code, void *arg)
{
    // The cast further down keeps only 32 bits, so without this test 0x100000000 plus a valid code
    // would run as that code.
    if (code > UINT32_MAX) return {-1, ENOTTY};
    try {
        // The whole request, including copying the caller's record in and out, happens inside one
        // step, so no other request can come between its reads and writes.
        impl.state.with([&](SwitchState &s) {
            // A request that fails changes nothing.
            SwitchState changed = s;
            apply(changed, static_cast<uint32_t>(code), arg);
            // Reached only if apply did not throw. A Refusal passes through `with`, whose
            // destructors release the locks on the way out.
            s = std::move(changed);
        });
    } catch (const Refusal &refusal) {
        return {-1, refusal.error};
    } catch (const ModelStateUnavailable &) {
        // The errno from opening the state file is not passed on; the caller sees a plain I/O
        // error.
        return {-1, EIO};
    }
    return {0, 0};
}

IoctlHandler NetDriver::handler() const
{
    // The handler holds its own share of the Impl, so it keeps working after the NetDriver that
    // made it is gone. The attach function at the end of the file depends on this.
    return [impl = impl_](unsigned long code, void *arg) { return serve(*impl, code, arg); };
}

RecordSize NetDriver::record_size() const { return net_record_size; }

IoctlResult NetDriver::request(unsigned long code, void *arg) const
{
    // Takes the same path as the handler, with the same locking and refusals.
    return serve(*impl_, code, arg);
}

SwitchState NetDriver::state() const
{
    try {
        // Returns a copy made under the lock; changing it does not affect the driver.
        return impl_->state.with([](SwitchState &s) { return s; });
    } catch (const ModelStateUnavailable &) {
        detail::fatal("cannot open the model network driver's state");
    }
}

void NetDriver::update(const std::function<void(SwitchState &)> &change) const
{
    try {
        // Works on the state itself, not on a copy as serve does, so what `change` did before
        // throwing is kept. The lock is held meanwhile and is not recursive: calling state, update
        // or request of the same driver from inside `change` would deadlock.
        impl_->state.with([&](SwitchState &s) { change(s); });
    } catch (const ModelStateUnavailable &) {
        detail::fatal("cannot open the model network driver's state");
    }
}

void NetDriver::set_link_status(uint32_t port_mask, uint32_t status) const
{
    update([&](SwitchState &s) {
        // Unlike SWITCH_SET_LINKSTATUS, this checks neither argument. Bits that match no port are
        // ignored, and a zero mask changes nothing.
        for (size_t i = 0; i < s.ports.size(); ++i)
            if (port_mask & kPortMasks[i]) s.ports[i].link_status = status;
    });
}

std::string net_state_text(const SwitchState &state) { return to_text(state); }
SwitchState net_state_from_text(const std::string &text) { return from_text(text); }

size_t net_record_size(unsigned long code)
{
    // A negative size means the code is not in the table. The size is then taken from the bits of
    // the request number itself: with the common Linux layout, 0x40046601 gives 4 bytes.
    long size = code > UINT32_MAX ? -1 : tovan::net::record_size(static_cast<uint32_t>(code));
    return size >= 0 ? static_cast<size_t>(size) : _IOC_SIZE(code);
}

}  // namespace tovansim

namespace tovansim::detail {

// "driver net PATH": the model network driver. Its state lives in the state
// directory, so that every program run on the phone sees the same switch.
extern const Model kNetDriverModel = {
    "driver",
    [](const std::string &line, const std::string &root, std::string &attach) -> std::string {
        // Read before the check of word 1 but not used until that check has passed. Any text
        // returned from here on is the error message; an empty one means success.
        std::string path = word(line, 2);
        if (word(line, 1) != "net") return "driver net needs a device path";
        if (std::string e = phone_file_problem("driver", path, root); !e.empty()) return e;
        if (!rest(line, 3).empty()) return "driver net needs one device path";
        // Puts an empty file at the device's path under the phone's root. It is written only after
        // all checks, so a bad line leaves nothing behind.
        write_file(root + path, "", 0644);
        // The line handed on to the second function, which builds the device node from it.
        attach += "driver net " + path + "\n";
        return {};
    },
    [](const std::string &args, const std::string &root, const AddNode &add) {
        // The file name is fixed, so several device paths on one phone lead to the same switch.
        // `driver` itself ends with this function, but the handler keeps its state alive.
        NetDriver driver(root + "/.sim/net-driver");
        // The path is word 1 here and word 2 above, because args is counted without the leading
        // "driver".
        add(word(args, 1), std::make_shared<DeviceNode>(driver.handler(), driver.record_size()));
    },
};

}  // namespace tovansim::detail
