// Interposers of the calls on fds: an fd the jail handed out goes to its
// node, with the phone's faults, scripted reads and records around it; any
// other fd is the host's.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "faults/faults.h"
#include "real.h"
#include "state.h"
#include "trace/trace.h"

using namespace tovansim;
using namespace tovansim::detail;

namespace {

// Serves read and pread. For a phone fd the order is fault, scripted bytes, then the node, so a
// fault leaves the script queue untouched for the next read. Nested calls and fds missing from
// s.fds go to the host function.
ssize_t sim_read(int fd, void *buf, size_t count, int64_t offset, bool positioned)
{
    auto pass = [&] {
        return positioned ? real::pread64(fd, buf, count, offset) : real::read(fd, buf, count);
    };
    Entry e;
    if (e.nested()) return pass();
    State &s = e.s;
    auto it = s.fds.find(fd);
    if (it == s.fds.end()) {
        e.lock.unlock();
        return pass();
    }
    const std::string &path = it->second.path;
    if (int error = s.take_fault(path, Op::Read)) {
        errno = error;
        return -1;
    }
    auto script = s.read_scripts.find(path);
    if (script != s.read_scripts.end() && !script->second.empty()) {
        // Each read takes one whole scripted chunk, pread too, whatever its offset. With 10 bytes
        // queued and count 4, the caller gets 4 and the other 6 are dropped. An empty chunk
        // returns 0, which a reader takes as end of file.
        std::string bytes = std::move(script->second.front());
        script->second.pop_front();
        size_t n = std::min(count, bytes.size());
        memcpy(buf, bytes.data(), n);
        return static_cast<ssize_t>(n);
    }
    // Node and cut are taken out under the lock, because a close in another thread may erase the
    // entry once it is released. Clearing sweep.cut limits the cut to a single read.
    auto node = it->second.node;
    bool cut = s.sweep.cut == path;
    if (cut) s.sweep.cut.clear();
    e.lock.unlock();  // a read may block
    if (!cut) return positioned ? node->pread(fd, buf, count, offset) : node->read(fd, buf, count);
    // A short read: half of what the whole read would have given, the rest
    // left for the next read where the file has a position.
    ssize_t n = positioned ? node->pread(fd, buf, count, offset) : node->read(fd, buf, count);
    // Half of 1 would be 0 and look like end of file, so 1 byte, end of file and errors pass
    // unchanged.
    if (n <= 1) return n;
    // With n = 9 the caller gets 4, and the position moves back by 9 - 4 = 5 so that the next read
    // starts at the fifth byte.
    if (!positioned) node->lseek(fd, -(n - n / 2), SEEK_CUR);
    return n / 2;
}

// Serves write and pwrite. A phone fd passes these steps in order: delay, fault, shortening, the
// node's write, record. A faulted write therefore reaches neither the node nor the records and
// leaves a pending short write in place.
ssize_t sim_write(int fd, const void *buf, size_t count, int64_t offset, bool positioned)
{
    auto pass = [&] {
        return positioned ? real::pwrite64(fd, buf, count, offset) : real::write(fd, buf, count);
    };
    Entry e;
    if (e.nested()) return pass();
    State &s = e.s;
    auto it = s.fds.find(fd);
    if (it == s.fds.end()) {
        e.lock.unlock();
        return pass();
    }
    // A copy, unlike in sim_read, because the lock is dropped below and the entry may be gone
    // while the path is still needed.
    const std::string path = it->second.path;
    if (auto delay = s.write_delays.find(path); delay != s.write_delays.end()) {
        unsigned us = delay->second;
        e.lock.unlock();
        real::usleep(us);
        e.lock.lock();
        // The fd may have been closed during the sleep, which invalidates the old iterator, so it
        // is looked up again. A vanished fd gives EBADF.
        it = s.fds.find(fd);
        if (it == s.fds.end()) {
            errno = EBADF;
            return -1;
        }
    }
    if (int error = s.take_fault(path, Op::Write)) {
        errno = error;
        return -1;
    }
    // Both limits can apply to one write: count 100 with a cut gives 50, and a short write of 30
    // then gives 30. Each is used up by this write.
    size_t len = count;
    if (s.sweep.cut == path) {
        s.sweep.cut.clear();
        len = count / 2;
    }
    if (auto sw = s.short_writes.find(path); sw != s.short_writes.end()) {
        len = std::min(len, sw->second);
        s.short_writes.erase(sw);
    }
    auto node = it->second.node;
    ssize_t done;
    // A blocking node is written without the lock, so a stalled write does not hold up other calls
    // that need the state. For other nodes the lock stays held, which keeps the records in the
    // order of the writes.
    if (node->blocking()) {
        e.lock.unlock();
        done = positioned ? node->pwrite(fd, buf, len, offset) : node->write(fd, buf, len);
        e.lock.lock();
    } else {
        done = positioned ? node->pwrite(fd, buf, len, offset) : node->write(fd, buf, len);
    }
    // Keeps the bytes the node accepted, not those asked for: 100 requested and 30 written records
    // 30.
    if (done >= 0 && s.records.keep)
        s.records.writes[path].emplace_back(static_cast<const char *>(buf), static_cast<size_t>(done));
    return done;
}

int64_t sim_lseek(int fd, int64_t offset, int whence)
{
    Entry e;
    if (e.nested()) return real::lseek64(fd, offset, whence);
    auto it = e.s.fds.find(fd);
    if (it == e.s.fds.end()) {
        e.lock.unlock();
        return real::lseek64(fd, offset, whence);
    }
    if (int error = e.s.take_fault(it->second.path, Op::Lseek)) {
        errno = error;
        return -1;
    }
    auto node = it->second.node;
    e.lock.unlock();
    return node->lseek(fd, offset, whence);
}

// The requests the kernel's VFS answers for every open file before its
// driver sees them; the backing object's own answer is the kernel's (a
// regular file, as sysfs and fbdev, refuses FIOASYNC with ENOTTY).
bool is_file_request(unsigned long request)
{
    return request == FIONBIO || request == FIOCLEX || request == FIONCLEX || request == FIOASYNC;
}

int sim_ioctl(int fd, unsigned long request, void *arg)
{
    Entry e;
    if (e.nested()) return real::ioctl(fd, request, arg);
    State &s = e.s;
    auto it = s.fds.find(fd);
    if (it == s.fds.end()) {
        e.lock.unlock();
        // The kernel's answer for an fd that is not open, also where an
        // emulator would refuse an unknown request first.
        if (real::fcntl(fd, F_GETFD) < 0) {
            errno = EBADF;
            return -1;
        }
        return real::ioctl(fd, request, arg);
    }
    const std::string path = it->second.path;
    auto node = it->second.node;
    if (s.records.keep) {
        // Recorded before the fault check, so a request that is made to fail is logged too. The
        // bytes are copied before the driver runs and show what the caller passed in; the node
        // tells how many there are. A null argument leaves them empty.
        IoctlRecord rec{path, request, arg == nullptr, {}};
        if (arg != nullptr) {
            auto *p = static_cast<const uint8_t *>(arg);
            rec.bytes.assign(p, p + node->record_size(request));
        }
        s.records.ioctls.push_back(std::move(rec));
    }
    if (int error = s.take_fault(path, Op::Ioctl, request)) {
        errno = error;
        return -1;
    }
    // Read here because strict and session belong to the state the lock guards.
    bool report = s.strict && s.session;
    e.lock.unlock();
    if (is_file_request(request)) return real::ioctl(fd, request, arg);
    e.pause();  // the driver is test code
    IoctlResult res = node->ioctl(fd, request, arg);
    e.resume();
    // As the kernel, silently; tovan-sim --strict names what a program asked
    // that the phone does not answer.
    if (res.result < 0 && (res.unknown || res.error == ENOTTY) && report) {
        char why[64];
        snprintf(why, sizeof why, "%s request 0x%lx", node->has_driver() ? "its driver knows no" : "no driver answers",
                 request);
        diagnose("ioctl on", path.c_str(), why);
    }
    // The node hands its error back in the result, and it becomes errno only on failure.
    if (res.result < 0) errno = res.error;
    return res.result;
}

void *sim_mmap(void *addr, size_t length, int prot, int flags, int fd, int64_t offset)
{
    // Anonymous mappings come from allocators, some before the program has
    // started (the sanitizers'): they never concern the phone.
    if (fd < 0 || (flags & MAP_ANONYMOUS)) return real::mmap64(addr, length, prot, flags, fd, offset);
    Entry e;
    // A nested Entry is treated like an fd the phone does not know, but its lock is not touched.
    auto it = e.nested() ? e.s.fds.end() : e.s.fds.find(fd);
    if (it == e.s.fds.end()) {
        if (!e.nested()) e.lock.unlock();
        return real::mmap64(addr, length, prot, flags, fd, offset);
    }
    if (int error = e.s.take_fault(it->second.path, Op::Mmap)) {
        errno = error;
        return MAP_FAILED;
    }
    auto node = it->second.node;
    e.lock.unlock();
    return node->mmap(addr, length, prot, flags, fd, offset);
}

// A sysfs attribute polls readable and writable at all times, and epoll
// takes it; its sandbox file is a regular file, which epoll refuses (EPERM).
// In each epoll set an eventfd that is always ready stands in for it.
int sim_epoll_ctl(int ep, int op, int fd, epoll_event *event)
{
    Entry e;
    if (e.nested()) return real::epoll_ctl(ep, op, fd, event);
    auto it = e.s.fds.find(fd);
    if (it == e.s.fds.end() || !is_attribute(it->second.path)) {
        e.lock.unlock();
        return real::epoll_ctl(ep, op, fd, event);
    }
    auto &stand_ins = e.s.epoll_stand_ins;
    // Keyed by epoll set and fd together, so one attribute can be in several sets, each with its
    // own eventfd.
    auto in = stand_ins.find({ep, fd});
    if (op == EPOLL_CTL_ADD) {
        if (in != stand_ins.end()) {
            // The kernel would accept a second ADD, as a fresh eventfd is a new fd to it, so the
            // duplicate has to be refused here.
            errno = EEXIST;
            return -1;
        }
        // A counter of 1 that nobody reads keeps the eventfd readable, and it stays writable as
        // the counter is far below its maximum. The caller's event is registered as given, so
        // epoll_wait returns the caller's own data.
        int ready = real::eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
        if (ready < 0) return -1;
        if (real::epoll_ctl(ep, op, ready, event) != 0) {
            int error = errno;
            real::close(ready);
            errno = error;
            return -1;
        }
        stand_ins[{ep, fd}] = ready;
        return 0;
    }
    if (in == stand_ins.end()) {
        errno = ENOENT;
        return -1;
    }
    int result = real::epoll_ctl(ep, op, in->second, event);
    if (result == 0 && op == EPOLL_CTL_DEL) {
        real::close(in->second);
        stand_ins.erase(in);
    }
    return result;
}

// Closing an attribute takes it out of every epoll set, as closing an epoll
// fd drops its set (mu held).
void drop_stand_ins(State &s, int fd)
{
    for (auto it = s.epoll_stand_ins.begin(); it != s.epoll_stand_ins.end();) {
        // The closed fd may be either half of the key: the epoll set or the attribute. Closing the
        // eventfd also takes it out of its set.
        if (it->first.first == fd || it->first.second == fd) {
            real::close(it->second);
            it = s.epoll_stand_ins.erase(it);
        } else {
            ++it;
        }
    }
}

int sim_close(int fd)
{
    Entry e;
    if (e.nested()) return real::close(fd);
    // Runs before the lookup because an epoll fd from the host has no entry in fds and takes the
    // early return.
    drop_stand_ins(e.s, fd);
    auto it = e.s.fds.find(fd);
    if (it == e.s.fds.end()) {
        e.lock.unlock();
        return real::close(fd);
    }
    auto node = std::move(it->second.node);
    // The entry goes before the real close. Once the number is free, another thread may open a
    // file under it, and a later erase would drop that file's entry.
    e.s.fds.erase(it);
    e.lock.unlock();
    return node->close(fd);
}

// A duplicate shares its original's node.
template <class F>
int sim_dup(int from, F dup)
{
    Entry e;
    // Runs under the lock, so no other interposed call can look up the new fd before its entry is
    // in place. A nested or failed call leaves the table alone.
    int to = dup();
    if (to < 0 || e.nested()) return to;
    auto it = e.s.fds.find(from);
    // dup2 and dup3 may land on a number that was a phone fd, which the kernel closes silently.
    // Its entry is overwritten, or erased when the source is a host fd; otherwise a stale node
    // would answer for it.
    if (it != e.s.fds.end()) e.s.fds[to] = it->second;
    else e.s.fds.erase(to);
    return to;
}

int sim_fcntl(int fd, int cmd, void *arg, bool large)
{
    auto call = [&] { return large ? real::fcntl64(fd, cmd, arg) : real::fcntl(fd, cmd, arg); };
    // These commands return a new fd, so they need the same bookkeeping as dup.
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) return sim_dup(fd, call);
    if (cmd == F_GETFL || cmd == F_SETFL)
        if (int error = fd_fault(fd, Op::Fcntl, static_cast<unsigned long>(cmd))) {
            errno = error;
            return -1;
        }
    if (cmd != F_GETFL) return call();
    Entry e;
    int access = -1;
    bool socket = false;
    if (!e.nested()) {
        if (auto it = e.s.fds.find(fd); it != e.s.fds.end()) {
            access = it->second.access_mode;
            socket = it->second.path == kUeventSocket;
        }
        e.lock.unlock();
    }
    int flags = call();
    if (flags < 0) return flags;
    // The caller's access mode, whatever the backing object's; a socket's
    // status flags are only what F_SETFL may set (its FIFO's O_LARGEFILE is
    // not the socket's).
    if (access >= 0) flags = (flags & ~O_ACCMODE) | access;
    return socket ? flags & (O_ACCMODE | O_NONBLOCK | O_APPEND | O_ASYNC) : flags;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void *buf, size_t count)
{
    TOVANSIM_TRACE_WAIT("read", fd, trace::got(buf), {}, sim_read(fd, buf, count, 0, false));
}
ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
    TOVANSIM_TRACE_FD("pread", fd, trace::got(buf), trace::at(offset), sim_read(fd, buf, count, offset, true));
}
ssize_t pread64(int fd, void *buf, size_t count, off64_t offset)
{
    TOVANSIM_TRACE_FD("pread", fd, trace::got(buf), trace::at(offset), sim_read(fd, buf, count, offset, true));
}
ssize_t write(int fd, const void *buf, size_t count)
{
    TOVANSIM_TRACE_FD("write", fd, trace::sent(buf, count), {}, sim_write(fd, buf, count, 0, false));
}
ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    TOVANSIM_TRACE_FD("pwrite", fd, trace::sent(buf, count), trace::at(offset),
                      sim_write(fd, buf, count, offset, true));
}
ssize_t pwrite64(int fd, const void *buf, size_t count, off64_t offset)
{
    TOVANSIM_TRACE_FD("pwrite", fd, trace::sent(buf, count), trace::at(offset),
                      sim_write(fd, buf, count, offset, true));
}

