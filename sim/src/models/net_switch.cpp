// The model network driver: the switch commands applied to a SwitchState,
// and the driver's side of the device. The Ethernet and packet-filter
// commands are in net_eth.cpp, the state's text form in net_state_text.cpp.
#include "tovansim/net_driver.h"

#include <cerrno>
#include <cstring>

#include "files.h"
#include "models/model_state.h"
#include "models/net_request.h"
#include "models/registry.h"
#include "real.h"
#include "tovan_net_uapi.h"

namespace tovansim {

namespace {

using namespace net_model;
using namespace tovan::net;

// Bits 0, 1 and 10. Requests name ports by these masks, while SwitchState::ports is indexed 0 to
// 2; ports_of and one_port translate through kPortMasks.
constexpr uint32_t kAllPorts = 0x403;
// The address table has a limit of its own; the rule tables that go through append_rule stop at
// kRuleTableSize.
constexpr size_t kMacTableSize = 1024;

// Every port index of a port set, or a refusal for any other mask.
std::vector<size_t> ports_of(uint32_t mask, bool allow_empty = false)
{
    // One stray bit refuses the whole mask: 0x5 fails although bit 0 is a port. Several commands
    // call this just for the check and store the mask itself.
    if ((mask & ~kAllPorts) != 0 || (mask == 0 && !allow_empty)) throw Refusal{EINVAL};
    std::vector<size_t> out;
    for (size_t i = 0; i < 3; ++i)
        if (mask & kPortMasks[i]) out.push_back(i);
    return out;
}

size_t one_port(uint32_t mask)
{
    // The mask must equal one port's mask exactly, so 0 and a set such as 0x3 are both refused.
    for (size_t i = 0; i < 3; ++i)
        if (mask == kPortMasks[i]) return i;
    throw Refusal{EINVAL};
}

uint16_t vlan_id(uint32_t id)
{
    // Checked before narrowing, so that a large id cannot wrap into the valid range. Id 0 is
    // accepted.
    if (id > 4095) throw Refusal{EINVAL};
    return static_cast<uint16_t>(id);
}

// Settings back to their defaults; what the hardware reports stays.
void reset_settings(SwitchState &s)
{
    // Starting from a fresh state means that whatever is not carried over below goes back to its
    // default: tables, VLANs and counters included. A new field that must survive a reset needs a
    // line here.
    SwitchState fresh;
    for (size_t i = 0; i < s.ports.size(); ++i) {
        fresh.ports[i].link_status = s.ports[i].link_status;
        fresh.ports[i].link_mode_ext = s.ports[i].link_mode_ext;
        fresh.ports[i].gigabit = s.ports[i].gigabit;
    }
    fresh.features = s.features;
    // Moving out of s is fine because the next statement overwrites s as a whole.
    fresh.eth = std::move(s.eth);  // the host interface is not the switch's
    s = std::move(fresh);
}

void add_vlan(SwitchState &s, uint16_t id, uint32_t learning_mode, uint32_t members,
              uint32_t untagged)
{
    // Creates the VLAN when it does not exist. SWITCH_VLAN_ADD_PORT must not do that, so it looks
    // the id up before calling.
    Vlan &v = s.vlans[id];
    v.learning_mode = learning_mode;
    // Ports are added and none is removed, and an untagged port becomes a member as well. With
    // members 0x3 and untagged 0x1, adding member 0x1 and untagged 0x2 leaves members 0x3 and
    // untagged 0x2. A port named in both arguments ends up untagged.
    v.members |= members | untagged;
    v.untagged = (v.untagged & ~members) | untagged;
}

// Both ends are inclusive. Unlike bounded(), this can refuse 0.
struct Bounds {
    uint32_t lo;
    uint32_t hi;
};

uint32_t within(uint32_t value, Bounds b)
{
    if (value < b.lo || value > b.hi) throw Refusal{EINVAL};
    return value;
}

// A setting of one word, in a port or in the switch: a set stores the
// value, checked first (in every port of its mask); a get answers it (of the
// one port of its mask).
template <class Owner>
struct Set {
    uint32_t code;
    // A pointer to member lets one piece of code serve every row. Its type admits uint32_t fields
    // alone, so a setting of another width needs its own case in a switch below.
    uint32_t Owner::*field;
    Bounds bounds;
};
template <class Owner>
struct Get {
    uint32_t code;
    uint32_t Owner::*field;
};

// A row is all that a new one-word port setting needs. The bounds matter: a link status of 0 is
// refused, while a link mode of 0 is accepted.
constexpr Set<SwitchPort> kPortSets[] = {
    {SWITCH_SET_LINKSTATUS.code, &SwitchPort::link_status, {1, 2}},
    {SWITCH_SET_AUTOMDIXPORT.code, &SwitchPort::mdix_mode, {0, 1}},
    {SWITCH_SET_LINKMODE.code, &SwitchPort::link_mode, {0, 6}},
    {SWITCH_SET_FLOWCONTROLMODE.code, &SwitchPort::flow_control, {0, 1}},
    {SWITCH_SET_RULESONPORT.code, &SwitchPort::rule_mode, {0, 1}},
    {SWITCH_SET_TESTMODE.code, &SwitchPort::test_mode, {0, 4}},
    {SWITCH_SET_STPSTATE.code, &SwitchPort::stp_state, {0, 3}},
    {SWITCH_SET_EEE_PORT.code, &SwitchPort::eee_mode, {0, 1}},
};
// SWITCH_GET_LINKMODE is not here because it answers two words; apply_ports handles it.
constexpr Get<SwitchPort> kPortGets[] = {
    {SWITCH_GET_LINKSTATUS.code, &SwitchPort::link_status},
    {SWITCH_GET_AUTOMDIXPORT.code, &SwitchPort::mdix_mode},
    {SWITCH_GET_FLOWCONTROLMODE.code, &SwitchPort::flow_control},
    {SWITCH_ISSWITCH_PORTSUPPORT1G.code, &SwitchPort::gigabit},
    {SWITCH_GET_TESTMODE.code, &SwitchPort::test_mode},
    {SWITCH_GET_STPSTATE.code, &SwitchPort::stp_state},
    {SWITCH_GET_EEE_PORT.code, &SwitchPort::eee_mode},
};

// These settings belong to the whole switch, so their record is a single word without a port mask.
constexpr Set<SwitchState> kWordSets[] = {
    {SWITCH_SET_RULES.code, &SwitchState::rule_mode, {0, 1}},
    {SWITCH_ETHERNET_LEDTEST.code, &SwitchState::led_test_mode, {1, 3}},
    {SWITCH_SET_UNKNOWN_MCAST_FWD_DEST.code, &SwitchState::unknown_mcast, {0, 1}},
    {SWITCH_SET_GREENETHERNET_MODE.code, &SwitchState::green_ethernet_mode, {0, 1}},
};
constexpr Get<SwitchState> kWordGets[] = {
    {SWITCH_GET_UNKNOWN_MCAST_FWD_DEST.code, &SwitchState::unknown_mcast},
    {SWITCH_GET_GREENETHERNET_MODE.code, &SwitchState::green_ethernet_mode},
};

// The single-word feature answers.
constexpr Get<SwitchFeatures> kFeatureGets[] = {
    {SWITCH_ISSWITCH_SUPPORTBPDUS_REDIRECTRULES.code, &SwitchFeatures::bpdu_redirect},
    {SWITCH_VLAN_LEARNINGMODE.code, &SwitchFeatures::vlan_learning_mode},
    {SWITCH_SWITCHSUPPORT_VLANPORTBASEDMODE.code, &SwitchFeatures::vlan_port_based},
    {SWITCH_SWITCHSUPPORT_VLANDOT1QMODE.code, &SwitchFeatures::vlan_dot1q},
    {SWITCH_ISSWITCH_SUPPORT_EEE.code, &SwitchFeatures::eee},
    {SWITCH_ISSWITCH_SUPPORT_GREENETHERNET.code, &SwitchFeatures::green_ethernet},
    {SWITCH_SWITCHSUPPORT_VLANSEPMODES.code, &SwitchFeatures::vlan_separation_modes},
    {SWITCH_SWITCHSUPPORT_ACLFIELDS.code, &SwitchFeatures::acl_fields},
};

// The array is taken by reference so that its length is deduced, and the pointer returned stays
// valid because the tables are static. Null means the code is not in this table.
template <class Row, size_t N>
const Row *row_of(const Row (&table)[N], uint32_t code)
{
    for (const Row &row : table)
        if (row.code == code) return &row;
    return nullptr;
}

// The word settings of the tables above; false for another code.
bool apply_word_tables(SwitchState &s, uint32_t code, void *arg)
{
    // A code found in a table is handled completely here, and the later functions do not see it.
    if (const Set<SwitchPort> *set = row_of(kPortSets, code)) {
        Io<PortValueRecord> io(arg);
        uint32_t value = within(io.r.value, set->bounds);
        // ports_of checks the whole mask before the loop starts, so a bad mask sets no port. The
        // -> binds tighter than .*, so this reads as ports[p].*(set->field).
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].*set->field = value;
        return true;
    }
    if (const Get<SwitchPort> *get = row_of(kPortGets, code)) {
        Io<PortValueRecord> io(arg);
        // The record has room for one value, so a get refuses a mask of several ports even though
        // the matching set accepts it.
        io.r.value = s.ports[one_port(io.r.port_mask)].*get->field;
        io.answer();
        return true;
    }
    if (const Set<SwitchState> *set = row_of(kWordSets, code)) {
        Io<WordRecord> io(arg);
        s.*set->field = within(io.r.value, set->bounds);
        return true;
    }
    if (const Get<SwitchState> *get = row_of(kWordGets, code)) {
        Io<WordRecord> io(arg);
        io.r.value = s.*get->field;
        io.answer();
        return true;
    }
    if (const Get<SwitchFeatures> *get = row_of(kFeatureGets, code)) {
        Io<WordRecord> io(arg);
        // The features have no set command in these tables; a request can read them but they are
        // changed through NetDriver::update.
        io.r.value = s.features.*get->field;
        io.answer();
        return true;
    }
    return false;
}

// Initialisation, links, the address table, mirroring, the two-word
// feature answers and denial-of-service protection; false for another code.
bool apply_ports(SwitchState &s, uint32_t code, void *arg)
{
    switch (code) {
    case SWITCH_EARLY_INIT.code: {
        Io<WordRecord> io(arg);
        // The checked word becomes mdix_status; the counter beside it lets a caller of state() see
        // how often the command came.
        s.mdix_status = bounded(io.r.value, 1);
        ++s.early_inits;
        return true;
    }
    case SWITCH_RESETSETTINGS.code:
        reset_settings(s);
        return true;
    case SWITCH_GET_LINKMODE.code: {
        Io<LinkModeRecord> io(arg);
        const SwitchPort &port = s.ports[one_port(io.r.port_mask)];
        io.r.mode = port.link_mode;
        io.r.mode_ext = port.link_mode_ext;
        io.answer();
        return true;
    }
    case SWITCH_RESET_LINKONPORT.code: {
        Io<WordRecord> io(arg);
        // The single word of this record is a port mask. The model has no link to reset, so it
        // counts the request on each port named.
        for (size_t p : ports_of(io.r.value)) ++s.ports[p].link_resets;
        return true;
    }
    case SWITCH_RESTARTAUTONEG.code: {
        Io<WordRecord> io(arg);
        for (size_t p : ports_of(io.r.value)) ++s.ports[p].autoneg_restarts;
        return true;
    }
    case SWITCH_ADD_MACADDR.code: {
        Io<MacAddrRecord> io(arg);
        MacEntry e;
        memcpy(e.mac.data(), io.r.mac_addr, e.mac.size());
        // Called for its check: an entry belongs to exactly one port. The mask is what gets
        // stored, since deletion matches against masks.
        one_port(io.r.port_mask);
        e.ports = io.r.port_mask;
        e.vlan_id = vlan_id(io.r.vlan_id);
        e.flag = bounded(io.r.entry, 1);
        e.mode = bounded(io.r.mode, 1);
        // Address and VLAN together identify an entry. The same address on another port replaces
        // the old entry, as when a host moves, while in another VLAN it gets a second one.
        for (MacEntry &old : s.mac_table) {
            if (old.mac == e.mac && old.vlan_id == e.vlan_id) {
                old = e;
                return true;
            }
        }
        // Tested after the search, so a full table still accepts a change to an entry it holds.
        if (s.mac_table.size() >= kMacTableSize) throw Refusal{ENOSPC};
        s.mac_table.push_back(e);
        return true;
    }
    case SWITCH_DEL_MACADDR.code: {
        Io<MacAddrRecord> io(arg);
        std::array<uint8_t, 6> mac;
        memcpy(mac.data(), io.r.mac_addr, mac.size());
        uint32_t ports = io.r.port_mask;
        ports_of(ports);
        bounded(io.r.entry, 2);
        // 0xFFFF stands for every VLAN. It lies above 4095, so it has to be recognised before
        // vlan_id() would refuse it.
        bool any_vlan = io.r.vlan_id == 0xFFFF;
        if (!any_vlan) vlan_id(io.r.vlan_id);
        size_t before = s.mac_table.size();
        std::erase_if(s.mac_table, [&](const MacEntry &e) {
            // Sharing one port with the mask is enough: 0x403 removes the address on whichever
            // port holds it, while 0x1 leaves an entry on port mask 0x2 alone.
            return e.mac == mac && (any_vlan || e.vlan_id == io.r.vlan_id) && (e.ports & ports);
        });
        // An unchanged size means nothing matched, which is reported as ENOENT.
        if (s.mac_table.size() == before) throw Refusal{ENOENT};
        return true;
    }
    case SWITCH_SET_AGETIMER.code: {
        Io<HalfRecord> io(arg);
        s.age_seconds = io.r.value;
        return true;
    }
    case SWITCH_GET_AGETIMER.code: {
        Io<HalfRecord> io(arg);
        io.r.value = s.age_seconds;
        io.answer();
        return true;
    }
    case SWITCH_SET_PORTMIRROR.code: {
        Io<WordTripleRecord> io(arg);
        // Source and destination must each be one port, and the check below keeps them from being
        // the same one.
        one_port(io.r.first);
        one_port(io.r.second);
        if (io.r.first == io.r.second) throw Refusal{EINVAL};
        s.mirror_src = io.r.first;
        s.mirror_dst = io.r.second;
        // This check can still throw after the two stores above. That does no harm because serve()
        // hands in a copy and drops it on a refusal.
        s.mirror_stat = bounded(io.r.third, 1);
        return true;
    }
    case SWITCH_GET_PORTMIRROR.code: {
        Io<WordTripleRecord> io(arg);
        io.r = {s.mirror_src, s.mirror_dst, s.mirror_stat};
        io.answer();
        return true;
    }
    case SWITCH_ISSWITCH_SUPPORTPRIORITYQ.code: {
        Io<HalfWordRecord> io(arg);
        io.r.half = s.features.priority_queues;
        io.r.word = s.features.priority_queues_stat;
        io.answer();
        return true;
    }
    case SWITCH_ISSWITCH_SUPPORTL2_TRAFFICRULES.code: {
        Io<HalfWordRecord> io(arg);
        io.r.half = s.features.rule_entries;
        io.r.word = s.features.rule_entries_stat;
        io.answer();
        return true;
    }
    case SWITCH_SET_DOS_PROTECTION.code: {
        Io<WordPairRecord> io(arg);
        // The switch has indices 0 to 5, one more than the Ethernet side's command in apply_eth.
        s.dos[bounded(io.r.first, 5)] = bounded(io.r.second, 1);
        return true;
    }
    case SWITCH_GET_DOS_PROTECTION.code: {
        Io<WordPairRecord> io(arg);
        io.r.second = s.dos[bounded(io.r.first, 5)];
        io.answer();
        return true;
    }
    }
    return false;
}

// Queues, priorities and rate limits; false for another code.
bool apply_qos(SwitchState &s, uint32_t code, void *arg)
{
    switch (code) {
    case SWITCH_QOS_INIT.code: {
        Io<HalfRecord> io(arg);
        // At least one queue is required, so bounded() with its upper limit alone would not do.
        if (io.r.value < 1 || io.r.value > 8) throw Refusal{EINVAL};
        s.queues = io.r.value;
        return true;
    }
    case SWITCH_SET_PORTPRIORITY.code: {
        Io<PortPriorityRecord> io(arg);
        // Checked as 32 bits first, so the narrowing cannot turn a value such as 65536 into
        // priority 0.
        uint16_t priority = static_cast<uint16_t>(bounded(io.r.priority, 7));
        for (size_t p : ports_of(io.r.port_mask)) s.ports[p].priority = priority;
        return true;
    }
    case SWITCH_GET_PORTPRIORITY.code: {
        Io<PortPriorityRecord> io(arg);
        io.r.priority = s.ports[one_port(io.r.port_mask)].priority;
        io.answer();
        return true;
    }
    case SWITCH_GET_PRIORITY_REMAPPING.code: {
        Io<HalfWordRecord> io(arg);
        // The half word is the priority asked about and stays in the record; the answer goes into
        // the word.
        io.r.word = s.remap[bounded(io.r.half, 7)];
        io.answer();
        return true;
    }
    case SWITCH_SET_PRIORITY_REMAPPING.code: {
        Io<HalfWordRecord> io(arg);
        s.remap[bounded(io.r.half, 7)] = bounded(io.r.word, 7);
        return true;
    }
    case SWITCH_SET_REMAPTODEFAULTS.code:
        // Taken from a fresh state, so the default mapping is defined in one place.
        s.remap = SwitchState{}.remap;
        return true;
    case SWITCH_SET_MAPPINGPRIORITYTOQUEUE.code: {
        Io<PriorityQueueRecord> io(arg);
        s.queue_of[bounded(io.r.priority, 7)] = static_cast<uint16_t>(bounded(io.r.queue, 7));
        return true;
    }
    case SWITCH_GET_MAPPINGPRIORITYTOQUEUE.code: {
        Io<PriorityQueueRecord> io(arg);
        io.r.queue = s.queue_of[bounded(io.r.priority, 7)];
        io.answer();
        return true;
    }
    case SWITCH_RATE_LIMIT.code: {
        Io<WordTripleRecord> io(arg);
        RateLimit limit{io.r.first, io.r.second, io.r.third};
        ports_of(limit.port_mask);
        for (RateLimit &old : s.rate_limits) {
            // Masks are compared as a whole, not port by port: a limit on ports 0x3 and one on
            // port 0x1 are two entries. The same pair of masks again changes the limit in place
            // and uses no further entry.
            if (old.packet_mask == limit.packet_mask && old.port_mask == limit.port_mask) {
                old.limit = limit.limit;
                return true;
            }
        }
        append_rule(s.rate_limits, limit);
        return true;
    }
    }
    return false;
}

// The traffic rules; false for another code.
bool apply_rules(SwitchState &s, uint32_t code, void *arg)
{
    switch (code) {
    case SWITCH_RULES_INIT.code:
        // Unlike SWITCH_DELETE_ALLRULES, this keeps the 802.1X settings and counts itself. Neither
        // command touches the rate limits.
        s.bpdu_forwards.clear();
        s.packet_forwards.clear();
        s.packet_drops.clear();
        s.default_rules = 0;
        ++s.rules_inits;
        return true;
    case SWITCH_ADD_DEFAULTRULES.code:
        s.default_rules = 1;
        return true;
    case SWITCH_ADD_DOT1XRULES.code: {
        Io<WordPairRecord> io(arg);
        s.dot1x = bounded(io.r.first, 2);
        s.dot1x_stat = bounded(io.r.second, 2);
        return true;
    }
    case SWITCH_SHOW_ALLRULES.code:
        ++s.rule_listings;
        return true;
    case SWITCH_DELETE_ALLRULES.code:
        s.bpdu_forwards.clear();
        s.packet_forwards.clear();
        s.packet_drops.clear();
        s.default_rules = 0;
        s.dot1x = 0;
        s.dot1x_stat = 0;
        return true;
    case SWITCH_FORWARD_BPDUS.code: {
        Io<ForwardBpduRecord> io(arg);
        // Both port sets must be non-empty and hold known ports; the results are not needed.
        ports_of(io.r.src_port_mask);
        ports_of(io.r.dst_port_mask);
        // Nothing looks for an equal rule first, so sending the same request twice takes two of
        // the table's 64 entries.
        append_rule(s.bpdu_forwards, {io.r.src_port_mask, io.r.dst_port_mask, io.r.bpdu_mask,
                                      bounded(io.r.packet_modify_mode, 1)});
        return true;
    }
    case SWITCH_FORWARD_ALLPACKETS.code: {
        Io<ForwardPacketsRecord> io(arg);
        ports_of(io.r.src_port_mask);
        ports_of(io.r.dst_port_mask);
        append_rule(s.packet_forwards,
                    {io.r.src_port_mask, io.r.dst_port_mask, io.r.packet_mask, io.r.vlan_id,
                     bounded(io.r.packet_modify_mode, 1)});
        return true;
    }
    case SWITCH_FORWARD_ALLPACKETS_NOREDIRECT.code: {
        Io<ForwardNoRedirectRecord> io(arg);
        ports_of(io.r.src_port_mask);
        // A destination of 0 marks a rule without redirection. SWITCH_FORWARD_ALLPACKETS cannot
        // produce it, because ports_of refuses an empty set there.
        append_rule(s.packet_forwards, {io.r.src_port_mask, 0, io.r.packet_mask, io.r.vlan_id,
                                        bounded(io.r.packet_modify_mode, 1)});
        return true;
    }
    case SWITCH_DROP_PACKETS.code: {
        Io<DropPacketsRecord> io(arg);
        ports_of(io.r.in_port_mask);
        append_rule(s.packet_drops, {io.r.in_port_mask, io.r.packet_mask, vlan_id(io.r.vlan_id)});
        return true;
    }
    }
    return false;
}

// VLANs; false for another code.
bool apply_vlan(SwitchState &s, uint32_t code, void *arg)
{
    switch (code) {
    case SWITCH_VLAN_INIT.code:
        // One VLAN, 1, with every port an untagged member.
        s.vlans.clear();
        // The values are learning mode, members and untagged members, in that order.
        s.vlans[1] = {0, kAllPorts, kAllPorts};
        // The ports' default VLAN follows, so that it names the one VLAN left in the map.
        for (SwitchPort &p : s.ports) p.pvid = 1;
        ++s.vlan_inits;
        return true;
    case SWITCH_VLAN_SET_MODE.code: {
        Io<WordPairRecord> io(arg);
        // With a limit of 0, the first word has to be 0 and anything else is EINVAL.
        bounded(io.r.first, 0);
        s.vlan_status = bounded(io.r.second, 1);
        return true;
    }
    case SWITCH_VLAN_GET_MODE.code: {
        Io<WordPairRecord> io(arg);
        bounded(io.r.first, 0);
        io.r.second = s.vlan_status;
        io.answer();
        return true;
    }
    case SWITCH_VLAN_CREATE.code: {
        Io<HalfWordRecord> io(arg);
        uint16_t id = vlan_id(io.r.half);
        // Creating a VLAN that exists changes its learning mode and keeps its ports. A new one
        // starts with the defaults of Vlan.
        s.vlans[id].learning_mode = bounded(io.r.word, 3);
        return true;
    }
    case SWITCH_VLAN_DELETE.code: {
        Io<HalfRecord> io(arg);
        // The ports' PVIDs are not changed, so one may go on naming the deleted VLAN.
        if (s.vlans.erase(vlan_id(io.r.value)) == 0) throw Refusal{ENOENT};
        return true;
    }
    case SWITCH_VLAN_ADD_PORT.code: {
        Io<VlanPortRecord> io(arg);
        uint16_t id = vlan_id(io.r.vlan_id);
        ports_of(io.r.port_member);
        // The untagged set may be empty, since every port added can be a tagged member; the member
        // set may not.
        ports_of(io.r.port_untag_member, true);
        auto it = s.vlans.find(id);
        if (it == s.vlans.end()) throw Refusal{ENOENT};
        // Passing the present learning mode back in keeps it, as this command carries none.
        add_vlan(s, id, it->second.learning_mode, io.r.port_member, io.r.port_untag_member);
        return true;
    }
    case SWITCH_VLAN_SET_PVID.code: {
        Io<HalfWordRecord> io(arg);
        uint16_t id = vlan_id(io.r.half);
        for (size_t p : ports_of(io.r.word)) s.ports[p].pvid = id;
        return true;
    }
    case SWITCH_VLAN_GET_PVID.code: {
        Io<HalfWordRecord> io(arg);
        io.r.half = s.ports[one_port(io.r.word)].pvid;
        io.answer();
        return true;
    }
    case SWITCH_VLAN_NO_SEP.code: {
        Io<WordPairRecord> io(arg);
        s.phy2_tags = bounded(io.r.first, 1);
        s.loop_count = bounded(io.r.second, 4095);
        return true;
    }
    case SWITCH_IOCTL_VLAN_AND_PORT_CREATE.code: {
        Io<VlanRangeRecord> io(arg);
        uint16_t first = vlan_id(io.r.vlan_id_start);
        uint16_t last = vlan_id(io.r.vlan_id_end);
        // Equal ends are allowed and create a single VLAN; 10 to 12 creates three.
        if (first > last) throw Refusal{EINVAL};
        uint32_t learning = bounded(io.r.learning_mode, 1);
        ports_of(io.r.port_member);
        ports_of(io.r.port_untag_member, true);
        // A VLAN already in the range takes the new learning mode and keeps the ports it had
        // besides the ones added.
        for (uint32_t id = first; id <= last; ++id)
            add_vlan(s, static_cast<uint16_t>(id), learning, io.r.port_member,
                     io.r.port_untag_member);
        return true;
    }
    }
    return false;
}

// Applies one request; throws a Refusal for what a driver would refuse.
void apply(SwitchState &s, uint32_t code, void *arg)
{
    // The first function that knows the code ends the chain. Each returns false without touching
    // the state for a code it does not know, and when all six do, the caller gets ENOTTY, the
    // usual errno for an unknown ioctl.
    if (!apply_eth(s.eth, code, arg) && !apply_word_tables(s, code, arg) && !apply_ports(s, code, arg) &&
        !apply_qos(s, code, arg) && !apply_rules(s, code, arg) && !apply_vlan(s, code, arg))
        throw Refusal{ENOTTY};
}

}  // namespace

