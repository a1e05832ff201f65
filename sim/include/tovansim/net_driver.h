// The model network driver: a stand-in for the phone's switch driver behind
// /dev/tovan-net. It keeps the switch's state, applies every switch command
// of the driver's request interface to it and answers every query from it,
// so that a program can set something and read it back. Attach it to a phone
// with
//
//     NetDriver driver;
//     phone.device("/dev/tovan-net", driver.handler(), driver.record_size());
//
// Like a driver, it refuses a code it does not know with ENOTTY, a value it
// cannot apply with EINVAL, a missing record with EFAULT, a VLAN or address
// entry that is not there with ENOENT, and a full table with ENOSPC; a
// refused request changes nothing.
//
// The Ethernet interface and packet-filter commands act on EthState. The
// filter's records are laid out by the driver and its callers; the model
// reads only what it needs:
//   - a rule record (ADD_RULE, 500 bytes; ADD_RULE_V6, 728 bytes) carries
//     its name in its first 255 bytes, NUL-terminated: the rule is kept
//     under that name (a rule of a name already kept replaces it; an empty
//     name is EINVAL), and REMOVE_RULE_BY_NAME removes it (ENOENT if none);
//   - a variable record (SET_VAR, 16 bytes) is word 0 the variable's number
//     and words 1 to 3 its value;
//   - an address/port record (ADD_IP_PORT, 720 bytes) is only counted.
// The PC port's MAC address is 6 bytes, which MACPC_GET writes through the
// pointer in its record (EFAULT for a null one) and MACPC_CLEAR zeroes. The
// LLDP port mask takes bits 0x001 and 0x002 only, the denial-of-service
// modes are 0 to 4 with the states 0 and 1; anything else is EINVAL.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tovansim/phone.h"

namespace tovansim {

// Ports, as indices into SwitchState::ports and as port-mask bits.
inline constexpr size_t kPortIndex1 = 0;    // external port 1, mask 0x001
inline constexpr size_t kPortIndex2 = 1;    // external port 2, mask 0x002
inline constexpr size_t kPortIndexCpu = 2;  // the CPU port, mask 0x400
inline constexpr uint32_t kPortMasks[3] = {0x001, 0x002, 0x400};

struct SwitchPort {
    uint32_t link_status = 1;    // what the port reports; SET_LINKSTATUS stores it too
    uint32_t link_mode = 0;      // first word of GET_LINKMODE
    uint32_t link_mode_ext = 0;  // second word of GET_LINKMODE, reported by the PHY
    uint32_t mdix_mode = 1;
    uint32_t stp_state = 0;
    uint32_t flow_control = 0;
    uint32_t test_mode = 0;
    uint32_t eee_mode = 0;
    uint16_t priority = 0;
    uint16_t pvid = 1;
    uint32_t rule_mode = 0;
    uint32_t gigabit = 0;  // answer of ISSWITCH_PORTSUPPORT1G
    uint32_t link_resets = 0;
    uint32_t autoneg_restarts = 0;
    bool operator==(const SwitchPort &) const = default;
};

struct MacEntry {
    std::array<uint8_t, 6> mac{};
    uint32_t ports = 0;
    uint16_t vlan_id = 0;
    uint32_t flag = 0;
    uint32_t mode = 0;
    bool operator==(const MacEntry &) const = default;
};

struct Vlan {
    uint32_t learning_mode = 0;
    uint32_t members = 0;
    uint32_t untagged = 0;
    bool operator==(const Vlan &) const = default;
};

struct RateLimit {
    uint32_t packet_mask = 0;
    uint32_t port_mask = 0;
    uint32_t limit = 0;
    bool operator==(const RateLimit &) const = default;
};

struct BpduForward {
    uint32_t src_ports = 0;
    uint32_t dst_ports = 0;
    uint32_t bpdu_mask = 0;
    uint32_t modify_mode = 0;
    bool operator==(const BpduForward &) const = default;
};

// FORWARD_ALLPACKETS, and FORWARD_ALLPACKETS_NOREDIRECT with dst_ports 0.
struct PacketForward {
    uint32_t src_ports = 0;
    uint32_t dst_ports = 0;
    uint32_t packet_mask = 0;
    uint16_t vlan_id = 0;
    uint32_t modify_mode = 0;
    bool operator==(const PacketForward &) const = default;
};

struct PacketDrop {
    uint32_t in_ports = 0;
    uint32_t packet_mask = 0;
    uint16_t vlan_id = 0;
    bool operator==(const PacketDrop &) const = default;
};

// What the feature queries answer.
struct SwitchFeatures {
    uint16_t priority_queues = 4;
    uint32_t priority_queues_stat = 1;
    uint16_t rule_entries = 64;
    uint32_t rule_entries_stat = 1;
    uint32_t bpdu_redirect = 1;
    uint32_t vlan_learning_mode = 0;
    uint32_t vlan_port_based = 1;
    uint32_t vlan_dot1q = 1;
    uint32_t eee = 1;
    uint32_t green_ethernet = 1;
    uint32_t vlan_separation_modes = 0x3;
    uint32_t acl_fields = 0xFF;
    bool operator==(const SwitchFeatures &) const = default;
};

struct FilterRule {
    uint32_t ipv6 = 0;              // 1: added by ADD_RULE_V6
    std::array<uint8_t, 255> name{};  // NUL-terminated
    bool operator==(const FilterRule &) const = default;
};

struct FilterVar {
    uint32_t number = 0;
    std::array<uint32_t, 3> value{};
    bool operator==(const FilterVar &) const = default;
};

// The host interface and the packet filter.
struct EthState {
    uint32_t dot1x_multicast_mode = 0;
    std::array<uint8_t, 6> pc_mac{};  // all 0: none known
    std::array<uint32_t, 2> vlan_tag{};
    uint32_t lldp_port_mask = 0;
    std::array<uint32_t, 2> filter_enable{};  // the two words of ENABLE_TOVAN_FILTER
    uint32_t cached_ip = 0;
    std::vector<FilterRule> rules;
    std::vector<FilterVar> vars;
    uint32_t ip_port_infos = 0;   // ADD_IP_PORT requests taken
    uint32_t rule_listings = 0;   // LIST_ALL_RULE: the listing goes to the driver's own log
    uint32_t arp_table_logs = 0;  // LOG_ARPREQUEST_TABLE, likewise
    std::array<uint32_t, 5> dos{};
    bool operator==(const EthState &) const = default;
};

struct SwitchState {
    std::array<SwitchPort, 3> ports{};
    uint32_t mdix_status = 0;  // EARLY_INIT
    uint32_t early_inits = 0;
    uint32_t led_test_mode = 0;
    uint32_t green_ethernet_mode = 0;