off_t lseek(int fd, off_t offset, int whence) noexcept
{
    // The result is kept in 64 bits, so the check below can report a position that a 32-bit off_t
    // cannot hold, such as 3 GiB, instead of truncating it. With a 64-bit off_t the check cannot
    // trigger.
    int64_t at = trace::on() ? trace::fd_call("lseek", fd, [&] { return sim_lseek(fd, offset, whence); }, trace::none(),
                                              trace::seek_args(offset, whence))
                             : sim_lseek(fd, offset, whence);
    if (at > std::numeric_limits<off_t>::max()) {
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<off_t>(at);
}

off64_t lseek64(int fd, off64_t offset, int whence) noexcept
{
    TOVANSIM_TRACE_FD("lseek", fd, trace::none(), trace::seek_args(offset, whence), sim_lseek(fd, offset, whence));
}

int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (trace::on()) [[unlikely]]
        return [&]() __attribute__((noinline, cold)) {
            // sim_ioctl runs while the arguments are evaluated, so the trace sees its result and
            // arg as the driver left it.
            return trace::ioctl_call(fd, request, arg, sim_ioctl(fd, request, arg));
        }();
    return sim_ioctl(fd, request, arg);
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept
{
    if (trace::on() && fd >= 0) [[unlikely]]
        return trace::mapped(fd, length, offset, sim_mmap(addr, length, prot, flags, fd, offset));
    return sim_mmap(addr, length, prot, flags, fd, offset);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off64_t offset) noexcept
{
    if (trace::on() && fd >= 0) [[unlikely]]
        return trace::mapped(fd, length, offset, sim_mmap(addr, length, prot, flags, fd, offset));
    return sim_mmap(addr, length, prot, flags, fd, offset);
}

int munmap(void *addr, size_t length) noexcept
{
    if (trace::on()) [[unlikely]] return trace::unmapped(addr, length, real::munmap(addr, length));
    return real::munmap(addr, length);
}

int close(int fd) { TOVANSIM_TRACE_FD("close", fd, trace::none(), {}, sim_close(fd)); }

int epoll_ctl(int ep, int op, int fd, epoll_event *event) noexcept { return sim_epoll_ctl(ep, op, fd, event); }

int dup(int fd) noexcept
{
    int to = sim_dup(fd, [&] { return real::dup(fd); });
    return trace::on() ? trace::dup_call("dup", fd, -1, 0, to) : to;
}
int dup2(int fd, int to) noexcept
{
    int got = sim_dup(fd, [&] { return real::dup2(fd, to); });
    return trace::on() ? trace::dup_call("dup2", fd, to, 0, got) : got;
}
int dup3(int fd, int to, int flags) noexcept
{
    int got = sim_dup(fd, [&] { return real::dup3(fd, to, flags); });
    return trace::on() ? trace::dup_call("dup3", fd, to, flags, got) : got;
}

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    int result = sim_fcntl(fd, cmd, arg, false);
    return trace::on() ? trace::fcntl_call(fd, cmd, arg, result) : result;
}

int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    int result = sim_fcntl(fd, cmd, arg, true);
    return trace::on() ? trace::fcntl_call(fd, cmd, arg, result) : result;
}

}  // extern "C"
