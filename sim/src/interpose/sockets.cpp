// Interposers of the socket calls. No model serves a netlink socket yet, so
// one is refused loudly rather than reaching the host's kernel.
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "real.h"
#include "state.h"

using namespace tovansim;
using namespace tovansim::detail;

extern "C" {

int socket(int domain, int type, int protocol) noexcept
{
    Entry e;
    if (!e.nested() && domain == AF_NETLINK) {
        char what[48];
        snprintf(what, sizeof what, "protocol %d", protocol);
        diagnose("netlink socket of", what, "no model serves it");
        errno = EAFNOSUPPORT;
        return -1;
    }
    if (!e.nested()) e.lock.unlock();
    return real::socket(domain, type, protocol);
}

}  // extern "C"
