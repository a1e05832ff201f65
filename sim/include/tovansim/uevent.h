// The kernel's uevent multicast: programs on the phone open netlink sockets
// of protocol NETLINK_KOBJECT_UEVENT, and a test (or a device model) sends
// the datagrams a kernel would broadcast to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovansim {

// The phone path open_fds() names a uevent socket by.
inline constexpr char kUeventSocket[] = "netlink:uevent";

// One bind() of a uevent socket, as the caller passed the address.
struct NetlinkBind {
    uint16_t family;
    uint32_t pid;
    uint32_t groups;
    size_t length;
    bool operator==(const NetlinkBind &) const = default;
};

// Sends `datagram` as it is (at most 4092 bytes of it) to every uevent
// socket open on the live phone, in every process of it (bound or not, as
// the sim does not filter by group); returns how many sockets received it.
int send_uevent(std::string_view datagram);
// A kernel-format message: "ACTION@DEVPATH", then "ACTION=", "DEVPATH=",
// "SUBSYSTEM=" and each of `extra` ("KEY=VALUE"), every string NUL-terminated.
std::string uevent(std::string_view action, std::string_view devpath, std::string_view subsystem,
                   const std::vector<std::string> &extra = {});
// The binds of uevent sockets since the records were last cleared.
std::vector<NetlinkBind> netlink_binds();
// Nanoseconds that sleep, usleep and nanosleep have "slept" on the live phone:
// they advance this clock and return at once.
uint64_t slept_ns();

}  // namespace tovansim
