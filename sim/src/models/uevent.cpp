// The uevent netlink socket. Each socket the phone's programs open is one end
// of a datagram socketpair; the model holds the other end and writes the
// kernel's broadcasts into it, so select, non-blocking reads and message
// boundaries behave as the kernel's.
#include "tovansim/uevent.h"

#include <sys/socket.h>

#include <mutex>

#include "models/uevent_node.h"
#include "real.h"
#include "state.h"

namespace tovansim {

using namespace detail;

UeventNode::~UeventNode()
{
    if (peer_ >= 0) real::close(peer_);
}

int UeventNode::close(int fd)
{
    if (peer_ >= 0) real::close(peer_);
    peer_ = -1;
    return real::close(fd);
}

int send_uevent(std::string_view datagram)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    int reached = 0;
    for (auto &[fd, open] : s.fds) {
        if (open.path != kUeventSocket) continue;
        auto node = std::static_pointer_cast<UeventNode>(open.node);
        if (node->peer() >= 0 && real::send(node->peer(), datagram.data(), datagram.size(), MSG_DONTWAIT) >= 0)
            ++reached;
    }
    return reached;
}

std::string uevent(std::string_view action, std::string_view devpath, std::string_view subsystem,
                   const std::vector<std::string> &extra)
{
    std::string m;
    auto put = [&m](std::string_view text) {
        m.append(text);
        m.push_back('\0');
    };
    put(std::string(action) + "@" + std::string(devpath));
    put("ACTION=" + std::string(action));
    put("DEVPATH=" + std::string(devpath));
    put("SUBSYSTEM=" + std::string(subsystem));
    for (auto &e : extra) put(e);
    return m;
}

std::vector<NetlinkBind> netlink_binds()
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.records.netlink_binds;
}

uint64_t slept_ns()
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.slept_ns;
}

}  // namespace tovansim
