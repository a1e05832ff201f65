#include <cstdio>
#include <string>

#include "call.h"
#include "tovan/eth.h"
#include "tovanctl.h"

namespace tovanctl {

void add_eth(CLI::App &app, Output &out)
{
    auto *eth = app.add_subcommand("eth", "the host Ethernet interface: up and down, 802.1X, VLAN tag, LLDP ports");
    eth->require_subcommand(1, 0);  // several, in order
    eth->footer(std::string("The PC port's MAC address prints as aa:bb:cc:dd:ee:ff. ") + kNumberRule);
    add_call(*eth, out, TOVANCTL_FN(eth_Tovan_init));
    add_call(*eth, out, TOVANCTL_FN(eth_enable));
    add_call(*eth, out, TOVANCTL_FN(eth_disable));
    add_call(*eth, out, TOVANCTL_FN(eth_8021x_multicast_processingmode_set), "mode");
    add_command(*eth, out, command_name("eth_8021x_macpc_get"), "eth_8021x_macpc_get() -> pc_mac", {},
                [&out](const Words &) -> Call {
                    return [&out] {
                        Mac mac{};
                        if (!out.check(LIBTOVAN(eth_8021x_macpc_get)(mac.data()), "eth_8021x_macpc_get")) return;
                        char text[18];
                        snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                                 mac[3], mac[4], mac[5]);
                        out.data["pc_mac"] = text;
                        out.line(std::string("pc_mac ") + text);
                    };
                })
        ->alias("eth_8021x_macpc_get");
    add_call(*eth, out, TOVANCTL_FN(eth_8021x_macpc_clear));
    add_command(*eth, out, command_name("eth_AddVlanTag"), "eth_AddVlanTag(Value[0], Value[1])",
                {"Value[0]", "Value[1]"}, [&out](const Words &words) -> Call {
                    uint32_t tag[2];
                    for (size_t i = 0; i < 2; ++i)
                        tag[i] = static_cast<uint32_t>(parse_number(words[i], 0, UINT32_MAX, "Value[" + std::to_string(i) + "]"));
                    return [&out, tag0 = tag[0], tag1 = tag[1]] {
                        const uint32_t value[2] = {tag0, tag1};
                        out.check(LIBTOVAN(eth_AddVlanTag)(value), "eth_AddVlanTag");
                    };
                })
        ->alias("eth_AddVlanTag");
    add_call(*eth, out, TOVANCTL_FN(eth_SetLldpEgressPort), "port1", "port2");
}

}  // namespace tovanctl
