// The libc functions through which the library reaches the system. Each one
// serves phone paths and the fds the jail handed out from the sandbox, and
// passes everything else to the host's own function.
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <sys/ioctl.h>

#include "real.h"
#include "state.h"

using namespace tovansim;
using namespace tovansim::detail;

namespace {

// A device registered for the path wins over the attribute test. Streams are not told apart here:
// sim_open handles them before it asks.
Kind kind_of(const State &s, const std::string &phone)
{
    if (s.devices.count(phone)) return Kind::Device;
    if (is_attribute(phone)) return Kind::Attribute;
    return Kind::File;
}

// sysfs refuses a read or write open of an attribute that has no read or
// write bits, even to root.
bool attribute_allows(const std::string &host, int flags)
{
    struct stat st;
    // A missing path or one that is not a regular file is let through, so that the real open gives
    // its own error.
    if (real::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    int access = flags & O_ACCMODE;
    // The access mode is a value to compare, not a set of bits: O_RDONLY is 0 and cannot be tested
    // with &.
    bool wants_read = access == O_RDONLY || access == O_RDWR;
    bool wants_write = access == O_WRONLY || access == O_RDWR;
    // One read bit of the three is enough. With mode 0200, O_WRONLY passes, while O_RDONLY and
    // O_RDWR are refused.
    if (wants_read && !(st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH))) return false;
    if (wants_write && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) return false;
    return true;
}

// Opens a stream as one end of a socket pair: the program gets sv[0], and sv[1] is kept in
// stream_peers as the far end. The caller holds s.mu.
int open_stream(State &s, const std::string &phone, int type, int flags)
{
    int sv[2];
    int sock_type = type | ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0);
    if (real::socketpair(AF_UNIX, sock_type, 0, sv) != 0) return -1;
    // The flag goes on the program's end alone; the kept peer stays blocking.
    if (flags & O_NONBLOCK) real::fcntl(sv[0], F_SETFL, O_NONBLOCK);
    auto old = s.stream_peers.find(phone);
    // There is one peer per path, so a second open closes the peer of the first before taking its
    // place in the map.
    if (old != s.stream_peers.end()) real::close(old->second);
    s.stream_peers[phone] = sv[1];
    s.fds[sv[0]] = {phone, Kind::Stream};
    return sv[0];
}

// Decides an open in a fixed order: jail, log, fault, stream, attribute permissions, and last the
// host file under the sandbox root. The fd returned is a real host fd, also entered in s.fds,
// which is how the later calls on it recognise it.
int sim_open(int dirfd, const char *path, int flags, mode_t mode, bool large)
{
    int host_flags = large ? flags | O_LARGEFILE : flags;
    Internal in;
    // A call made from inside the sim is counted and goes straight to the host, without touching
    // the state or its lock.
    if (in.nested) {
        ++violations;
        return real::openat(dirfd, path, host_flags, mode);
    }
    State &s = state();
    std::unique_lock lock(s.mu);
    bool denied = false;
    // jailed has three outcomes: `denied` set, an empty string for a path that belongs to the
    // host, or the phone path to serve.
    std::string phone = jailed(s, path, &denied);
    if (denied) {
        lock.unlock();
        diagnose("open", path);
        // Set after diagnose, whose own output could change errno.
        errno = ENOENT;
        return -1;
    }
    if (phone.empty()) {
        lock.unlock();
        return real::openat(dirfd, path, host_flags, mode);
    }
    // Logged before the fault is taken, so an open that is made to fail still shows up in the log.
    s.open_log.push_back({phone, flags});
    if (int error = take_fault(s, phone, Op::Open)) {
        errno = error;
        return -1;
    }
    // Streams branch off before the host path is built, so no file has to exist in the sandbox for
    // them.
    if (auto st = s.streams.find(phone); st != s.streams.end())
        return open_stream(s, phone, st->second, flags);
    std::string host = s.root + phone;
    Kind kind = kind_of(s, phone);
    if (kind == Kind::Attribute && !attribute_allows(host, flags)) {
        errno = EACCES;
        return -1;
    }
    int fd = real::open(host.c_str(), host_flags, mode);
    // A failed open leaves no entry, and its errno reaches the caller as the host set it.
    if (fd >= 0) s.fds[fd] = {phone, kind};
    return fd;
}

mode_t mode_arg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