struct NetDriver::Impl {
    // Without a file name the state stays in this object's memory and the two conversions are not
    // called.
    ModelState<SwitchState> state{net_state_text, net_state_from_text};
    Impl() = default;
    explicit Impl(std::string file) : state(std::move(file), net_state_text, net_state_from_text) {}
};

NetDriver::NetDriver() : impl_(std::make_shared<Impl>()) {}

NetDriver::NetDriver(std::string state_file) : impl_(std::make_shared<Impl>(std::move(state_file))) {}

NetDriver::~NetDriver() = default;

IoctlResult NetDriver::serve(Impl &impl, unsigned long code, void *arg)
{
    // The commands are 32-bit codes. Without this test the cast below would drop the upper half of
    // a 64-bit value and could run some other command.
    if (code > UINT32_MAX) return {-1, ENOTTY};
    try {
        impl.state.with([&](SwitchState &s) {
            // A request that fails changes nothing.
            SwitchState changed = s;
            apply(changed, static_cast<uint32_t>(code), arg);
            // Reached when apply did not throw. On a refusal s is untouched, so its text normally
            // equals what was read and the state file is not rewritten.
            s = std::move(changed);
        });
    } catch (const Refusal &refusal) {
        return {-1, refusal.error};
    } catch (const ModelStateUnavailable &) {
        // The caller sees EIO whatever errno opening the state file gave.
        return {-1, EIO};
    }
    return {0, 0};
}

