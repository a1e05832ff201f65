// Network bring-up: the platform script does the work, the library only
// forms its command words and reports its exit status.
#include "tovan/networking.h"

#include <cerrno>
#include <cstdio>

#include <rivevive_vovid.h>

#include "core/export.h"
#include "core/log.h"
#include "network/netinit.h"

#define TOVAN_NETINIT "/usr/sbin/netinit.sh"

namespace tovan::net {

int run_netinit(TOVAN_SITE_PARAMS, const char *words)
{
    int status = exec_command(TOVAN_NETINIT " %s", words);
    if (status == 0) return 0;
    // A negative status means the script never ran: nothing to report.
    if (status > 0) TOVAN_LOG_AT(TOVAN_HERE, "'" TOVAN_NETINIT " %s' failed with exit status %d\n", words, status);
    return -1;
}

}  // namespace tovan::net

using namespace tovan;

namespace {

// Runs the script with the command words of one bring-up request; its lines
// name this step, whichever request called. Without IPv6 the other flags
// do not matter: the words are "ipv4". IPv6 alone keeps the format's
// leading blank, which the shell drops.
int net_init_send_cmd(unsigned int ipv4, unsigned int ipv6, int init, unsigned int suffix)
{
    char words[32] = "ipv4";
    if (ipv6 != 0) {
        int n = snprintf(words, sizeof words, "%s %s%s", ipv4 != 0 ? "ipv4" : "",
                         init != 0 ? "ipv6-init" : "ipv6", suffix != 0 ? "-ac" : "");
        if (n < 0) {
            TOVAN_LOG("call to snprintf() failed, errno=%d\n", errno);
            return -1;
        }
        if (static_cast<size_t>(n) >= sizeof words) {
            TOVAN_LOG("buffer too small, must be at least %d bytes\n", n + 1);
            return -1;
        }
    }
    return net::run_netinit(TOVAN_SITE, words);
}

}  // namespace

TOVAN_EXPORT int net_init(unsigned int ipv4, unsigned int ipv6)
{
    if (ipv4 == 0 && ipv6 == 0) return 0;
    return net_init_send_cmd(ipv4, ipv6, 0, 0);
}

TOVAN_EXPORT int net_init_IPv4(void) { return net_init_send_cmd(1, 0, 0, 0); }

TOVAN_EXPORT int net_init_IPv6(int init, unsigned int suffix) { return net_init_send_cmd(0, 1, init, suffix); }
