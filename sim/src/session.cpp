// A virtual phone laid out on disk: attaching the devices a profile names,
// and the session of a whole program that runs with the sim preloaded.
#include <sys/socket.h>

#include <cstdlib>
#include <sstream>

#include "files.h"
#include "state.h"

namespace tovansim::detail {

void attach_devices(State &s, const std::string &root)
{
    std::istringstream lines(read_file(root + "/.sim/devices"));
    std::string kind, path;
    while (lines >> kind >> path) {
        if (kind == "stream") s.streams[path] = SOCK_SEQPACKET;
        else if (kind == "net") attach_net_driver(s, path, root);
        else fatal("unknown device kind " + kind + " in " + root + "/.sim/devices");
    }
}

State *make_state()
{
    auto *s = new State;  // never destroyed: interposers may run during exit
    // A program started by tovan-sim: the phone is the state directory.
    if (const char *dir = getenv("TOVANSIM_STATE"); dir != nullptr && dir[0] == '/') {
        s->root = dir;
        while (s->root.size() > 1 && s->root.back() == '/') s->root.pop_back();
        s->session = true;
        attach_devices(*s, s->root);
    }
    return s;
}

}  // namespace tovansim::detail
