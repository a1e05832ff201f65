/**
 * @file l2switch.h
 * @brief The phone's built-in Layer-2 Ethernet switch, managed through the
 * network driver device.
 *
 * Port masks: 0x001 external port 1, 0x002 external port 2, 0x400 the CPU
 * port; no other bit may be set. Each mask parameter accepts what its comment
 * says: one external port (0x001, 0x002), one port (also 0x400), a port set
 * (any non-zero combination), a port set other than 0x400 alone, or an
 * optional port set (also 0). Packet masks select frame classes: non-zero
 * within 0xF3FF, or 0xFFFF for all. VLAN identifiers are 0 to 4095.
 *
 * Every function returns 0 on success and -1 on failure, after one message on
 * standard output. Arguments are checked in order before anything is sent;
 * a rejected call sends nothing and a failed one writes no out-value. Each
 * accepted call sends one request to the driver. The driver keeps all switch
 * state; the meaning of modes and states is its own. Records passed by
 * pointer belong to the caller and are not kept after the call returns.
 *
 * A failure is one of: a rejected argument; a failed request (the driver
 * refused it, or Net_fd never opened); or, for the getters that name an
 * answer range, an answer outside it, which is then not written.
 *
 * errno: a rejected argument sets none, so errno is whatever it was before.
 * After a failed request it is the request's errno, as the message shows
 * (EBADF when Net_fd is -1). After an answer out of range the request
 * succeeded and errno is not meaningful.
 *
 * Threads: the library keeps no switch state and takes no lock; each call
 * builds its record on its own stack and issues one request on Net_fd, which
 * only the library's load writes. Calls may be made from several threads;
 * how concurrent requests are ordered, and whether a read-then-write sequence
 * of calls stays consistent, is up to the driver.
 */
#ifndef TOVAN_L2SWITCH_H
#define TOVAN_L2SWITCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Handle of the network driver device, opened read-only when the library is
 * loaded on a phone with Ethernet (see Cap_Ethernet()); -1 otherwise, also
 * when the open failed (logged). Never closed and never written again after
 * the load; the library owns it, a caller must neither close nor replace it. */
extern int Net_fd;

/** @name Port control
 * Each returns 0 on success, or -1 on failure with no out-value written; see
 * the file's description for errno and threads.
 * @{ */

/** The switch's early initialisation.
 * @param mdixStatus 0-1
 * @return 0 or -1 */
int L2Switch_EarlyInit(uint32_t mdixStatus);
/** Resets the switch settings; no arguments, one request.
 * @return 0 or -1 */
int L2Switch_ResetSettings(void);
/** Sets the automatic MDI/MDI-X mode of ports.
 * @param portMask a port set other than the CPU port alone
 * @param mdixMode 0-1
 * @return 0 or -1 */
int L2Switch_SetAutoMDIXPort(uint32_t portMask, uint32_t mdixMode);
/** Reads the automatic MDI/MDI-X mode of one port.
 * @param portMask one external port
 * @param[out] mdixMode not NULL; receives the answer, which must be 0-1
 * @return 0 or -1 */
int L2Switch_GetAutoMDIXPort(uint32_t portMask, uint32_t *mdixMode);
/** Sets the link status of ports.
 * @param portMask a port set
 * @param linkStatus 1-2
 * @return 0 or -1 */
int L2Switch_SetLinkStatus(uint32_t portMask, uint32_t linkStatus);
/** Reads the link status of one port.
 * @param portMask one port
 * @param[out] linkStatus not NULL; receives the answer, which must be 1-4
 * @return 0 or -1 */
int L2Switch_GetLinkStatus(uint32_t portMask, uint32_t *linkStatus);
/** Sets the link mode of ports.
 * @param portMask a port set
 * @param linkMode 0-6
 * @return 0 or -1 */
int L2Switch_SetLinkMode(uint32_t portMask, uint32_t linkMode);
/** Reads the driver's two link-mode words of one port, writing them through
 * the pointers that are not NULL; both may be NULL.
 * @param portMask one port
 * @param[out] linkMode NULL, or receives the first word
 * @param[out] linkModeExt NULL, or receives the second word
 * @return 0 or -1 */