// Runs `call` on the host path of a phone path, or on the path itself.
template <class F>
int on_path(const char *path, Op op, const char *what, F call)
{
    Internal in;
    if (in.nested) {
        ++violations;
        return call(path);
    }
    State &s = state();
    // From here the steps are those of sim_open up to the fault, but nothing is logged and no fd
    // is entered.
    std::unique_lock lock(s.mu);
    bool denied = false;
    std::string phone = jailed(s, path, &denied);
    if (denied) {
        lock.unlock();
        diagnose(what, path);
        errno = ENOENT;
        return -1;
    }
    if (phone.empty()) {
        lock.unlock();
        return call(path);
    }
    // The fault stands in for the call: `call` does not run, so nothing changes in the sandbox.
    if (int error = take_fault(s, phone, op)) {
        errno = error;
        return -1;
    }
    std::string host = s.root + phone;
    // `host` is a local copy, so the call can run without the lock and a slow one does not hold up
    // other threads.
    lock.unlock();
    return call(host.c_str());
}

// Serves a read from an injected fault, then from the next scripted chunk, then from the host fd.
// A tracked fd is a real one, so `pass` suits both tracked and untracked fds.
ssize_t sim_read(int fd, void *buf, size_t count, off_t offset, bool positioned)
{
    auto pass = [&] {
        return positioned ? real::pread(fd, buf, count, offset) : real::read(fd, buf, count);
    };
    Internal in;
    if (in.nested) {
        ++violations;
        return pass();
    }
    State &s = state();
    std::unique_lock lock(s.mu);
    auto it = s.fds.find(fd);
    if (it == s.fds.end()) {
        lock.unlock();
        return pass();
    }
    const std::string path = it->second.path;
    if (int error = take_fault(s, path, Op::Read)) {
        errno = error;
        return -1;
    }
    auto script = s.read_scripts.find(path);
    if (script != s.read_scripts.end() && !script->second.empty()) {
        // One chunk answers one read. With "hello" queued and a count of 2, the caller gets "he"
        // and the remaining three bytes are dropped with the chunk. An empty chunk returns 0,
        // which reads as end of file. Neither the offset nor the file position plays a part.
        std::string bytes = std::move(script->second.front());
        script->second.pop_front();
        size_t n = std::min(count, bytes.size());
        memcpy(buf, bytes.data(), n);
        return static_cast<ssize_t>(n);
    }
    // A read from a stream can block until its peer writes, and other threads need the lock
    // meanwhile.
    lock.unlock();
    return pass();
}

// Applies the delay, the fault and the short write set for the path, in that order, then writes in
// the way of the fd's kind and logs what was accepted.
ssize_t sim_write(int fd, const void *buf, size_t count)
{
    Internal in;
    if (in.nested) {
        ++violations;
        return real::write(fd, buf, count);
    }
    State &s = state();
    std::unique_lock lock(s.mu);
    auto it = s.fds.find(fd);
    if (it == s.fds.end()) {
        lock.unlock();
        return real::write(fd, buf, count);
    }
    // A copy, since the lock is dropped below and a close in another thread may then erase the
    // entry.
    const std::string path = it->second.path;
    if (auto delay = s.write_delays.find(path); delay != s.write_delays.end()) {
        unsigned us = delay->second;
        lock.unlock();
        real::usleep(us);
        lock.lock();
        // The old iterator may be stale after the sleep. If the fd was closed meanwhile, the write
        // fails as it would on a closed fd.
        it = s.fds.find(fd);
        if (it == s.fds.end()) {
            errno = EBADF;
            return -1;
        }
    }
    if (int error = take_fault(s, path, Op::Write)) {
        errno = error;
        return -1;
    }
    size_t len = count;
    if (auto sw = s.short_writes.find(path); sw != s.short_writes.end()) {
        // The limit holds for one write: at 3, a write of 10 bytes returns 3, and a retry with the
        // other 7 goes through in full.
        len = std::min(len, sw->second);
        s.short_writes.erase(sw);
    }
    ssize_t done;
    if (it->second.kind == Kind::Attribute) {
        // sysfs store semantics: each write replaces the attribute's value.
        done = real::pwrite(fd, buf, len, 0);
        // Cuts off the tail of a longer old value: writing "0\n" over "255\n" leaves "0\n5\n"
        // until the file is cut to 2 bytes.
        if (done >= 0 && real::ftruncate(fd, done) != 0) done = -1;
    } else if (it->second.kind == Kind::Stream) {
        // A full socket blocks the writer until the peer is read, so the lock is released. `it`
        // must not be used after this point; the log below needs only `path`.
        lock.unlock();
        done = real::write(fd, buf, len);
        lock.lock();
    } else {
        done = real::write(fd, buf, len);
    }
    if (done >= 0)
        s.write_log[path].emplace_back(static_cast<const char *>(buf), static_cast<size_t>(done));
    return done;
}

