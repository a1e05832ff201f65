// The node behind one uevent socket (see tovansim/uevent.h).
#pragma once

#include <sys/socket.h>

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
};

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
// buffers, the kernel as sender.
ssize_t receive_uevent_message(int fd, msghdr *message, int flags);
// The kernel's address, as a received datagram names its sender.
void kernel_address(sockaddr *from, socklen_t *length);

}  // namespace tovansim