IoctlHandler NetDriver::handler() const
{
    // The handler holds its own reference to the Impl, so it keeps working after the NetDriver it
    // came from is gone. The attach function below depends on this.
    return [impl = impl_](unsigned long code, void *arg) { return serve(*impl, code, arg); };
}

RecordSize NetDriver::record_size() const { return net_record_size; }

IoctlResult NetDriver::request(unsigned long code, void *arg) const
{
    return serve(*impl_, code, arg);
}

SwitchState NetDriver::state() const
{
    try {
        // Returns a copy, because the reference is valid only while with() holds the lock.
        return impl_->state.with([](SwitchState &s) { return s; });
    } catch (const ModelStateUnavailable &) {
        // There is no error result to return here, unlike in serve(), so failure to open the file
        // is fatal.
        detail::fatal("cannot open the model network driver's state");
    }
}

void NetDriver::update(const std::function<void(SwitchState &)> &change) const
{
    try {
        // The callback works on the state itself, without the copy serve() makes: if it throws,
        // changes made so far are kept. It must not call back into the same driver, whose lock is
        // held and not recursive.
        impl_->state.with([&](SwitchState &s) { change(s); });
    } catch (const ModelStateUnavailable &) {
        detail::fatal("cannot open the model network driver's state");
    }
}

