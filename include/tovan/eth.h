/**
 * @file eth.h
 * @brief The phone's host Ethernet interface: bringing it up and down, and
 * its 802.1X, VLAN tag and LLDP settings in the network driver.
 *
 * The script functions run "/usr/sbin/netinit.sh" with one command word and
 * rely only on its exit status; they do not need the network driver. The
 * other functions each send one request to the network driver through
 * Net_fd (see l2switch.h); whether the phone has Ethernet at all is
 * Cap_Ethernet() of capability.h. The packet filter's functions, some of
 * which also carry an eth_ name, are in firewall.h.
 *
 * Every function returns 0 on success and -1 on failure, after at most one
 * library line on standard output: a NULL pointer is refused before anything
 * is sent, a failed request logs "ERROR: ioctl %s failed! errno=%d: %s" with
 * the command's name, and a script that exits with a status above 0 logs
 * "'/usr/sbin/netinit.sh WORD' failed with exit status %d". A script that
 * could not be run at all fails without a message. Nothing is retried.
 *
 * errno: after a failed request it is the request's (EBADF when Net_fd is
 * -1); otherwise the library sets none of its own.
 *
 * Threads: no lock is taken and the library keeps no state; each call is one
 * request or one script run on the caller's thread. Values and records are
 * the driver's: they pass unchanged and the caller's are not kept.
 */
#ifndef TOVAN_ETH_H
#define TOVAN_ETH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Initialises the Ethernet interface: runs "/usr/sbin/netinit.sh eth-init".
 * @return 0 when the script exits with 0; otherwise -1 */
int eth_Tovan_init(void);
/** Brings the Ethernet interface up: runs "/usr/sbin/netinit.sh eth-up".
 * @return 0 when the script exits with 0; otherwise -1 */
int eth_enable(void);
/** Takes the Ethernet interface down: runs "/usr/sbin/netinit.sh eth-down".
 * @return 0 when the script exits with 0; otherwise -1 */
int eth_disable(void);

/** Sets how the driver processes 802.1X multicast frames.
 * @param mode the driver's mode number, sent unchecked
 * @return 0 or -1 */
int eth_8021x_multicast_processingmode_set(unsigned int mode);
/** Reads the MAC address of the PC port's device that the driver keeps for
 * 802.1X. The driver writes it straight into `pc_mac`.
 * @param[out] pc_mac not NULL (logged "pc_mac is NULL"); a buffer for the
 *             driver's MAC address, 6 bytes
 * @return 0 or -1; on failure the buffer holds whatever the driver left */
int eth_8021x_macpc_get(uint8_t *pc_mac);
/** Clears the PC port's MAC address that the driver keeps for 802.1X.
 * @return 0 or -1 */
int eth_8021x_macpc_clear(void);
/** Sets the driver's VLAN tag.
 * @param Value not NULL (logged "Value is NULL"); two 32-bit words, sent in
 *              order, whose meaning is the driver's
 * @return 0 or -1 */
int eth_AddVlanTag(const uint32_t *Value);
/** Sets the external ports on which LLDP frames leave the phone: the port
 * mask 0x001 for port 1 and 0x002 for port 2; both off sends 0.
 * @param port1 0 off, any other value on
 * @param port2 0 off, any other value on
 * @return 0 or -1 */
int eth_SetLldpEgressPort(unsigned int port1, unsigned int port2);

#ifdef __cplusplus
}
#endif

#endif