// The errno of an injected lseek fault on `fd`, or 0.
int lseek_fault(int fd)
{
    // A nested call and an untracked fd both give 0, which sends the caller on to the real lseek.
    Internal in;
    if (in.nested) {
        ++violations;
        return 0;
    }
    State &s = state();
    std::lock_guard lock(s.mu);
    auto it = s.fds.find(fd);
    return it == s.fds.end() ? 0 : take_fault(s, it->second.path, Op::Lseek);
}

// Answers an ioctl on a tracked fd from the handler registered for its path. The request is
// recorded first, then a fault may replace the answer, and only then does the handler run.
// Untracked fds go to the host.
int sim_ioctl(int fd, unsigned long request, void *arg)
{
    Internal in;
    if (in.nested) {
        ++violations;
        return real::ioctl(fd, request, arg);
    }
    State &s = state();
    std::unique_lock lock(s.mu);
    auto it = s.fds.find(fd);
    if (it == s.fds.end()) {
        lock.unlock();
        // The kernel's answer for an fd that is not open, also where an
        // emulator would refuse an unknown request first.
        if (real::fcntl(fd, F_GETFD) < 0) {
            errno = EBADF;
            return -1;
        }
        return real::ioctl(fd, request, arg);
    }
    const std::string path = it->second.path;
    auto dev = s.devices.find(path);
    // Covers plain files and attributes as well as a device registered without a handler: ENOTTY
    // is what the kernel gives for an fd that takes no such request.
    if (dev == s.devices.end() || !dev->second.handler) {
        lock.unlock();
        diagnose("ioctl on", path.c_str());
        errno = ENOTTY;
        return -1;
    }
    // Without a size function the length comes from the request number itself: one built with
    // _IOWR for a 48-byte struct yields 48. That many bytes must be readable at `arg`.
    size_t size = dev->second.size ? dev->second.size(request) : _IOC_SIZE(request);
    IoctlRecord rec{path, request, arg == nullptr, {}};
    if (arg != nullptr) {
        auto *p = static_cast<const uint8_t *>(arg);
        rec.bytes.assign(p, p + size);
    }
    // Recorded before the handler can write its reply into `arg`, so the log holds what the
    // program passed in.
    s.ioctl_log.push_back(std::move(rec));
    if (int error = take_fault(s, path, Op::Ioctl)) {
        errno = error;
        return -1;
    }
    // Copied, because the device entry may change once the lock is gone.
    IoctlHandler handler = dev->second.handler;
    lock.unlock();
    // The handler runs unlocked and with the guard paused, so it may itself make calls that come
    // through the interposers.
    in.pause();
    IoctlResult res = handler(request, arg);
    in.resume();
    // Set last, so that nothing done by the handler or by resume overrides it.
    if (res.result < 0) errno = res.error;
    return res.result;
}

int sim_close(int fd)
{
    Internal in;
    if (in.nested) {
        ++violations;
        return real::close(fd);
    }
    State &s = state();
    {
        std::lock_guard lock(s.mu);
        // The entry goes before the fd does. Once closed, the number can be handed out again by an
        // open in another thread, and a late erase would remove the new entry.
        s.fds.erase(fd);
    }
    return real::close(fd);
}

// A duplicate keeps its original's emulation.
int track_dup(int from, int to)
{
    if (to < 0) return to;
    State &s = state();
    std::lock_guard lock(s.mu);
    // An untracked original clears the target instead: after dup2 of a host fd onto a tracked
    // number, that number is the host's and its old entry must go.
    auto it = s.fds.find(from);
    if (it != s.fds.end()) s.fds[to] = it->second;
    else s.fds.erase(to);
    return to;
}

int sim_fcntl(int fd, int cmd, void *arg, bool large)
{
    // The host call runs first, since a duplicate's number is known only from its result. Other
    // commands act on the real fd, tracked or not.
    int rc = large ? real::fcntl64(fd, cmd, arg) : real::fcntl(fd, cmd, arg);
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) track_dup(fd, rc);
    return rc;
}