void NetDriver::set_link_status(uint32_t port_mask, uint32_t status) const
{
    update([&](SwitchState &s) {
        // The status is stored without the range check of SWITCH_SET_LINKSTATUS, and mask bits
        // that name no port are ignored.
        for (size_t i = 0; i < s.ports.size(); ++i)
            if (port_mask & kPortMasks[i]) s.ports[i].link_status = status;
    });
}

size_t net_record_size(unsigned long code)
{
    // A negative size means the command is not in the table; the size encoded in the ioctl number
    // is used then, as it is for a code wider than 32 bits.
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
        // Words count from 0, so in "driver net PATH" the path is word 2.
        std::string path = word(line, 2);
        if (word(line, 1) != "net") return "driver net needs a device path";
        // A non-empty string is the problem to report; the empty result at the end means the line
        // was accepted.
        if (std::string e = phone_file_problem("driver", path, root); !e.empty()) return e;
        if (!rest(line, 3).empty()) return "driver net needs one device path";
        // The device path needs a file under the root, so it is made once the line has passed its
        // checks.
        write_file(root + path, "", 0644);
        // The attach function below gets this line without its first word, which is why the path
        // is word 1 there.
        attach += "driver net " + path + "\n";
        return {};
    },
    [](const std::string &args, const std::string &root, const AddNode &add) {
        // The file name does not depend on the device path, so two device nodes under one root
        // drive the same switch.
        NetDriver driver(root + "/.sim/net-driver");
        // The driver is a local, and the handler's shared Impl keeps the state alive for the node.
        add(word(args, 1), std::make_shared<DeviceNode>(driver.handler(), driver.record_size()));
    },
};

}  // namespace tovansim::detail