    uint16_t queues = 4;
    std::array<uint32_t, 8> remap{0, 1, 2, 3, 4, 5, 6, 7};
    std::array<uint16_t, 8> queue_of{0, 0, 1, 1, 2, 2, 3, 3};
    std::vector<RateLimit> rate_limits;

    std::vector<MacEntry> mac_table;
    uint16_t age_seconds = 300;
    uint32_t mirror_src = 0;
    uint32_t mirror_dst = 0;
    uint32_t mirror_stat = 0;

    uint32_t rules_inits = 0;
    uint32_t default_rules = 0;
    uint32_t dot1x = 0;
    uint32_t dot1x_stat = 0;
    uint32_t rule_mode = 0;
    uint32_t rule_listings = 0;  // SHOW_ALLRULES: the listing goes to the driver's own log
    std::vector<BpduForward> bpdu_forwards;
    std::vector<PacketForward> packet_forwards;
    std::vector<PacketDrop> packet_drops;
    std::array<uint32_t, 6> dos{};

    uint32_t vlan_inits = 0;
    uint32_t vlan_status = 0;
    std::map<uint16_t, Vlan> vlans;
    uint32_t unknown_mcast = 0;
    uint32_t phy2_tags = 0;
    uint32_t loop_count = 0;

    SwitchFeatures features;
    EthState eth;
    bool operator==(const SwitchState &) const = default;
};

class NetDriver {
public:
    // The state lives in this driver (and the handlers it hands out).
    NetDriver();
    // The state lives in the host file `state_file`, read and written under
    // a file lock on every request, so every driver on that file, in any
    // process, sees one switch: whole programs on one phone share it.
    explicit NetDriver(std::string state_file);
    ~NetDriver();

    // The driver's side of the device, for Phone::device. Both keep the
    // state alive on their own, so the driver object may go first.
    IoctlHandler handler() const;
    RecordSize record_size() const;

    // One request, as the device would get it.
    IoctlResult request(unsigned long code, void *arg) const;

    // The state, read or changed as one step.
    SwitchState state() const;
    void update(const std::function<void(SwitchState &)> &change) const;

    // The link status that every port of `port_mask` reports.
    void set_link_status(uint32_t port_mask, uint32_t status) const;

private:
    struct Impl;
    static IoctlResult serve(Impl &impl, unsigned long code, void *arg);
    std::shared_ptr<Impl> impl_;
};

// The state as the driver keeps it in its file, and back; a text of another
// kind gives the defaults.
std::string net_state_text(const SwitchState &state);
SwitchState net_state_from_text(const std::string &text);

// The record size of a code of the driver's interface; the code's size field
// for any other code.
size_t net_record_size(unsigned long code);

}  // namespace tovansim
