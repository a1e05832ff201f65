/*
 * Maps the Ethernet switch library onto commands, one add_call for each function, with strings
 * that label its arguments by position. There is no logic of its own here: the function given to
 * TOVANCTL_FN decides what runs, and Output collects the outcome. The group takes one command per
 * run, so a sequence such as creating a VLAN and then adding ports to it needs several runs.
 */
#include "call.h"
#include "tovan/l2switch.h"
#include "tovanctl.h"

namespace tovanctl {

void add_switch(CLI::App &app, Output &out)
{
    auto *sw = app.add_subcommand("switch", "the Ethernet switch: ports, QoS, VLANs, address table, rules, features");
    // A single number is both minimum and maximum, so exactly one command is accepted, where the
    // (1, 0) of the led and net groups sets no upper limit.
    sw->require_subcommand(1);
    // Mask bits combine: 0x003 is both ports, 0x403 both ports and the CPU port.
    sw->footer(std::string("Port masks: 0x001 port 1, 0x002 port 2, 0x400 the CPU port. ") + kNumberRule);
    add_call(*sw, out, TOVANCTL_FN(L2Switch_EarlyInit), "mdixStatus");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_ResetSettings));
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetAutoMDIXPort), "portMask", "mdixMode");
    // command_name splits a run of capitals before its last one when a lower-case letter follows,
    // so this name gives get-auto-mdix-port.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetAutoMDIXPort), "portMask", "mdixMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetLinkStatus), "portMask", "linkStatus");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetLinkStatus), "portMask", "linkStatus");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetLinkMode), "portMask", "linkMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetLinkMode), "portMask", "linkMode", "linkModeExt");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_ResetLinkOnPort), "portMask");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_RestartAutoNeg), "portMask");
    // The small s makes no difference to command_name, which gives set-stp-state as it would for
    // SetStpState.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_setStpState), "portMask", "stpState");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_getStpState), "portMask", "stpState");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetFlowControlMode), "portBitMask", "mode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetFlowControlMode), "portBitMask", "mode");
    // The one function here with the L2SW_ prefix; command_name strips that as well and gives
    // ethernet-led-test.
    add_call(*sw, out, TOVANCTL_FN(L2SW_EthernetLedTest), "ledMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetTestMode), "portMask", "mode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetTestMode), "portMask", "mode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetEEEPort), "portMask", "eeeMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetEEEPort), "portMask", "eeeMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetGreenEthernetPort), "greenethernetMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetGreenEthernetPort), "greenethernetMode");
    // command_name rewrites QoS as Qos first, so this becomes qos-init.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_QoSInit), "queuNum");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetRemapToDefaults));
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetPriorityRemapping), "priority", "remappedPri");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetPriorityRemapping), "priority", "remappedPri");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetMappingPriorityToQueue), "priority", "queue");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetMappingPriorityToQueue), "priority", "queue");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetPortPriority), "portMask", "Priority");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetPortPriority), "portMask", "Priority");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_RateLimit), "packetMask", "portMask", "rateLimit");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_AddMacAddr), "mac_addr", "portBitMask", "vlanId", "flag", "mode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_DelMacAddr), "mac_addr", "portBitMask", "vlanId", "lookupTableEntry");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetAgeTimer), "ageSecond");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetAgeTimer), "ageSecond");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetPortMirror), "src_PortMask", "mirror_PortMask", "mirrorStat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetPortMirror), "src_PortMask", "mirror_PortMask", "mirrorStat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_RulesInit));
    add_call(*sw, out, TOVANCTL_FN(L2Switch_AddDefaultRules));
    // A digit does not open a word, so command_name gives add-dot1x-rules.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_AddDot1xRules), "dot1x", "dot1xstat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_ShowAllRules));
    add_call(*sw, out, TOVANCTL_FN(L2Switch_DelAllRules));
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetRules), "ruleMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetRulesOnPort), "portBitMask", "ruleMode");
    // command_name rewrites BPDUs as Bpdus; otherwise the U before the small s would open a word
    // and give forward-bpd-us.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_ForwardBPDUs), "srcPortBitMask", "dstPortBitMask", "bpduMask", "packetModifyMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_ForwardAllPackets), "srcPortBitMask", "dstPortBitMask", "packetMask", "vlanId", "packetModifyMode");
    // Labelled like the call above but without dstPortBitMask, so the masks and numbers that
    // follow move up one place.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_ForwardAllPacketsNoRedirect), "srcPortBitMask", "packetMask", "vlanId", "packetModifyMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_DropPackets), "inPortMask", "packetMask", "vlanId");
    // DoS is rewritten as Dos by command_name, which gives set-dos-protection and not
    // set-do-s-protection.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetDoSProtection), "eDoSType", "eStatus");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetDoSProtection), "eDoSType", "pStatus");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_VlanInit));
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetVlanMode), "mode", "vlanStatus");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetVlanMode), "mode", "vlanStatus");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_CreateVlan), "vlanId", "learningMode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_DeleteVlan), "vlanId");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_AddVlanPort), "vlanId", "portMember", "portUntagMember");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetPVID), "vlanId", "ports");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetPVID), "vlanId", "port");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SetUnknownMcastFwdDest), "mode");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_GetUnknownMcastFwdDest), "mode");
    // The underscores become hyphens in command_name: vlan-no-separation.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_VLAN_no_separation), "phy2Tags", "loop_count");
    // Its labels are those of CreateVlan and AddVlanPort put together, with a start and an end in
    // place of the single vlanId.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_CreateVlanAndAddItToPort), "vlanIDStart", "vlanIDEnd", "learningMode", "portMember", "portUntagMember");
    // command_name rewrites 1G as 1g, giving is-switch-port-support1g; a capital G after the digit
    // would open a word of its own.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_IsSwitchPortSupport1G), "portMask", "stat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_IsSwitchSupportPriorityQ), "pri_q", "stat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_IsSwitchSupportL2TrafficRules), "rules_entries", "stat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_IsSwitchSupportBPDUsRedirectRules), "stat");
    // The L of Learning is the last capital of the run VLANL and a small letter follows it, so
    // command_name splits there: vlan-learning-mode.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_VLANLearningMode), "stat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SwitchSupportVlanPortBasedMode), "stat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SwitchSupportVlanDot1qMode), "stat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_IsSwitchSupportEEE), "stat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_IsSwitchSupportGreenEthernet), "stat");
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SwitchSupportedVlanSeparationModes), "stat");
    // Split the same way at the F of Fields: switch-supported-acl-fields.
    add_call(*sw, out, TOVANCTL_FN(L2Switch_SwitchSupportedACLFields), "stat");
}

}  // namespace tovanctl
