/* The phone's built-in Layer-2 Ethernet switch, managed through the network
 * driver device.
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
 * a rejected call sends nothing and a failed one writes no out-value. The
 * driver keeps all switch state; the meaning of modes and states is its own. */
#ifndef TOVAN_L2SWITCH_H
#define TOVAN_L2SWITCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handle of the network driver device, opened when the library is loaded on a
 * phone with Ethernet; -1 otherwise. */
extern int Net_fd;

/* Port control. */

/* mdixStatus 0-1. */
int L2Switch_EarlyInit(uint32_t mdixStatus);
int L2Switch_ResetSettings(void);
/* portMask: a port set other than the CPU port alone; mdixMode 0-1. */
int L2Switch_SetAutoMDIXPort(uint32_t portMask, uint32_t mdixMode);
/* portMask: one external port; the answer is 0-1. */
int L2Switch_GetAutoMDIXPort(uint32_t portMask, uint32_t *mdixMode);
/* portMask: a port set; linkStatus 1-2. */
int L2Switch_SetLinkStatus(uint32_t portMask, uint32_t linkStatus);
/* portMask: one port; the answer is 1-4. */
int L2Switch_GetLinkStatus(uint32_t portMask, uint32_t *linkStatus);
/* portMask: a port set; linkMode 0-6. */
int L2Switch_SetLinkMode(uint32_t portMask, uint32_t linkMode);
/* portMask: one port. Writes the driver's two link-mode words through the
 * pointers that are not NULL. */
int L2Switch_GetLinkMode(uint32_t portMask, uint32_t *linkMode, uint32_t *linkModeExt);
/* portMask: a port set other than the CPU port alone. */
int L2Switch_ResetLinkOnPort(uint32_t portMask);
int L2Switch_RestartAutoNeg(uint32_t portMask);
/* portMask: a port set other than the CPU port alone; stpState 0-3. */
int L2Switch_setStpState(uint32_t portMask, uint32_t stpState);
/* portMask: one external port. */
int L2Switch_getStpState(uint32_t portMask, uint32_t *stpState);
/* portBitMask: a port set other than the CPU port alone; mode 0-1. */
int L2Switch_SetFlowControlMode(uint32_t portBitMask, uint32_t mode);
/* portBitMask: one external port. */
int L2Switch_GetFlowControlMode(uint32_t portBitMask, uint32_t *mode);
/* ledMode 1-3. */
int L2SW_EthernetLedTest(uint32_t ledMode);
/* portMask: a port set other than the CPU port alone; mode 0-4. */
int L2Switch_SetTestMode(uint32_t portMask, uint32_t mode);
/* portMask: one external port. */
int L2Switch_GetTestMode(uint32_t portMask, uint32_t *mode);
/* portMask: a port set other than the CPU port alone; eeeMode 0-1. */
int L2Switch_SetEEEPort(uint32_t portMask, uint32_t eeeMode);
/* portMask: one external port; the answer is 0-1. */
int L2Switch_GetEEEPort(uint32_t portMask, uint32_t *eeeMode);
/* greenethernetMode 0-1, for the whole switch. */
int L2Switch_SetGreenEthernetPort(uint32_t greenethernetMode);
/* The answer is 0-1. */
int L2Switch_GetGreenEthernetPort(uint32_t *greenethernetMode);

/* Quality of service: priorities and queues 0-7. */

/* queuNum 1-8. */
int L2Switch_QoSInit(uint16_t queuNum);
int L2Switch_SetRemapToDefaults(void);
int L2Switch_SetPriorityRemapping(uint32_t priority, uint32_t remappedPri);
int L2Switch_GetPriorityRemapping(uint32_t priority, uint32_t *remappedPri);
int L2Switch_SetMappingPriorityToQueue(uint32_t priority, uint32_t queue);
int L2Switch_GetMappingPriorityToQueue(uint32_t priority, uint16_t *queue);
/* portMask: a port set. */
int L2Switch_SetPortPriority(uint32_t portMask, uint32_t Priority);
/* portMask: one port. */
int L2Switch_GetPortPriority(uint32_t portMask, uint16_t *Priority);
/* packetMask: a packet mask; portMask: a port set; rateLimit goes to the
 * driver unchecked. */
int L2Switch_RateLimit(uint32_t packetMask, uint32_t portMask, uint32_t rateLimit);

/* Address table and mirroring. mac_addr points to 6 bytes in transmission
 * order. */

/* portBitMask: one port; vlanId 0-4095; flag and mode 0-1. */
int L2Switch_AddMacAddr(const uint8_t *mac_addr, uint32_t portBitMask, uint32_t vlanId,
                        uint32_t flag, uint32_t mode);
/* vlanId 0-4095 or 0xFFFF, checked first; portBitMask: a port set;
 * lookupTableEntry 0-2. */
int L2Switch_DelMacAddr(const uint8_t *mac_addr, uint32_t portBitMask, uint16_t vlanId,
                        uint32_t lookupTableEntry);
