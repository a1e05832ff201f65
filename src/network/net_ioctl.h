// The channel to the network driver and the argument rules that every switch
// function shares. Each takes the exported function's TOVAN_HERE, so its messages
// name the function that was called, never these helpers.
#pragma once

#include <cstdint>

#include "core/log.h"
#include "tovan_net_uapi.h"

namespace tovan::net {

// Issues the command of `code` on Net_fd with `arg` (null for a command
// without a record). Returns 0, or -1 after the failed-ioctl line naming it.
// The command's parts are plain arguments, so no command object is kept.
int issue(TOVAN_SITE_PARAMS, uint32_t code, const char *name, void *arg);

// The typed forms: the record must be the one the command carries.
template <const Command &C, class Record>
int request(TOVAN_SITE_PARAMS, Record &record)
{
    static_assert(sizeof(Record) == C.record_size, "not the record of this command");
    return issue(TOVAN_HERE, C.code, C.name, &record);
}

template <const Command &C>
int request(TOVAN_SITE_PARAMS)
{
    static_assert(C.record_size == 0, "this command carries a record");
    return issue(TOVAN_HERE, C.code, C.name, nullptr);
}

// Port-mask bits: external ports 1 and 2, and the CPU port.
constexpr uint32_t kPort1 = 0x001;
constexpr uint32_t kPort2 = 0x002;
constexpr uint32_t kCpuPort = 0x400;
constexpr uint32_t kAllPorts = kPort1 | kPort2 | kCpuPort;

enum class PortRule {
    OneExternalPort,     // 0x001 or 0x002
    OnePort,             // 0x001, 0x002 or 0x400
    PortSet,             // any non-zero mask of valid bits
    PortSetNotCpuAlone,  // a port set other than 0x400 alone
    OptionalPortSet,     // 0 or a port set
};

// Each check returns true when the value is accepted; otherwise it has
// logged the switch check message with `name`.
bool check_port_mask(TOVAN_SITE_PARAMS, const char *name, uint32_t mask, PortRule rule);
// Non-zero within 0xF3FF, or exactly 0xFFFF.
bool check_packet_mask(TOVAN_SITE_PARAMS, const char *name, uint32_t mask);
// 0 to 4095.
bool check_vlan_id(TOVAN_SITE_PARAMS, const char *name, uint32_t vlan_id);
// 0 to 4095, or 0xFFFF.
bool check_vlan_id_or_all(TOVAN_SITE_PARAMS, const char *name, uint16_t vlan_id);

}  // namespace tovan::net
