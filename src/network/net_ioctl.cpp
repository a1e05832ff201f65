/*
 * Opens the network device into the shared descriptor Net_fd, sends ioctl requests through it and
 * vets the port masks, frame-class masks and VLAN ids passed to it. Requests fail while Net_fd is
 * still -1, so Net_fd_init comes first. The checks touch no device: they accept a value silently,
 * or log it under the given name and return false.
 */
#include "network/net_ioctl.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>

#include "core/export.h"
#include "core/init.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/capability.h"
#include "tovan/l2switch.h"

extern "C" {
TOVAN_EXPORT_DATA int Net_fd = -1;
}

extern "C" void Net_fd_init(void)
{
    uint32_t ethernet = 0;
    // A failed query and an answer of 0 both leave Net_fd as it was, with no message from here.
    if (Cap_Ethernet(&ethernet) != 0 || ethernet == 0) return;
    Net_fd = open(TOVAN_NET_DEVICE, O_RDONLY | O_CLOEXEC);
    if (Net_fd < 0) {
        // Copied first, since strerror or the logging may overwrite errno.
        int err = errno;
        TOVAN_LOG("ERROR: Failed to open " TOVAN_NET_DEVICE "! errno=%d %s\n", err, strerror(err));
    }
}

namespace tovan::net {

// Net_fd is used as it is: a device that never opened shows up as the
// request's own failure (EBADF).
int issue(TOVAN_SITE_PARAMS, uint32_t code, const char *name, void *arg)
{
    // A positive ioctl result is folded into 0, so callers get data back only through arg.
    if (ioctl(Net_fd, static_cast<unsigned long>(code), arg) >= 0) return 0;
    int err = errno;
    TOVAN_LOG_AT(TOVAN_HERE, "ERROR: ioctl %s failed! errno=%d: %s\n", name, err, strerror(err));
    return -1;
}

namespace {

// 0x403 passes; 0x404 leaves bit 0x004 after the masking and fails, and 0 fails the first test.
bool is_port_set(uint32_t mask) { return mask != 0 && (mask & ~kAllPorts) == 0; }

enum class Refusal { CpuPort, OnlyOne, Invalid };

// The result is false for every reason, so a check can end in "accepted || refuse(...)" and log
// only on failure.
bool refuse(TOVAN_SITE_PARAMS, const char *name, uint32_t mask, Refusal why)
{
    // The %lu and %lX conversions take an unsigned long, which can be wider than uint32_t.
    unsigned long m = mask;
    switch (why) {
    case Refusal::CpuPort:
        TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s (%lu = 0x%04lX) CPU port not allowed.\n", name, m, m);
        break;
    case Refusal::OnlyOne:
        TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s (%lu = 0x%04lX) Only one port allowed.\n", name, m, m);
        break;
    case Refusal::Invalid:
        TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s (%lu = 0x%04lX) invalid.\n", name, m, m);
        break;
    }
    return false;
}

}  // namespace

bool check_port_mask(TOVAN_SITE_PARAMS, const char *name, uint32_t mask, PortRule rule)
{
    switch (rule) {
    case PortRule::OneExternalPort:
        if (mask == kPort1 || mask == kPort2) return true;
        // Tested before is_port_set, which would accept 0x400 and have a single port reported as
        // "Only one port allowed".
        if (mask == kCpuPort) return refuse(TOVAN_HERE, name, mask, Refusal::CpuPort);
        // 0x003 is refused as more than one port, 0 and 0x004 as invalid.
        return refuse(TOVAN_HERE, name, mask, is_port_set(mask) ? Refusal::OnlyOne : Refusal::Invalid);
    case PortRule::OnePort:
        if (mask == kPort1 || mask == kPort2 || mask == kCpuPort) return true;
        return refuse(TOVAN_HERE, name, mask, is_port_set(mask) ? Refusal::OnlyOne : Refusal::Invalid);
    case PortRule::PortSet:
        return is_port_set(mask) || refuse(TOVAN_HERE, name, mask, Refusal::Invalid);
    case PortRule::PortSetNotCpuAlone:
        // The port-set test comes first: 0x404 is invalid, not a CPU-port refusal.
        if (!is_port_set(mask)) return refuse(TOVAN_HERE, name, mask, Refusal::Invalid);
        return mask != kCpuPort || refuse(TOVAN_HERE, name, mask, Refusal::CpuPort);
    case PortRule::OptionalPortSet:
        return mask == 0 || is_port_set(mask) || refuse(TOVAN_HERE, name, mask, Refusal::Invalid);
    }
    // Reached only by a rule value outside the enumerators, which is refused.
    return refuse(TOVAN_HERE, name, mask, Refusal::Invalid);
}

bool check_packet_mask(TOVAN_SITE_PARAMS, const char *name, uint32_t mask)
{
    constexpr uint32_t kClasses = 0xF3FF;  // bits 10 and 11 are no frame class
    constexpr uint32_t kEveryClass = 0xFFFF;
    // 0xFFFF needs its own test because it contains bits 10 and 11: masked with ~kClasses it
    // leaves 0x0C00.
    if (mask == kEveryClass || (mask != 0 && (mask & ~kClasses) == 0)) return true;
    return refuse(TOVAN_HERE, name, mask, Refusal::Invalid);
}

namespace {
constexpr unsigned kMaxVlanId = 4095;
}

bool check_vlan_id(TOVAN_SITE_PARAMS, const char *name, uint32_t vlan_id)
{
    if (vlan_id <= kMaxVlanId) return true;
    TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s (%u) out of range [0, %u]\n", name, vlan_id, kMaxVlanId);
    return false;
}

bool check_vlan_id_or_all(TOVAN_SITE_PARAMS, const char *name, uint16_t vlan_id)
{
    // 4096 to 65534 are refused; the message gives only the numeric range, not 0xFFFF.
    if (vlan_id <= kMaxVlanId || vlan_id == 0xFFFF) return true;
    TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s (%u) out of range [0, %u]\n", name, unsigned{vlan_id}, kMaxVlanId);
    return false;
}

}  // namespace tovan::net