int L2Switch_SetAgeTimer(uint16_t ageSecond);
int L2Switch_GetAgeTimer(uint16_t *ageSecond);
/* src_PortMask: one port; mirror_PortMask: one external port, not the
 * source; mirrorStat 0-1. */
int L2Switch_SetPortMirror(uint32_t src_PortMask, uint32_t mirror_PortMask, uint32_t mirrorStat);
int L2Switch_GetPortMirror(uint32_t *src_PortMask, uint32_t *mirror_PortMask,
                           uint32_t *mirrorStat);

/* Traffic rules. Port masks are port sets; bpduMask is non-zero within 0xFF. */

int L2Switch_RulesInit(void);
int L2Switch_AddDefaultRules(void);
/* dot1x and dot1xstat 0-2. */
int L2Switch_AddDot1xRules(uint32_t dot1x, uint32_t dot1xstat);
/* The driver lists the rules itself; nothing comes back. */
int L2Switch_ShowAllRules(void);
int L2Switch_DelAllRules(void);
/* ruleMode 0-1. */
int L2Switch_SetRules(uint32_t ruleMode);
int L2Switch_SetRulesOnPort(uint32_t portBitMask, uint32_t ruleMode);
/* packetModifyMode 0-1. */
int L2Switch_ForwardBPDUs(uint32_t srcPortBitMask, uint32_t dstPortBitMask, uint32_t bpduMask,
                          uint32_t packetModifyMode);
/* vlanId 0-4095 or 0xFFFF. */
int L2Switch_ForwardAllPackets(uint32_t srcPortBitMask, uint32_t dstPortBitMask,
                               uint32_t packetMask, uint16_t vlanId, uint32_t packetModifyMode);
int L2Switch_ForwardAllPacketsNoRedirect(uint32_t srcPortBitMask, uint32_t packetMask,
                                         uint16_t vlanId, uint32_t packetModifyMode);
/* vlanId 0-4095. */
int L2Switch_DropPackets(uint32_t inPortMask, uint32_t packetMask, uint32_t vlanId);
/* eDoSType 0-5; eStatus 0-1. */
int L2Switch_SetDoSProtection(uint32_t eDoSType, uint32_t eStatus);
int L2Switch_GetDoSProtection(uint32_t eDoSType, uint32_t *pStatus);

/* VLANs. */

int L2Switch_VlanInit(void);
/* mode 0 only; vlanStatus 0-1. */
int L2Switch_SetVlanMode(uint32_t mode, uint32_t vlanStatus);
int L2Switch_GetVlanMode(uint32_t mode, uint32_t *vlanStatus);
/* vlanId 0-4095; learningMode 0-3. */
int L2Switch_CreateVlan(uint32_t vlanId, uint32_t learningMode);
int L2Switch_DeleteVlan(uint32_t vlanId);
/* vlanId 0-4096; portMember: a port set; portUntagMember: an optional port
 * set. */
int L2Switch_AddVlanPort(uint32_t vlanId, uint32_t portMember, uint32_t portUntagMember);
/* ports: a port set. */
int L2Switch_SetPVID(uint32_t vlanId, uint32_t ports);
/* port: one port. */
int L2Switch_GetPVID(uint16_t *vlanId, uint32_t port);
/* mode 0-1. */
int L2Switch_SetUnknownMcastFwdDest(uint32_t mode);
int L2Switch_GetUnknownMcastFwdDest(uint32_t *mode);
/* phy2Tags 0-1; loop_count 0-4095. */
int L2Switch_VLAN_no_separation(uint32_t phy2Tags, uint32_t loop_count);
/* Creates the VLANs vlanIDStart to vlanIDEnd (each 0-4095, passed as given)
 * with their ports in one request; learningMode 0-1. */
int L2Switch_CreateVlanAndAddItToPort(uint32_t vlanIDStart, uint32_t vlanIDEnd,
                                      uint32_t learningMode, uint32_t portMember,
                                      uint32_t portUntagMember);

/* Feature queries: the driver's answers, unchanged and never cached. */

/* portMask: one port. */
int L2Switch_IsSwitchPortSupport1G(uint32_t portMask, uint32_t *stat);
int L2Switch_IsSwitchSupportPriorityQ(uint16_t *pri_q, uint32_t *stat);
int L2Switch_IsSwitchSupportL2TrafficRules(uint16_t *rules_entries, uint32_t *stat);
int L2Switch_IsSwitchSupportBPDUsRedirectRules(uint32_t *stat);
int L2Switch_VLANLearningMode(uint32_t *stat);
int L2Switch_SwitchSupportVlanPortBasedMode(uint32_t *stat);
int L2Switch_SwitchSupportVlanDot1qMode(uint32_t *stat);
int L2Switch_IsSwitchSupportEEE(uint32_t *stat);
int L2Switch_IsSwitchSupportGreenEthernet(uint32_t *stat);
int L2Switch_SwitchSupportedVlanSeparationModes(uint32_t *stat);
int L2Switch_SwitchSupportedACLFields(uint32_t *stat);

#ifdef __cplusplus
}
#endif

#endif