int L2Switch_GetLinkMode(uint32_t portMask, uint32_t *linkMode, uint32_t *linkModeExt);
/** Resets the link on ports.
 * @param portMask a port set other than the CPU port alone
 * @return 0 or -1 */
int L2Switch_ResetLinkOnPort(uint32_t portMask);
/** Restarts auto-negotiation on ports.
 * @param portMask a port set other than the CPU port alone
 * @return 0 or -1 */
int L2Switch_RestartAutoNeg(uint32_t portMask);
/** Sets the spanning-tree state of ports.
 * @param portMask a port set other than the CPU port alone
 * @param stpState 0-3
 * @return 0 or -1 */
int L2Switch_setStpState(uint32_t portMask, uint32_t stpState);
/** Reads the spanning-tree state of one port, unchecked.
 * @param portMask one external port
 * @param[out] stpState not NULL; receives the answer
 * @return 0 or -1 */
int L2Switch_getStpState(uint32_t portMask, uint32_t *stpState);
/** Sets the flow-control mode of ports.
 * @param portBitMask a port set other than the CPU port alone
 * @param mode 0-1
 * @return 0 or -1 */
int L2Switch_SetFlowControlMode(uint32_t portBitMask, uint32_t mode);
/** Reads the flow-control mode of one port, unchecked.
 * @param portBitMask one external port
 * @param[out] mode not NULL; receives the answer
 * @return 0 or -1 */
int L2Switch_GetFlowControlMode(uint32_t portBitMask, uint32_t *mode);
/** Runs the Ethernet LED test.
 * @param ledMode 1-3
 * @return 0 or -1 */
int L2SW_EthernetLedTest(uint32_t ledMode);
/** Sets the test mode of ports.
 * @param portMask a port set other than the CPU port alone
 * @param mode 0-4
 * @return 0 or -1 */
int L2Switch_SetTestMode(uint32_t portMask, uint32_t mode);
/** Reads the test mode of one port, unchecked.
 * @param portMask one external port
 * @param[out] mode not NULL; receives the answer
 * @return 0 or -1 */
int L2Switch_GetTestMode(uint32_t portMask, uint32_t *mode);
/** Sets Energy-Efficient Ethernet on ports.
 * @param portMask a port set other than the CPU port alone
 * @param eeeMode 0-1
 * @return 0 or -1 */
int L2Switch_SetEEEPort(uint32_t portMask, uint32_t eeeMode);
/** Reads Energy-Efficient Ethernet of one port.
 * @param portMask one external port
 * @param[out] eeeMode not NULL; receives the answer, which must be 0-1
 * @return 0 or -1 */
int L2Switch_GetEEEPort(uint32_t portMask, uint32_t *eeeMode);
/** Sets green Ethernet for the whole switch.
 * @param greenethernetMode 0-1
 * @return 0 or -1 */
int L2Switch_SetGreenEthernetPort(uint32_t greenethernetMode);
/** Reads green Ethernet of the whole switch.
 * @param[out] greenethernetMode not NULL; receives the answer, which must be
 *             0-1
 * @return 0 or -1 */
int L2Switch_GetGreenEthernetPort(uint32_t *greenethernetMode);

/** @} */

/** @name Quality of service
 * Priorities and queues are 0-7. Each returns 0 on success, or -1 on failure
 * with no out-value written; answers are not range-checked.
 * @{ */

/** Initialises quality of service with a number of queues.
 * @param queuNum 1-8
 * @return 0 or -1 */
int L2Switch_QoSInit(uint16_t queuNum);
/** Restores the default priority remapping; no arguments, one request.
 * @return 0 or -1 */
int L2Switch_SetRemapToDefaults(void);
/** Remaps one priority to another.
 * @param priority 0-7
 * @param remappedPri 0-7
 * @return 0 or -1 */
int L2Switch_SetPriorityRemapping(uint32_t priority, uint32_t remappedPri);
/** Reads what one priority is remapped to.
 * @param priority 0-7
 * @param[out] remappedPri not NULL; receives the answer
 * @return 0 or -1 */
