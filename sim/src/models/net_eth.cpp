// The model network driver's Ethernet interface and packet filter: their
// commands applied to an EthState.
#include <cerrno>
#include <cstring>

#include "models/net_request.h"
#include "tovan_net_uapi.h"

namespace tovansim::net_model {

namespace {

// A name that ends within its field, zero-filled after its NUL.
std::array<uint8_t, 255> name_in(const uint8_t *field)
{
    // The zeros behind the copied part let two names be compared as whole arrays: bytes a caller
    // leaves after its NUL never reach the state.
    std::array<uint8_t, 255> name{};
    const void *end = memchr(field, 0, name.size());
    size_t n = end == nullptr ? name.size() : static_cast<size_t>(static_cast<const uint8_t *>(end) - field);
    // An empty name and one without a NUL in its 255 bytes are both refused, so the longest name
    // accepted has 254 bytes.
    if (n == 0 || n == name.size()) throw Refusal{EINVAL};
    memcpy(name.data(), field, n);
    return name;
}

void add_rule(EthState &e, const uint8_t *record, uint32_t ipv6)
{
    FilterRule rule{ipv6, name_in(record)};
    // The name alone identifies a rule, so an IPv6 rule takes the place of an IPv4 rule of the
    // same name. Searching first also lets a full table accept a replacement, since the size check
    // is in append_rule.
    for (FilterRule &old : e.rules) {
        if (old.name == rule.name) {
            old = rule;
            return;
        }
    }
    append_rule(e.rules, rule);
}

}  // namespace

bool apply_eth(EthState &e, uint32_t code, void *arg)
{
    using namespace tovan::net;
    switch (code) {
    case ETH_IOCTL_8021X_MULTICAST_PROCESSINGMODE_SET.code:
        e.dot1x_multicast_mode = Io<WordRecord>(arg).r.value;
        return true;
    case ETH_IOCTL_8021X_MACPC_GET.code: {
        Io<BufferRecord> io(arg);
        // The record carries a pointer and the address goes out through it; the record itself
        // stays as it was, so no answer() follows.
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
        // Bits 0 and 1 are the ones allowed: 3 passes, 4 is refused.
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
        add_rule(e, Io<FilterRuleRecord>(arg).r.bytes, 0);
        return true;
    case ETH_IOCTL_ADD_RULE_V6.code:
        add_rule(e, Io<FilterRuleV6Record>(arg).r.bytes, 1);
        return true;
    case ETH_IOCTL_REMOVE_RULE_BY_NAME.code: {
        Io<RuleNameRecord> io(arg);
        // The name takes the same zero-filled form it was stored in, which the array comparison
        // below needs.
        auto name = name_in(reinterpret_cast<const uint8_t *>(io.r.name));
        if (std::erase_if(e.rules, [&](const FilterRule &r) { return r.name == name; }) == 0)
            throw Refusal{ENOENT};
        return true;
    }
    case ETH_IOCTL_REMOVE_ALL_RULE.code:
        e.rules.clear();
        return true;
    case ETH_IOCTL_LIST_ALL_RULE.code:
        ++e.rule_listings;
        return true;
    case ETH_IOCTL_LOG_ARPREQUEST_TABLE.code:
        ++e.arp_table_logs;
        return true;
    case ETH_IOCTL_SET_VAR.code: {
        Io<FilterVarRecord> io(arg);
        uint32_t words[4];
        // The first word is the variable's number, its key in the table; the other three are its
        // value.
        memcpy(words, io.r.bytes, sizeof words);
        FilterVar var{words[0], {words[1], words[2], words[3]}};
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
        // The temporary refuses a null argument; the record's contents are not kept, the request
        // is just counted.
        Io<FilterIpPortRecord>{arg};
        ++e.ip_port_infos;
        return true;
    case ETH_IOCTL_SET_DOS_PROTECTION.code: {
        Io<WordPairRecord> io(arg);
        // The index runs from 0 to 4 and the value is 0 or 1; either one out of range throws
        // before the store.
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

}  // namespace tovansim::net_model