// Returns the error to inject into this call, or 0 to go on to the real function. With skip 2 and
// remaining 1, the first two calls pass, the third gets f.result and the fourth passes again. It
// takes no lock, because it runs inside pthread_mutex_lock and locking here would come back to it.
int call_fault_or(Call call)
{
    CallFault &f = call_fault(call);
    if (f.remaining <= 0) return 0;
    if (f.skip > 0) {
        --f.skip;
        return 0;
    }
    --f.remaining;
    return f.result;
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return sim_open(AT_FDCWD, path, flags, mode, false);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return sim_open(AT_FDCWD, path, flags, mode, true);
}

// Fortified builds call these two for an open without a mode argument, hence the 0.
int __open_2(const char *path, int flags) { return sim_open(AT_FDCWD, path, flags, 0, false); }
int __open64_2(const char *path, int flags) { return sim_open(AT_FDCWD, path, flags, 0, true); }

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return sim_open(dirfd, path, flags, mode, false);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return sim_open(dirfd, path, flags, mode, true);
}

int close(int fd) { return sim_close(fd); }

ssize_t read(int fd, void *buf, size_t count) { return sim_read(fd, buf, count, 0, false); }
ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
    return sim_read(fd, buf, count, offset, true);
}
ssize_t pread64(int fd, void *buf, size_t count, off64_t offset)
{
    // Where off_t has 32 bits, an offset of 2147483648 would turn negative in the cast below, so
    // it is refused. With a 64-bit off_t the size test is false and the offset passes unchanged.
    if (offset > static_cast<off64_t>(INT32_MAX) && sizeof(off_t) < sizeof(off64_t)) {
        errno = EOVERFLOW;
        return -1;
    }
    return sim_read(fd, buf, count, static_cast<off_t>(offset), true);
}
ssize_t write(int fd, const void *buf, size_t count) { return sim_write(fd, buf, count); }

off_t lseek(int fd, off_t offset, int whence) noexcept
{
    if (int error = lseek_fault(fd)) {
        errno = error;
        return -1;
    }
    // Tracked fds are host fds on sandbox files, so the host keeps their position.
    return real::lseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) noexcept
{
    if (int error = lseek_fault(fd)) {
        errno = error;
        return -1;
    }
    return real::lseek64(fd, offset, whence);
}

int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    // Taken as a pointer whatever the request; sim_ioctl hands it on without reading it unless the
    // fd has a handler.
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return sim_ioctl(fd, request, arg);
}

int access(const char *path, int mode) noexcept
{
    // Op::Stat is shared by the calls that work on a path without opening it, so a fault set for
    // it is taken by whichever comes first: access, a stat, mkdir, unlink or rename.
    return on_path(path, Op::Stat, "access", [&](const char *p) { return real::access(p, mode); });
}

int faccessat(int dirfd, const char *path, int mode, int flags) noexcept
{
    return on_path(path, Op::Stat, "faccessat",
                   [&](const char *p) { return real::faccessat(dirfd, p, mode, flags); });
}

int stat(const char *__restrict path, struct stat *__restrict buf) noexcept
{
    return on_path(path, Op::Stat, "stat", [&](const char *p) { return real::stat(p, buf); });
}

int lstat(const char *__restrict path, struct stat *__restrict buf) noexcept
{
    return on_path(path, Op::Stat, "lstat", [&](const char *p) { return real::lstat(p, buf); });
}

int fstatat(int dirfd, const char *__restrict path, struct stat *__restrict buf, int flags) noexcept
{
    return on_path(path, Op::Stat, "fstatat",
                   [&](const char *p) { return real::fstatat(dirfd, p, buf, flags); });
}

int stat64(const char *__restrict path, struct stat64 *__restrict buf) noexcept
{
    return on_path(path, Op::Stat, "stat", [&](const char *p) { return real::stat64(p, buf); });
}

int lstat64(const char *__restrict path, struct stat64 *__restrict buf) noexcept
{
    return on_path(path, Op::Stat, "lstat", [&](const char *p) { return real::lstat64(p, buf); });
}

int fstatat64(int dirfd, const char *__restrict path, struct stat64 *__restrict buf,
              int flags) noexcept
{
    return on_path(path, Op::Stat, "fstatat",
                   [&](const char *p) { return real::fstatat64(dirfd, p, buf, flags); });
}

DIR *opendir(const char *path)
{
    // on_path returns an int, so the DIR comes out through the capture and the lambda reports just
    // success or failure. After a fault or a denial it stays null.
    DIR *dir = nullptr;
    int rc = on_path(path, Op::Open, "opendir", [&](const char *p) {
        dir = real::opendir(p);
        return dir ? 0 : -1;
    });
    return rc == 0 ? dir : nullptr;
}

