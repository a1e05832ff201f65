/*
 * Starts the platform's IPv4 and IPv6 set-up from the command line; several calls can be given in
 * one run, and they are queued and reported through Output.
 */
#include "call.h"
#include "tovan/networking.h"
#include "tovanctl.h"

namespace tovanctl {

void add_net(CLI::App &app, Output &out)
{
    auto *net = app.add_subcommand("net", "network bring-up: IPv4 and IPv6 through the platform's netinit.sh");
    net->require_subcommand(1, 0);  // several, in order
    net->footer(std::string("Flags are 0 for no, any other number for yes. ") + kNumberRule);
    add_call(*net, out, TOVANCTL_FN(net_init), "ipv4", "ipv6");
    add_call(*net, out, TOVANCTL_FN(net_init_IPv4));
    add_call(*net, out, TOVANCTL_FN(net_init_IPv6), "init", "suffix");
}

}  // namespace tovanctl
