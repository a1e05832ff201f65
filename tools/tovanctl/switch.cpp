#include "call.h"
#include "tovan/l2switch.h"
#include "tovanctl.h"

namespace tovanctl {

void add_switch(CLI::App &app, Output &out)
{
    auto *sw = app.add_subcommand("switch", "the Ethernet switch: ports, QoS, VLANs, address table, rules, features");
    sw->require_subcommand(1);
    sw->footer(std::string("Port masks: 0x001 port 1, 0x002 port 2, 0x400 the CPU port. ") + kNumberRule);
    add_call(*sw, out, "L2Switch_EarlyInit", L2Switch_EarlyInit, {"mdixStatus"});
    add_call(*sw, out, "L2Switch_ResetSettings", L2Switch_ResetSettings, {});
    add_call(*sw, out, "L2Switch_SetAutoMDIXPort", L2Switch_SetAutoMDIXPort, {"portMask", "mdixMode"});
    add_call(*sw, out, "L2Switch_GetAutoMDIXPort", L2Switch_GetAutoMDIXPort, {"portMask", "mdixMode"});
    add_call(*sw, out, "L2Switch_SetLinkStatus", L2Switch_SetLinkStatus, {"portMask", "linkStatus"});
    add_call(*sw, out, "L2Switch_GetLinkStatus", L2Switch_GetLinkStatus, {"portMask", "linkStatus"});
    add_call(*sw, out, "L2Switch_SetLinkMode", L2Switch_SetLinkMode, {"portMask", "linkMode"});
    add_call(*sw, out, "L2Switch_GetLinkMode", L2Switch_GetLinkMode, {"portMask", "linkMode", "linkModeExt"});
    add_call(*sw, out, "L2Switch_ResetLinkOnPort", L2Switch_ResetLinkOnPort, {"portMask"});
    add_call(*sw, out, "L2Switch_RestartAutoNeg", L2Switch_RestartAutoNeg, {"portMask"});
    add_call(*sw, out, "L2Switch_setStpState", L2Switch_setStpState, {"portMask", "stpState"});
    add_call(*sw, out, "L2Switch_getStpState", L2Switch_getStpState, {"portMask", "stpState"});
    add_call(*sw, out, "L2Switch_SetFlowControlMode", L2Switch_SetFlowControlMode, {"portBitMask", "mode"});
    add_call(*sw, out, "L2Switch_GetFlowControlMode", L2Switch_GetFlowControlMode, {"portBitMask", "mode"});
    add_call(*sw, out, "L2SW_EthernetLedTest", L2SW_EthernetLedTest, {"ledMode"});
    add_call(*sw, out, "L2Switch_SetTestMode", L2Switch_SetTestMode, {"portMask", "mode"});
    add_call(*sw, out, "L2Switch_GetTestMode", L2Switch_GetTestMode, {"portMask", "mode"});
    add_call(*sw, out, "L2Switch_SetEEEPort", L2Switch_SetEEEPort, {"portMask", "eeeMode"});
    add_call(*sw, out, "L2Switch_GetEEEPort", L2Switch_GetEEEPort, {"portMask", "eeeMode"});
    add_call(*sw, out, "L2Switch_SetGreenEthernetPort", L2Switch_SetGreenEthernetPort, {"greenethernetMode"});
    add_call(*sw, out, "L2Switch_GetGreenEthernetPort", L2Switch_GetGreenEthernetPort, {"greenethernetMode"});
    add_call(*sw, out, "L2Switch_QoSInit", L2Switch_QoSInit, {"queuNum"});
    add_call(*sw, out, "L2Switch_SetRemapToDefaults", L2Switch_SetRemapToDefaults, {});
    add_call(*sw, out, "L2Switch_SetPriorityRemapping", L2Switch_SetPriorityRemapping, {"priority", "remappedPri"});
    add_call(*sw, out, "L2Switch_GetPriorityRemapping", L2Switch_GetPriorityRemapping, {"priority", "remappedPri"});
    add_call(*sw, out, "L2Switch_SetMappingPriorityToQueue", L2Switch_SetMappingPriorityToQueue, {"priority", "queue"});
    add_call(*sw, out, "L2Switch_GetMappingPriorityToQueue", L2Switch_GetMappingPriorityToQueue, {"priority", "queue"});
    add_call(*sw, out, "L2Switch_SetPortPriority", L2Switch_SetPortPriority, {"portMask", "Priority"});
    add_call(*sw, out, "L2Switch_GetPortPriority", L2Switch_GetPortPriority, {"portMask", "Priority"});
    add_call(*sw, out, "L2Switch_RateLimit", L2Switch_RateLimit, {"packetMask", "portMask", "rateLimit"});
    add_call(*sw, out, "L2Switch_AddMacAddr", L2Switch_AddMacAddr, {"mac_addr", "portBitMask", "vlanId", "flag", "mode"});
    add_call(*sw, out, "L2Switch_DelMacAddr", L2Switch_DelMacAddr, {"mac_addr", "portBitMask", "vlanId", "lookupTableEntry"});
    add_call(*sw, out, "L2Switch_SetAgeTimer", L2Switch_SetAgeTimer, {"ageSecond"});
    add_call(*sw, out, "L2Switch_GetAgeTimer", L2Switch_GetAgeTimer, {"ageSecond"});
    add_call(*sw, out, "L2Switch_SetPortMirror", L2Switch_SetPortMirror, {"src_PortMask", "mirror_PortMask", "mirrorStat"});
    add_call(*sw, out, "L2Switch_GetPortMirror", L2Switch_GetPortMirror, {"src_PortMask", "mirror_PortMask", "mirrorStat"});
    add_call(*sw, out, "L2Switch_RulesInit", L2Switch_RulesInit, {});
    add_call(*sw, out, "L2Switch_AddDefaultRules", L2Switch_AddDefaultRules, {});
    add_call(*sw, out, "L2Switch_AddDot1xRules", L2Switch_AddDot1xRules, {"dot1x", "dot1xstat"});
    add_call(*sw, out, "L2Switch_ShowAllRules", L2Switch_ShowAllRules, {});
    add_call(*sw, out, "L2Switch_DelAllRules", L2Switch_DelAllRules, {});
    add_call(*sw, out, "L2Switch_SetRules", L2Switch_SetRules, {"ruleMode"});
    add_call(*sw, out, "L2Switch_SetRulesOnPort", L2Switch_SetRulesOnPort, {"portBitMask", "ruleMode"});
    add_call(*sw, out, "L2Switch_ForwardBPDUs", L2Switch_ForwardBPDUs, {"srcPortBitMask", "dstPortBitMask", "bpduMask", "packetModifyMode"});
    add_call(*sw, out, "L2Switch_ForwardAllPackets", L2Switch_ForwardAllPackets, {"srcPortBitMask", "dstPortBitMask", "packetMask", "vlanId", "packetModifyMode"});
    add_call(*sw, out, "L2Switch_ForwardAllPacketsNoRedirect", L2Switch_ForwardAllPacketsNoRedirect, {"srcPortBitMask", "packetMask", "vlanId", "packetModifyMode"});
    add_call(*sw, out, "L2Switch_DropPackets", L2Switch_DropPackets, {"inPortMask", "packetMask", "vlanId"});
    add_call(*sw, out, "L2Switch_SetDoSProtection", L2Switch_SetDoSProtection, {"eDoSType", "eStatus"});
    add_call(*sw, out, "L2Switch_GetDoSProtection", L2Switch_GetDoSProtection, {"eDoSType", "pStatus"});
    add_call(*sw, out, "L2Switch_VlanInit", L2Switch_VlanInit, {});
    add_call(*sw, out, "L2Switch_SetVlanMode", L2Switch_SetVlanMode, {"mode", "vlanStatus"});
    add_call(*sw, out, "L2Switch_GetVlanMode", L2Switch_GetVlanMode, {"mode", "vlanStatus"});
    add_call(*sw, out, "L2Switch_CreateVlan", L2Switch_CreateVlan, {"vlanId", "learningMode"});
    add_call(*sw, out, "L2Switch_DeleteVlan", L2Switch_DeleteVlan, {"vlanId"});
    add_call(*sw, out, "L2Switch_AddVlanPort", L2Switch_AddVlanPort, {"vlanId", "portMember", "portUntagMember"});
    add_call(*sw, out, "L2Switch_SetPVID", L2Switch_SetPVID, {"vlanId", "ports"});
    add_call(*sw, out, "L2Switch_GetPVID", L2Switch_GetPVID, {"vlanId", "port"});
    add_call(*sw, out, "L2Switch_SetUnknownMcastFwdDest", L2Switch_SetUnknownMcastFwdDest, {"mode"});
    add_call(*sw, out, "L2Switch_GetUnknownMcastFwdDest", L2Switch_GetUnknownMcastFwdDest, {"mode"});
    add_call(*sw, out, "L2Switch_VLAN_no_separation", L2Switch_VLAN_no_separation, {"phy2Tags", "loop_count"});
    add_call(*sw, out, "L2Switch_CreateVlanAndAddItToPort", L2Switch_CreateVlanAndAddItToPort, {"vlanIDStart", "vlanIDEnd", "learningMode", "portMember", "portUntagMember"});
    add_call(*sw, out, "L2Switch_IsSwitchPortSupport1G", L2Switch_IsSwitchPortSupport1G, {"portMask", "stat"});
    add_call(*sw, out, "L2Switch_IsSwitchSupportPriorityQ", L2Switch_IsSwitchSupportPriorityQ, {"pri_q", "stat"});
    add_call(*sw, out, "L2Switch_IsSwitchSupportL2TrafficRules", L2Switch_IsSwitchSupportL2TrafficRules, {"rules_entries", "stat"});
    add_call(*sw, out, "L2Switch_IsSwitchSupportBPDUsRedirectRules", L2Switch_IsSwitchSupportBPDUsRedirectRules, {"stat"});
    add_call(*sw, out, "L2Switch_VLANLearningMode", L2Switch_VLANLearningMode, {"stat"});
    add_call(*sw, out, "L2Switch_SwitchSupportVlanPortBasedMode", L2Switch_SwitchSupportVlanPortBasedMode, {"stat"});
    add_call(*sw, out, "L2Switch_SwitchSupportVlanDot1qMode", L2Switch_SwitchSupportVlanDot1qMode, {"stat"});
    add_call(*sw, out, "L2Switch_IsSwitchSupportEEE", L2Switch_IsSwitchSupportEEE, {"stat"});
    add_call(*sw, out, "L2Switch_IsSwitchSupportGreenEthernet", L2Switch_IsSwitchSupportGreenEthernet, {"stat"});
    add_call(*sw, out, "L2Switch_SwitchSupportedVlanSeparationModes", L2Switch_SwitchSupportedVlanSeparationModes, {"stat"});
    add_call(*sw, out, "L2Switch_SwitchSupportedACLFields", L2Switch_SwitchSupportedACLFields, {"stat"});
}

}  // namespace tovanctl