// Stream reads and writes happen inside libc and pass the interposers by: a
// FILE gets the jail, the open log and open faults, nothing more.
FILE *sim_fopen(const char *path, const char *mode, bool large)
{
    std::string phone;
    {
        // This block ends before on_path is called, because on_path takes s.mu itself. It resolves
        // the path for the log and for the entry below; a denial is left to on_path, which asks
        // jailed again and reports it.
        State &s = state();
        std::lock_guard lock(s.mu);
        bool denied = false;
        phone = jailed(s, path, &denied);
        // The log gets the access mode alone, without the creating, truncating or appending that
        // the mode string also asks for.
        int flags = mode[0] == 'r' ? (strchr(mode, '+') ? O_RDWR : O_RDONLY) : O_WRONLY;
        if (!phone.empty()) s.open_log.push_back({phone, flags});
    }
    FILE *file = nullptr;
    int rc = on_path(path, Op::Open, "fopen", [&](const char *p) {
        file = large ? real::fopen64(p, mode) : real::fopen(p, mode);
        return file ? 0 : -1;
    });
    if (rc != 0 || file == nullptr) return nullptr;
    if (!phone.empty()) {
        State &s = state();
        std::lock_guard lock(s.mu);
        // Entered so that calls made directly on fileno(file), such as ioctl or write, find the
        // phone path.
        s.fds[fileno(file)] = {phone, Kind::File};
    }
    return file;
}

FILE *fopen(const char *__restrict path, const char *__restrict mode)
{
    return sim_fopen(path, mode, false);
}

FILE *fopen64(const char *__restrict path, const char *__restrict mode)
{
    return sim_fopen(path, mode, true);
}

int fclose(FILE *file)
{
    if (file != nullptr) {
        State &s = state();
        std::lock_guard lock(s.mu);
        // The fd number has to be read while the FILE still exists, and the entry dropped before
        // libc closes the fd and frees the number for reuse.
        s.fds.erase(fileno(file));
    }
    return real::fclose(file);
}

int rename(const char *from, const char *to) noexcept
{
    // Both ends must lie on the same side of the jail.
    std::string host_to;
    // This pass only resolves the target. The path is copied because `p` may point into a string
    // that dies with on_path. A fault set on the target is taken before one on the source.
    int rc = on_path(to, Op::Stat, "rename", [&](const char *p) {
        host_to = p;
        return 0;
    });
    if (rc != 0) return rc;
    return on_path(from, Op::Stat, "rename",
                   [&](const char *p) { return real::rename(p, host_to.c_str()); });
}

int unlink(const char *path) noexcept
{
    return on_path(path, Op::Stat, "unlink", [&](const char *p) { return real::unlink(p); });
}

int mkdir(const char *path, mode_t mode) noexcept
{
    return on_path(path, Op::Stat, "mkdir", [&](const char *p) { return real::mkdir(p, mode); });
}

int dup(int fd) noexcept { return track_dup(fd, real::dup(fd)); }
int dup2(int fd, int to) noexcept { return track_dup(fd, real::dup2(fd, to)); }
int dup3(int fd, int to, int flags) noexcept { return track_dup(fd, real::dup3(fd, to, flags)); }

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    // Commands with an int argument or none come through here too; the value is carried along as a
    // pointer and handed to the real call.
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return sim_fcntl(fd, cmd, arg, false);
}

int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return sim_fcntl(fd, cmd, arg, true);
}

int pthread_setcancelstate(int new_state, int *old_state)
{
    // pthread functions return the error number itself and leave errno alone, so the injected
    // value is returned as it is.
    if (int rc = call_fault_or(Call::SetCancelState)) return rc;
    return real::pthread_setcancelstate(new_state, old_state);
}

int pthread_mutex_lock(pthread_mutex_t *mutex) noexcept
{
    // After an injected failure the mutex has not been taken, so the caller must not unlock it.
    if (int rc = call_fault_or(Call::MutexLock)) return rc;
    return real::pthread_mutex_lock(mutex);
}

int pthread_mutex_unlock(pthread_mutex_t *mutex) noexcept
{
    // An injected failure leaves the mutex locked, because the real unlock is not reached.
    if (int rc = call_fault_or(Call::MutexUnlock)) return rc;
    return real::pthread_mutex_unlock(mutex);
}

}  // extern "C"