int L2Switch_GetPriorityRemapping(uint32_t priority, uint32_t *remappedPri);
/** Maps one priority to a queue.
 * @param priority 0-7
 * @param queue 0-7
 * @return 0 or -1 */
int L2Switch_SetMappingPriorityToQueue(uint32_t priority, uint32_t queue);
/** Reads the queue of one priority.
 * @param priority 0-7
 * @param[out] queue not NULL; receives the answer
 * @return 0 or -1 */
int L2Switch_GetMappingPriorityToQueue(uint32_t priority, uint16_t *queue);
/** Sets the priority of ports.
 * @param portMask a port set
 * @param Priority 0-7
 * @return 0 or -1 */
int L2Switch_SetPortPriority(uint32_t portMask, uint32_t Priority);
/** Reads the priority of one port.
 * @param portMask one port
 * @param[out] Priority not NULL; receives the answer
 * @return 0 or -1 */
int L2Switch_GetPortPriority(uint32_t portMask, uint16_t *Priority);
/** Limits the rate of frame classes on ports.
 * @param packetMask a packet mask
 * @param portMask a port set
 * @param rateLimit goes to the driver unchecked
 * @return 0 or -1 */
int L2Switch_RateLimit(uint32_t packetMask, uint32_t portMask, uint32_t rateLimit);

/** @} */

/** @name Address table and mirroring
 * mac_addr points to 6 bytes in transmission order; they are copied into the
 * request and not kept. Each returns 0 on success, or -1 on failure with no
 * out-value written; answers are not range-checked.
 * @{ */

/** Adds an address to the switch's address table.
 * @param mac_addr not NULL; 6 bytes
 * @param portBitMask one port
 * @param vlanId 0-4095
 * @param flag 0-1
 * @param mode 0-1
 * @return 0 or -1 */
int L2Switch_AddMacAddr(const uint8_t *mac_addr, uint32_t portBitMask, uint32_t vlanId,
                        uint32_t flag, uint32_t mode);
/** Deletes an address from the switch's address table. Unlike the other
 * calls, vlanId is checked before mac_addr.
 * @param mac_addr not NULL; 6 bytes
 * @param portBitMask a port set
 * @param vlanId 0-4095 or 0xFFFF, checked first
 * @param lookupTableEntry 0-2
 * @return 0 or -1 */
int L2Switch_DelMacAddr(const uint8_t *mac_addr, uint32_t portBitMask, uint16_t vlanId,
                        uint32_t lookupTableEntry);
/** Sets the address ageing time.
 * @param ageSecond goes to the driver unchecked
 * @return 0 or -1 */
int L2Switch_SetAgeTimer(uint16_t ageSecond);
/** Reads the address ageing time.
 * @param[out] ageSecond not NULL; receives the answer
 * @return 0 or -1 */
int L2Switch_GetAgeTimer(uint16_t *ageSecond);
/** Mirrors one port's traffic to another.
 * @param src_PortMask one port
 * @param mirror_PortMask one external port, not the source (checked last)
 * @param mirrorStat 0-1
 * @return 0 or -1 */
int L2Switch_SetPortMirror(uint32_t src_PortMask, uint32_t mirror_PortMask, uint32_t mirrorStat);
/** Reads the port mirror; all three answers are written, or none.
 * @param[out] src_PortMask not NULL; receives the source port mask
 * @param[out] mirror_PortMask not NULL; receives the mirror port mask
 * @param[out] mirrorStat not NULL; receives the mirror state
 * @return 0 or -1 */
int L2Switch_GetPortMirror(uint32_t *src_PortMask, uint32_t *mirror_PortMask,
                           uint32_t *mirrorStat);

/** @} */

/** @name Traffic rules
 * Port masks are port sets; bpduMask is non-zero within 0xFF. Each returns 0
 * on success or -1 on failure; see the file's description for errno and
 * threads.
 * @{ */

/** Initialises the traffic rules; no arguments, one request.
 * @return 0 or -1 */
int L2Switch_RulesInit(void);
/** Adds the driver's default rules; no arguments, one request.
 * @return 0 or -1 */
