// The model network driver's state as text: what a driver on a state file
// reads and writes on every request. One line per value, a key and its
// numbers; a collection writes one line per element under its key.
#include <string>

#include "models/model_state.h"
#include "tovansim/net_driver.h"

namespace tovansim {

// The fields of each element of a collection, in line order (found by the
// text form through argument-dependent lookup).
template <class F>
void fields(RateLimit &r, F &&f)
{
    // The order of these calls is the line format, for writing and reading alike: packet mask 1,
    // port mask 2 and limit 300 give "rate_limit 1 2 300". Reordering them would misread existing
    // files, whose header still matches.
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
    // The name follows as 255 separate numbers, so a space or newline in it cannot break the line
    // format.
    f(r.ipv6);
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
    f(r.ports), f(r.vlan_id), f(r.flag), f(r.mode);
}

namespace {

// Every scalar and array of the state, through `f(key, value)`.
template <class S, class F>
void scalars(S &s, F &f)
{
    // S is a const SwitchState with a TextWriter and a mutable one with a TextReader. One list for
    // both directions keeps the keys from drifting apart; a new field added here is both saved and
    // loaded.
    for (size_t i = 0; i < s.ports.size(); ++i) {
        auto &p = s.ports[i];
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
    // An array puts its elements on one line. When a line read back is too short, the remaining
    // elements keep their defaults.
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
    // The prefix separates names that the switch uses too: "rule_listings" and "dos" appear in
    // both parts, and a reader looking up a shared key would find one line for two fields.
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

constexpr const char *kHeader = "tovansim-net-driver 1";

}  // namespace

std::string net_state_text(const SwitchState &s)
{
    // ModelState compares this text with what it read to decide whether to write, so equal states
    // must give equal text. A new, empty file differs from the text of the defaults, so even a
    // first get fills it.
    TextWriter w(kHeader);
    scalars(s, w);
    w.rows("rate_limit", s.rate_limits);
    w.rows("mac", s.mac_table);
    w.rows("bpdu_forward", s.bpdu_forwards);
    w.rows("packet_forward", s.packet_forwards);
    w.rows("packet_drop", s.packet_drops);
    // rows() does not apply the prefix, so the key spells it out.
    w.rows("eth.rule", s.eth.rules);
    w.rows("eth.var", s.eth.vars);
    // The id is the map's key and not a field of the element, so these lines are built by hand.
    // After SWITCH_VLAN_INIT the line is "vlan 1 0 1027 1027".
    for (const auto &[id, v] : s.vlans)
        w.out << "vlan " << id << ' ' << v.learning_mode << ' ' << v.members << ' ' << v.untagged
              << '\n';
    return w.text();
}

SwitchState net_state_from_text(const std::string &text)
{
    SwitchState s;
    TextReader r(text, kHeader);
    if (!r.valid) return s;
    scalars(s, r);
    // Lines of equal key keep their file order in the reader's multimap, so a table comes back in
    // the order it was written.
    r.rows("rate_limit", s.rate_limits);
    r.rows("mac", s.mac_table);
    r.rows("bpdu_forward", s.bpdu_forwards);
    r.rows("packet_forward", s.packet_forwards);
    r.rows("packet_drop", s.packet_drops);
    r.rows("eth.rule", s.eth.rules);
    r.rows("eth.var", s.eth.vars);
    // The id is checked before it is narrowed: 65537 would otherwise become VLAN 1. A line with
    // another count of numbers is skipped, and of two lines with one id the later wins.
    for (const auto &v : r.all("vlan"))
        if (v.size() == 4 && v[0] <= 4095)
            s.vlans[static_cast<uint16_t>(v[0])] = {static_cast<uint32_t>(v[1]),
                                                    static_cast<uint32_t>(v[2]),
                                                    static_cast<uint32_t>(v[3])};
    return s;
}

}  // namespace tovansim
