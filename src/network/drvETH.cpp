// The host Ethernet interface: brought up and down by the platform script,
// and a few 802.1X, VLAN and LLDP settings handed to the network driver as
// they are given. The interface's state lives in the system and the driver.
#include "tovan/eth.h"

#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "core/probe.h"
#include "network/net_ioctl.h"
#include "network/netinit.h"
#include "tovan/capability.h"

using namespace tovan;
using namespace tovan::net;

TOVAN_CACHED_FLAG_QUERY(Cap_Ethernet, "ethernet")

TOVAN_EXPORT int eth_Tovan_init(void) { return run_netinit(TOVAN_SITE, "eth-init"); }

TOVAN_EXPORT int eth_enable(void) { return run_netinit(TOVAN_SITE, "eth-up"); }

TOVAN_EXPORT int eth_disable(void) { return run_netinit(TOVAN_SITE, "eth-down"); }

TOVAN_EXPORT int eth_8021x_multicast_processingmode_set(unsigned int mode)
{
    // The driver knows the modes; they pass unchecked.
    WordRecord record{.value = mode};
    return request<ETH_IOCTL_8021X_MULTICAST_PROCESSINGMODE_SET>(TOVAN_SITE, record);
}

TOVAN_EXPORT int eth_8021x_macpc_get(uint8_t *pc_mac)
{
    if (!check::not_null(TOVAN_SITE, pc_mac, "pc_mac")) return -1;
    // The driver writes the address straight into the caller's buffer.
    BufferRecord record{.buffer = pc_mac};
    return request<ETH_IOCTL_8021X_MACPC_GET>(TOVAN_SITE, record);
}

TOVAN_EXPORT int eth_8021x_macpc_clear(void) { return request<ETH_IOCTL_8021X_MACPC_CLEAR>(TOVAN_SITE); }

TOVAN_EXPORT int eth_AddVlanTag(const uint32_t *Value)
{
    if (!check::not_null(TOVAN_SITE, Value, "Value")) return -1;
    WordPairRecord record{.first = Value[0], .second = Value[1]};
    return request<ETH_IOCTL_VLAN_TAG>(TOVAN_SITE, record);
}

TOVAN_EXPORT int eth_SetLldpEgressPort(unsigned int port1, unsigned int port2)
{
    WordRecord record{.value = (port1 != 0 ? kPort1 : 0) | (port2 != 0 ? kPort2 : 0)};
    return request<ETH_IOCTL_SET_LLDP_PORT_MASK>(TOVAN_SITE, record);
}