int L2Switch_AddDefaultRules(void);
/** Adds the 802.1X rules.
 * @param dot1x 0-2
 * @param dot1xstat 0-2
 * @return 0 or -1 */
int L2Switch_AddDot1xRules(uint32_t dot1x, uint32_t dot1xstat);
/** Asks the driver to list the rules itself; nothing comes back.
 * @return 0 or -1 */
int L2Switch_ShowAllRules(void);
/** Deletes all rules; no arguments, one request.
 * @return 0 or -1 */
int L2Switch_DelAllRules(void);
/** Sets the rule mode of the switch.
 * @param ruleMode 0-1
 * @return 0 or -1 */
int L2Switch_SetRules(uint32_t ruleMode);
/** Sets the rule mode of ports.
 * @param portBitMask a port set
 * @param ruleMode 0-1
 * @return 0 or -1 */
int L2Switch_SetRulesOnPort(uint32_t portBitMask, uint32_t ruleMode);
/** Forwards bridge protocol frames from ports to ports.
 * @param srcPortBitMask a port set
 * @param dstPortBitMask a port set
 * @param bpduMask non-zero within 0xFF
 * @param packetModifyMode 0-1
 * @return 0 or -1 */
int L2Switch_ForwardBPDUs(uint32_t srcPortBitMask, uint32_t dstPortBitMask, uint32_t bpduMask,
                          uint32_t packetModifyMode);
/** Forwards frame classes from ports to ports.
 * @param srcPortBitMask a port set
 * @param dstPortBitMask a port set
 * @param packetMask a packet mask
 * @param vlanId 0-4095 or 0xFFFF
 * @param packetModifyMode 0-1
 * @return 0 or -1 */
int L2Switch_ForwardAllPackets(uint32_t srcPortBitMask, uint32_t dstPortBitMask,
                               uint32_t packetMask, uint16_t vlanId, uint32_t packetModifyMode);
/** Forwards frame classes from ports without redirecting them.
 * @param srcPortBitMask a port set
 * @param packetMask a packet mask
 * @param vlanId 0-4095 or 0xFFFF
 * @param packetModifyMode 0-1
 * @return 0 or -1 */
int L2Switch_ForwardAllPacketsNoRedirect(uint32_t srcPortBitMask, uint32_t packetMask,
                                         uint16_t vlanId, uint32_t packetModifyMode);
/** Drops frame classes arriving on ports.
 * @param inPortMask a port set
 * @param packetMask a packet mask
 * @param vlanId 0-4095
 * @return 0 or -1 */
int L2Switch_DropPackets(uint32_t inPortMask, uint32_t packetMask, uint32_t vlanId);
/** Turns one kind of denial-of-service protection on or off.
 * @param eDoSType 0-5
 * @param eStatus 0-1
 * @return 0 or -1 */
int L2Switch_SetDoSProtection(uint32_t eDoSType, uint32_t eStatus);
/** Reads one kind of denial-of-service protection.
 * @param eDoSType 0-5
 * @param[out] pStatus not NULL; receives the answer, unchecked; untouched on
 *             failure
 * @return 0 or -1 */
int L2Switch_GetDoSProtection(uint32_t eDoSType, uint32_t *pStatus);

/** @} */

/** @name VLANs
 * Each returns 0 on success, or -1 on failure with no out-value written;
 * answers are not range-checked.
 * @{ */

/** Initialises the VLANs; no arguments, one request.
 * @return 0 or -1 */
int L2Switch_VlanInit(void);
/** Sets the VLAN status of a mode.
 * @param mode 0 only
 * @param vlanStatus 0-1
 * @return 0 or -1 */
int L2Switch_SetVlanMode(uint32_t mode, uint32_t vlanStatus);
/** Reads the VLAN status of a mode.
 * @param mode 0 only
 * @param[out] vlanStatus not NULL; receives the answer
 * @return 0 or -1 */
int L2Switch_GetVlanMode(uint32_t mode, uint32_t *vlanStatus);
/** Creates a VLAN.
 * @param vlanId 0-4095
 * @param learningMode 0-3
 * @return 0 or -1 */
int L2Switch_CreateVlan(uint32_t vlanId, uint32_t learningMode);
/** Deletes a VLAN.
 * @param vlanId 0-4095
 * @return 0 or -1 */
