// The node behind one uevent socket (see tovansim/uevent.h).
#pragma once

#include <linux/netlink.h>
#include <sys/socket.h>

#include <cstdint>

#include <string>
#include <string_view>

#include "tovansim/node.h"

namespace tovansim {

// Each uevent socket is a FIFO of the phone's listeners (models/listeners.h)
// that carries each datagram as one frame, a 32-bit length and the bytes,
// written whole by one atomic write; the sim's receive calls take one frame
// each, so boundaries are a datagram socket's.
class UeventNode : public Node {
public:
    ssize_t read(int fd, void *buf, size_t count) override;
    // A netlink socket's driver knows no ioctl but the file's own: even
    // FIONREAD is ENOTTY there.
    IoctlResult ioctl(int fd, unsigned long request, void *arg) override;

    // The socket's own side, as getsockname and the socket options read it
    // back (kept under the sim's lock).
    uint32_t port = 0;    // nl_pid: 0 until bound
    uint32_t groups = 0;
    int receive_buffer = 212992;  // a stock kernel's net.core.rmem_default
    bool pass_credentials = false;
};

// Binds the socket `node` is: the port asked for, or the kernel's choice for 0
// (this process's pid for its first socket, then -4096, -4097, ...).
void bind_uevent(UeventNode &node, uint32_t port, uint32_t groups);
// getsockname of a uevent socket.
int uevent_name(const UeventNode &node, sockaddr *name, socklen_t *length);
// setsockopt and getsockopt of a uevent socket: SO_RCVBUF, SO_RCVBUFFORCE,
// SO_PASSCRED, and reading SO_TYPE, SO_PROTOCOL and SO_DOMAIN; any other
// option is ENOPROTOOPT.
int set_uevent_option(UeventNode &node, int level, int option, const void *value, socklen_t length);
int get_uevent_option(const UeventNode &node, int level, int option, void *value, socklen_t *length);

// A new uevent socket of the phone at `root` (SOCK_NONBLOCK, SOCK_CLOEXEC
// as `type` says), or -1 with errno.
int open_uevent_socket(const std::string &root, int type);
// Puts `datagram` in the socket `fd` of this process.
void queue_uevent(int fd, std::string_view datagram);
// One datagram of the socket: at most `count` bytes of it into `buf`;
// returns its whole length with MSG_TRUNC in `flags`, else what was stored.
// MSG_DONTWAIT is honoured; other flags are not supported (EOPNOTSUPP).
// `truncated` tells whether the datagram was longer than `count`.
ssize_t receive_uevent(int fd, void *buf, size_t count, int flags, bool *truncated = nullptr);
// recvmsg of a uevent socket: the datagram scattered over the message's
// buffers, the kernel as sender, and with `credentials` (SO_PASSCRED) the
// kernel's SCM_CREDENTIALS (pid, uid and gid 0).
ssize_t receive_uevent_message(int fd, msghdr *message, int flags, bool credentials);
// The kernel's address, as a received datagram names its sender.
void kernel_address(sockaddr *from, socklen_t *length);
// Copies `address` to the caller's buffer as much as `length` allows and
// sets `length` to its whole size, as the kernel does.
int copy_address(const sockaddr_nl &address, sockaddr *to, socklen_t *length);

}  // namespace tovansim
