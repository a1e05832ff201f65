// The uevent netlink socket. Every socket that any program of the phone
// opens is a FIFO of the phone's listeners (see models/listeners.h), so a
// broadcast sent by any process (a program, tovanctl, a test) reaches every
// socket of every program, as the kernel's does; with no socket open it is
// dropped, as the kernel drops it. Each datagram is one frame (its length,
// then its bytes) written by one atomic write, and the sim's receive calls
// take one frame each: select, non-blocking reads and message boundaries
// behave as the kernel's. A FIFO and not a Unix datagram socket, because
// those queue only net.unix.max_dgram_qlen datagrams (often 10) from senders
// other than their peer: two plugs unread would lose events.
#include "tovansim/uevent.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "models/listeners.h"
#include "models/uevent_node.h"
#include "real.h"
#include "state.h"

namespace tovansim {

using namespace detail;

namespace {

constexpr char kListenerPath[] = "/netlink/uevent";
constexpr size_t kLength = sizeof(uint32_t);
// The longest datagram one frame carries; the kernel's uevents are at most 2 KiB.
constexpr size_t kLongest = kListenerBatch - kLength;

std::string frame(std::string_view datagram)
{
    uint32_t length = static_cast<uint32_t>(std::min(datagram.size(), kLongest));
    std::string f(reinterpret_cast<const char *>(&length), kLength);
    f.append(datagram.substr(0, length));
    return f;
}

}  // namespace

ssize_t UeventNode::read(int fd, void *buf, size_t count) { return receive_uevent(fd, buf, count, 0); }

IoctlResult UeventNode::ioctl(int, unsigned long, void *) { return {-1, ENOTTY}; }

void bind_uevent(UeventNode &node, uint32_t port, uint32_t groups)
{
    static uint32_t own_pid_taken = 0;  // by this process, not a parent before fork
    static int32_t rover = -4096;
    if (node.port == 0) {
        uint32_t pid = static_cast<uint32_t>(real::getpid());
        if (port == 0 && own_pid_taken != pid) {
            port = pid;
            own_pid_taken = pid;
        } else if (port == 0) {
            port = static_cast<uint32_t>(rover--);
        }
        node.port = port;
    }
    node.groups = groups;
}

int uevent_name(const UeventNode &node, sockaddr *name, socklen_t *length)
{
    sockaddr_nl own{};
    own.nl_family = AF_NETLINK;
    own.nl_pid = node.port;
    own.nl_groups = node.groups;
    return copy_address(own, name, length);
}

namespace {

constexpr int kReceiveBufferMax = 212992;  // a stock kernel's net.core.rmem_max
constexpr int kReceiveBufferMin = 2304;    // the kernel's floor, SOCK_MIN_RCVBUF

int refuse(int error)
{
    errno = error;
    return -1;
}

}  // namespace

int set_uevent_option(UeventNode &node, int level, int option, const void *value, socklen_t length)
{
    if (level != SOL_SOCKET) return refuse(ENOPROTOOPT);
    if (option != SO_RCVBUF && option != SO_RCVBUFFORCE && option != SO_PASSCRED) return refuse(ENOPROTOOPT);
    if (value == nullptr || length < sizeof(int)) return refuse(EINVAL);
    int v;
    memcpy(&v, value, sizeof v);
    if (option == SO_PASSCRED) {
        node.pass_credentials = v != 0;
        return 0;
    }
    // The kernel doubles the size asked for its bookkeeping; only the forced
    // size may pass rmem_max (the phone's programs run as root).
    int64_t asked = option == SO_RCVBUF ? std::min<uint32_t>(static_cast<uint32_t>(v), kReceiveBufferMax)
                                        : std::max(v, 0);
    node.receive_buffer = static_cast<int>(std::clamp<int64_t>(asked * 2, kReceiveBufferMin, INT32_MAX));
    return 0;
}

int get_uevent_option(const UeventNode &node, int level, int option, void *value, socklen_t *length)
{
    if (level != SOL_SOCKET) return refuse(ENOPROTOOPT);
    int v;
    switch (option) {
    case SO_RCVBUF: v = node.receive_buffer; break;
    case SO_PASSCRED: v = node.pass_credentials; break;
    case SO_TYPE: v = SOCK_DGRAM; break;
    case SO_PROTOCOL: v = NETLINK_KOBJECT_UEVENT; break;
    case SO_DOMAIN: v = AF_NETLINK; break;
    default: return refuse(ENOPROTOOPT);
    }
    if (value == nullptr || length == nullptr || static_cast<int>(*length) < 0) return refuse(EINVAL);
    socklen_t n = std::min<socklen_t>(*length, sizeof v);
    memcpy(value, &v, n);
    *length = n;
    return 0;
}

int open_uevent_socket(const std::string &root, int type)
{
    int flags = ((type & SOCK_NONBLOCK) ? O_NONBLOCK : 0) | ((type & SOCK_CLOEXEC) ? O_CLOEXEC : 0);
    return Listeners(root, kListenerPath).open(flags);
}

void queue_uevent(int fd, std::string_view datagram)
{
    std::string f = frame(datagram);
    (void)real::write(fd, f.data(), f.size());  // full: lost, as an overrun socket loses it
}

ssize_t receive_uevent(int fd, void *buf, size_t count, int flags, bool *truncated)
{
    if (flags & ~(MSG_DONTWAIT | MSG_TRUNC)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (flags & MSG_DONTWAIT) {
        pollfd p{fd, POLLIN, 0};
        if (real::poll(&p, 1, 0) == 0) {
            errno = EAGAIN;
            return -1;
        }
    }
    uint32_t length;
    ssize_t n = real::read(fd, &length, kLength);
    if (n < 0) return -1;
    if (n != static_cast<ssize_t>(kLength)) {
        errno = EIO;
        return -1;
    }
    // The frame was written whole: the rest of it is there.
    char datagram[kListenerBatch];
    size_t got = 0;
    while (got < length) {
        ssize_t more = real::read(fd, datagram + got, length - got);
        if (more <= 0) break;
        got += static_cast<size_t>(more);
    }
    size_t stored = std::min(count, got);
    memcpy(buf, datagram, stored);
    if (truncated != nullptr) *truncated = got > count;
    return static_cast<ssize_t>((flags & MSG_TRUNC) ? got : stored);
}

ssize_t receive_uevent_message(int fd, msghdr *message, int flags, bool credentials)
{
    size_t room = 0;
    for (size_t i = 0; i < message->msg_iovlen; ++i) room += message->msg_iov[i].iov_len;
    char datagram[kListenerBatch];
    bool truncated = false;
    ssize_t n = receive_uevent(fd, datagram, std::min(room, sizeof datagram), flags & ~MSG_TRUNC, &truncated);
    if (n < 0) return -1;
    size_t at = 0;
    for (size_t i = 0; i < message->msg_iovlen && at < static_cast<size_t>(n); ++i) {
        size_t part = std::min(message->msg_iov[i].iov_len, static_cast<size_t>(n) - at);
        memcpy(message->msg_iov[i].iov_base, datagram + at, part);
        at += part;
    }
    kernel_address(static_cast<sockaddr *>(message->msg_name), &message->msg_namelen);
    message->msg_flags = truncated ? MSG_TRUNC : 0;
    size_t control = 0;
    if (credentials) {
        // The kernel as sender: pid, uid and gid 0. No room: MSG_CTRUNC.
        if (message->msg_control != nullptr && message->msg_controllen >= CMSG_SPACE(sizeof(ucred))) {
            cmsghdr *c = CMSG_FIRSTHDR(message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_CREDENTIALS;
            c->cmsg_len = CMSG_LEN(sizeof(ucred));
            ucred kernel{0, 0, 0};
            memcpy(CMSG_DATA(c), &kernel, sizeof kernel);
            control = CMSG_SPACE(sizeof(ucred));
        } else {
            message->msg_flags |= MSG_CTRUNC;
        }
    }
    message->msg_controllen = control;
    return n;
}

int copy_address(const sockaddr_nl &address, sockaddr *to, socklen_t *length)
{
    if (to == nullptr || length == nullptr) {
        errno = EFAULT;
        return -1;
    }
    memcpy(to, &address, std::min(static_cast<size_t>(*length), sizeof address));
    *length = sizeof address;
    return 0;
}

void kernel_address(sockaddr *from, socklen_t *length)
{
    if (from == nullptr || length == nullptr) return;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    kernel.nl_groups = 1;
    copy_address(kernel, from, length);
}

int send_uevent(std::string_view datagram)
{
    std::string root;
    {
        State &s = state();
        std::lock_guard lock(s.mu);
        root = s.root;
    }
    if (root.empty()) return 0;
    Internal in;
    std::string f = frame(datagram);
    return Listeners(root, kListenerPath).send(f.data(), f.size());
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
