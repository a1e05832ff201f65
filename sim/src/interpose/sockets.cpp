// Interposers of the socket calls. A uevent netlink socket is served by the
// uevent model; any other netlink socket is refused loudly rather than
// reaching the host's kernel.
#include <linux/netlink.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "models/uevent_node.h"
#include "real.h"
#include "state.h"
#include "trace/trace.h"

using namespace tovansim;
using namespace tovansim::detail;

namespace {

// The node of a uevent socket, or null for any other fd.
UeventNode *uevent_node(const State &s, int fd)
{
    // The path acts as the type tag. sim_socket stores kUeventSocket together with a UeventNode,
    // and that pairing is what makes the unchecked downcast below valid. An entry with this path
    // and another kind of node would break it. The pointer stays owned by the table, so use it
    // under the lock.
    auto it = s.fds.find(fd);
    if (it == s.fds.end() || it->second.path != kUeventSocket) return nullptr;
    return static_cast<UeventNode *>(it->second.node.get());
}

bool is_uevent(const State &s, int fd) { return uevent_node(s, fd) != nullptr; }

// A receive on a uevent socket takes the socket's read faults first, then
// one datagram of the model's.
template <class F, class U>
ssize_t on_receive(int fd, F receive, U receive_uevent)
{
    Entry e;
    // A nested entry goes straight to the host's receive, without touching the fd table or e.lock.
    if (e.nested()) return receive();
    UeventNode *node = uevent_node(e.s, fd);
    if (node == nullptr) {
        // A host receive can block for as long as its peer is silent. Holding the lock across it
        // would stall other threads that enter the sim.
        e.lock.unlock();
        return receive();
    }
    // An armed fault answers before the queue is read, so a datagram already waiting is left for a
    // later receive.
    if (int error = e.s.take_fault(kUeventSocket, Op::Read)) {
        errno = error;
        return -1;
    }
    // Copied while the lock is held: once it is released, another thread may change the node or
    // drop it from the table. For that reason the callback gets this flag and not the node.
    bool credentials = node->pass_credentials;
    e.lock.unlock();
    return receive_uevent(credentials);
}

// A call on a uevent socket's own side, under the sim's lock; any other fd's
// goes to the host.
template <class F, class U>
int on_socket(int fd, F host, U uevent)
{
    Entry e;
    // Null stands for both a nested entry and an fd that is no uevent socket. Both go to the host,
    // but e.lock is released only for the second.
    UeventNode *node = e.nested() ? nullptr : uevent_node(e.s, fd);
    if (node == nullptr) {
        if (!e.nested()) e.lock.unlock();
        return host();
    }
    // Unlike in on_receive, the lock stays held here, because the callback works on the node
    // itself.
    return uevent(*node);
}

}  // namespace