int L2Switch_DeleteVlan(uint32_t vlanId);
/** Adds ports to a VLAN. The identifier may be 4096 here, one above the
 * other calls' bound, as the driver takes it.
 * @param vlanId 0-4096
 * @param portMember a port set
 * @param portUntagMember an optional port set
 * @return 0 or -1 */
int L2Switch_AddVlanPort(uint32_t vlanId, uint32_t portMember, uint32_t portUntagMember);
/** Sets the port VLAN identifier of ports.
 * @param vlanId 0-4095
 * @param ports a port set
 * @return 0 or -1 */
int L2Switch_SetPVID(uint32_t vlanId, uint32_t ports);
/** Reads the port VLAN identifier of one port.
 * @param[out] vlanId not NULL, checked first; receives the answer
 * @param port one port
 * @return 0 or -1 */
int L2Switch_GetPVID(uint16_t *vlanId, uint32_t port);
/** Sets where unknown multicast frames go.
 * @param mode 0-1
 * @return 0 or -1 */
int L2Switch_SetUnknownMcastFwdDest(uint32_t mode);
/** Reads where unknown multicast frames go.
 * @param[out] mode not NULL; receives the answer
 * @return 0 or -1 */
int L2Switch_GetUnknownMcastFwdDest(uint32_t *mode);
/** Turns off VLAN separation.
 * @param phy2Tags 0-1
 * @param loop_count 0-4095
 * @return 0 or -1 */
int L2Switch_VLAN_no_separation(uint32_t phy2Tags, uint32_t loop_count);
/** Creates the VLANs vlanIDStart to vlanIDEnd with their ports in one
 * request. A reversed range goes to the driver as given.
 * @param vlanIDStart 0-4095
 * @param vlanIDEnd 0-4095
 * @param learningMode 0-1
 * @param portMember a port set
 * @param portUntagMember an optional port set
 * @return 0 or -1 */
int L2Switch_CreateVlanAndAddItToPort(uint32_t vlanIDStart, uint32_t vlanIDEnd,
                                      uint32_t learningMode, uint32_t portMember,
                                      uint32_t portUntagMember);

/** @} */

/** @name Feature queries
 * The driver's answers, unchanged and never cached. Every pointer must not
 * be NULL; each returns 0 after writing all its answers, or -1 with none
 * written.
 * @{ */

/** Whether one port supports 1 Gbit/s.
 * @param portMask one port
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_IsSwitchPortSupport1G(uint32_t portMask, uint32_t *stat);
/** Whether the switch supports priority queues, and how many.
 * @param[out] pri_q receives the number of queues
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_IsSwitchSupportPriorityQ(uint16_t *pri_q, uint32_t *stat);
/** Whether the switch supports Layer-2 traffic rules, and how many entries.
 * @param[out] rules_entries receives the number of rule entries
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_IsSwitchSupportL2TrafficRules(uint16_t *rules_entries, uint32_t *stat);
/** Whether the switch supports redirect rules for bridge protocol frames.
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_IsSwitchSupportBPDUsRedirectRules(uint32_t *stat);
/** The switch's VLAN learning mode.
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_VLANLearningMode(uint32_t *stat);
/** Whether the switch supports port-based VLANs.
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_SwitchSupportVlanPortBasedMode(uint32_t *stat);
/** Whether the switch supports 802.1Q VLANs.
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_SwitchSupportVlanDot1qMode(uint32_t *stat);
/** Whether the switch supports Energy-Efficient Ethernet.
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_IsSwitchSupportEEE(uint32_t *stat);
/** Whether the switch supports green Ethernet.
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_IsSwitchSupportGreenEthernet(uint32_t *stat);
/** The VLAN separation modes the switch supports.
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_SwitchSupportedVlanSeparationModes(uint32_t *stat);
/** The access-control-list fields the switch supports.
 * @param[out] stat receives the answer
 * @return 0 or -1 */
int L2Switch_SwitchSupportedACLFields(uint32_t *stat);

/** @} */

#ifdef __cplusplus
}
#endif

#endif