extern "C" {

static int sim_socket(int domain, int type, int protocol)
{
    Entry e;
    if (!e.nested() && domain == AF_NETLINK) {
        // Raw and datagram netlink sockets are one kind (libudev asks for raw).
        int kind = type & 0xF;
        // The mask drops the flag bits: SOCK_RAW | SOCK_CLOEXEC gives kind 3, which is SOCK_RAW.
        // The full type still goes to open_uevent_socket. With an empty root even a uevent socket
        // falls through to the refusal below.
        if (protocol == NETLINK_KOBJECT_UEVENT && (kind == SOCK_DGRAM || kind == SOCK_RAW) && !e.s.root.empty()) {
            // Taken before a descriptor exists, so a failing open has nothing to close or
            // unregister.
            if (int error = e.s.take_fault(kUeventSocket, Op::Open)) {
                errno = error;
                return -1;
            }
            int fd = open_uevent_socket(e.s.root, type);
            if (fd < 0) return -1;
            // This entry is what later calls recognise the socket by. Opening and registering
            // happen under one hold of the lock, and the assignment replaces whatever was recorded
            // under a reused fd number.
            e.s.fds[fd] = OpenFile{kUeventSocket, std::make_shared<UeventNode>()};
            return fd;
        }
        char what[48];
        snprintf(what, sizeof what, "protocol %d", protocol);
        diagnose("netlink socket of", what, "no model serves it");
        errno = EAFNOSUPPORT;
        return -1;
    }
    if (!e.nested()) e.lock.unlock();
    return real::socket(domain, type, protocol);
}

static int sim_bind(int fd, const sockaddr *addr, socklen_t length)
{
    Entry e;
    if (e.nested() || !is_uevent(e.s, fd)) {
        if (!e.nested()) e.lock.unlock();
        return real::bind(fd, addr, length);
    }
    NetlinkBind b{};
    // A null or short address is recorded by its length alone: a length of 2 leaves family, pid
    // and groups at 0, and is refused with EINVAL further down.
    if (addr != nullptr && length >= sizeof(sockaddr_nl)) {
        sockaddr_nl nl;
        memcpy(&nl, addr, sizeof nl);
        b = {nl.nl_family, nl.nl_pid, nl.nl_groups, length};
    } else {
        b.length = length;
    }
    // Recorded ahead of the fault and the checks, so refused binds show up in the records too.
    if (e.s.records.keep) e.s.records.netlink_binds.push_back(b);
    // A bind draws on the socket's write faults, and an armed one takes precedence over EINVAL for
    // a bad address.
    if (int error = e.s.take_fault(kUeventSocket, Op::Write)) {
        errno = error;
        return -1;
    }
    if (addr == nullptr || length < sizeof(sockaddr_nl) || b.family != AF_NETLINK) {
        errno = EINVAL;
        return -1;
    }
    // The second lookup cannot return null, since the lock has been held since is_uevent
    // succeeded.
    bind_uevent(*uevent_node(e.s, fd), b.pid, b.groups);
    // Events kept while they had no bound socket go to the one that binds now. Clearing the list
    // afterwards keeps a later bind from delivering them again.
    for (auto &m : e.s.pending_uevents) queue_uevent(fd, m);
    e.s.pending_uevents.clear();
    return 0;
}

int getsockname(int fd, sockaddr *__restrict name, socklen_t *__restrict length) noexcept
{
    return on_socket(fd, [&] { return real::getsockname(fd, name, length); },
                     [&](UeventNode &node) { return uevent_name(node, name, length); });
}

int setsockopt(int fd, int level, int option, const void *value, socklen_t length) noexcept
{
    // The node's side runs under the same lock that on_receive holds while it copies
    // pass_credentials.
    return on_socket(fd, [&] { return real::setsockopt(fd, level, option, value, length); },
                     [&](UeventNode &node) { return set_uevent_option(node, level, option, value, length); });
}

int getsockopt(int fd, int level, int option, void *__restrict value, socklen_t *__restrict length) noexcept
{
    return on_socket(fd, [&] { return real::getsockopt(fd, level, option, value, length); },
                     [&](UeventNode &node) { return get_uevent_option(node, level, option, value, length); });
}

int socket(int domain, int type, int protocol) noexcept
{
    if (trace::on()) [[unlikely]]
        return trace::opened_socket(domain, type, protocol, sim_socket(domain, type, protocol));
    return sim_socket(domain, type, protocol);
}

int bind(int fd, const sockaddr *addr, socklen_t length) noexcept
{
    TOVANSIM_TRACE_FD("bind", fd, trace::sent(addr, length), {}, sim_bind(fd, addr, length));
}

ssize_t recv(int fd, void *buf, size_t count, int flags)
{
    // The credentials flag is ignored, as recv has no control buffer to return them in; recvmsg
    // passes it on.
    TOVANSIM_TRACE_WAIT("recv", fd, trace::got(buf), {},
                      on_receive(fd, [&] { return real::recv(fd, buf, count, flags); },
                                 [&](bool) { return receive_uevent(fd, buf, count, flags); }));
}

ssize_t recvfrom(int fd, void *__restrict buf, size_t count, int flags, sockaddr *__restrict from,
                 socklen_t *__restrict length)
{
    TOVANSIM_TRACE_WAIT("recvfrom", fd, trace::got(buf), {},
                      on_receive(fd, [&] { return real::recvfrom(fd, buf, count, flags, from, length); }, [&](bool) {
                          ssize_t n = receive_uevent(fd, buf, count, flags);
                          // The sender's address is filled in only after a successful receive; on
                          // failure the caller's buffers for it are left alone.
                          if (n >= 0) kernel_address(from, length);
                          return n;
                      }));
}

ssize_t recvmsg(int fd, msghdr *message, int flags)
{
    TOVANSIM_TRACE_WAIT("recvmsg", fd, trace::none(), {},
                      on_receive(fd, [&] { return real::recvmsg(fd, message, flags); }, [&](bool credentials) {
                          return receive_uevent_message(fd, message, flags, credentials);
                      }));
}

// Readiness is the backing objects' own; a wait only must not hold the
// lock. Traced, each is a span, with the phone's fds it waited on.
int select(int n, fd_set *__restrict r, fd_set *__restrict w, fd_set *__restrict x, timeval *__restrict t)
{
    auto wait = [&] {
        Entry e;
        if (!e.nested()) e.lock.unlock();
        return real::select(n, r, w, x, t);
    };
    if (!trace::on()) [[likely]]
        return wait();
    // Described before the wait, because select overwrites the sets with the ready fds, and on
    // Linux the timeout with the time left.
    std::string fds = trace::select_fds(n, r, w, x);
    // Whole milliseconds, rounded down: 1 s and 500999 us become 1500. A null timeout, which waits
    // without limit, becomes -1 as in poll.
    std::string timeout = t ? trace::timeout_ms(t->tv_sec * 1000LL + t->tv_usec / 1000) : trace::timeout_ms(-1);
    int64_t start = trace::host_ns();
    int result = wait();
    if (!fds.empty()) trace::waited("select", fds, timeout, start, result, errno);
    return result;
}

// glibc declares poll's set write-only, for its own checks of callers; the
// set a caller passes in is its input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
int poll(pollfd *fds, nfds_t count, int timeout)
{
    if (!trace::on()) [[likely]]
        return real::poll(fds, count, timeout);
    // Gathered before the start time is read, so the span covers the wait alone. An empty string
    // means there is nothing of the phone's to trace.
    std::string phone = trace::poll_fds(fds, count);
    int64_t start = trace::host_ns();
    int result = real::poll(fds, count, timeout);
    if (!phone.empty()) trace::waited("poll", phone, trace::timeout_ms(timeout), start, result, errno);
    return result;
}

int ppoll(pollfd *fds, nfds_t count, const timespec *timeout, const sigset_t *mask)
{
    if (!trace::on()) [[likely]]
        return real::ppoll(fds, count, timeout, mask);
    std::string phone = trace::poll_fds(fds, count);
    int64_t start = trace::host_ns();
    int result = real::ppoll(fds, count, timeout, mask);
    // The timeout is brought to poll's unit: 2 s and 5999999 ns become 2005, and null becomes -1.
    if (!phone.empty())
        trace::waited("ppoll", phone,
                      trace::timeout_ms(timeout ? timeout->tv_sec * 1000LL + timeout->tv_nsec / 1000000 : -1), start,
                      result, errno);
    return result;
}
#pragma GCC diagnostic pop

int epoll_wait(int ep, epoll_event *events, int count, int timeout)
{
    if (!trace::on()) [[likely]]
        return real::epoll_wait(ep, events, count, timeout);
    // The caller passes no set of watched fds, and events is output, so the fds have to be found
    // from ep.
    std::string phone = trace::epoll_fds(ep);
    int64_t start = trace::host_ns();
    int result = real::epoll_wait(ep, events, count, timeout);
    if (!phone.empty()) trace::waited("epoll_wait", phone, trace::timeout_ms(timeout), start, result, errno);
    return result;
}

int epoll_pwait(int ep, epoll_event *events, int count, int timeout, const sigset_t *mask)
{
    if (!trace::on()) [[likely]]
        return real::epoll_pwait(ep, events, count, timeout, mask);
    std::string phone = trace::epoll_fds(ep);
    int64_t start = trace::host_ns();
    // The signal mask goes to the host unchanged and is not part of the trace.
    int result = real::epoll_pwait(ep, events, count, timeout, mask);
    if (!phone.empty()) trace::waited("epoll_pwait", phone, trace::timeout_ms(timeout), start, result, errno);
    return result;
}

}  // extern "C"
