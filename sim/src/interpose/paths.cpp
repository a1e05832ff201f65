// Interposers of the calls that name a path: each serves a phone path from
// the sandbox (symlinks resolved inside it), refuses what the jail refuses,
// and gives every other path to the host's own function.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "jail.h"
#include "real.h"
#include "state.h"
#include "trace/trace.h"

using namespace tovansim;
using namespace tovansim::detail;

namespace {

// Whether locate resolves a symlink in the last component; calls that act on the link itself pass
// kNoFollow.
constexpr bool kFollow = true;
constexpr bool kNoFollow = false;

// Runs `call(dirfd, path)` where the path lies. `failed` is the call's
// failure value.
template <class R, class F>
R on_path(const char *what, Op op, int dirfd, const char *path, bool follow, R failed, F call)
{
    // The host function gets the place locate found; the caller's own path is used for nested
    // calls and where locate gives an empty one. Refused paths return before the call with the
    // jail's error, and faults are taken for phone paths only. R is deduced from `failed`, so that
    // type must hold whatever the call returns.
    Entry e;
    if (e.nested()) return call(dirfd, path);
    Target t = locate(e.s, dirfd, path, follow, what);
    if (t.where == Target::Refused) {
        errno = t.error;
        return failed;
    }
    if (t.where == Target::Phone) {
        if (int error = take_fault(e.s, t, op)) {
            errno = error;
            return failed;
        }
    }
    e.lock.unlock();
    return call(t.dirfd, t.path.empty() ? path : t.path.c_str());
}

// Both ends of a two-path call, on the same side of the jail.
template <class F>
int on_paths(const char *what, int from_dir, const char *from, int to_dir, const char *to,
             bool follow_from, F call)
{
    // Both ends are located under one lock before either is used. The source is checked first, so
    // its error wins when both are refused. Unlike on_path, this takes no fault.
    Entry e;
    if (e.nested()) return call(from_dir, from, to_dir, to);
    Target a = locate(e.s, from_dir, from, follow_from, what);
    // The destination is the name to be made or replaced, so a symlink there is not followed.
    Target b = locate(e.s, to_dir, to, kNoFollow, what);
    for (const Target *t : {&a, &b})
        if (t->where == Target::Refused) {
            errno = t->error;
            return -1;
        }
    // With one end in the sandbox and one on the host, the file would cross the jail's border.
    // EXDEV is what the kernel answers for a rename or link between filesystems, a case that
    // programs such as mv know how to handle.
    if (!same_side(a, b)) {
        errno = EXDEV;
        return -1;
    }
    e.lock.unlock();
    return call(a.dirfd, a.path.empty() ? from : a.path.c_str(), b.dirfd,
                b.path.empty() ? to : b.path.c_str());
}

bool follows(int at_flags) { return !(at_flags & AT_SYMLINK_NOFOLLOW); }

// Behind the open, openat and creat entry points. A host path is opened with openat after the lock
// is released; a phone path is opened by its node and entered in fds, which is how the fd
// interposers recognise it later.
int sim_open(int dirfd, const char *path, int flags, mode_t mode, bool large)
{
    // The open log and the stored access mode use the caller's flags; O_LARGEFILE is added only to
    // what is passed on for opening the file.
    int host_flags = large ? flags | O_LARGEFILE : flags;
    Entry e;
    if (e.nested()) return real::openat(dirfd, path, host_flags, mode);
    // O_CREAT with O_EXCL must fail on an existing symlink instead of creating its target, so the
    // link is not followed, the same as with O_NOFOLLOW.
    bool follow = !(flags & O_NOFOLLOW) && !((flags & O_CREAT) && (flags & O_EXCL));
    Target t = locate(e.s, dirfd, path, follow, "open");
    if (t.where == Target::Refused) {
        errno = t.error;
        return -1;
    }
    if (t.where == Target::Host) {
        e.lock.unlock();
        return real::openat(t.dirfd, t.path.empty() ? path : t.path.c_str(), host_flags, mode);
    }
    State &s = e.s;
    // Logged before the fault check, so opens that are made to fail appear as well.
    if (s.records.keep) s.records.opens.push_back({t.phone, flags});
    if (int error = take_fault(s, t, Op::Open)) {
        errno = error;
        return -1;
    }
    auto node = node_of(s, t);
    // The lock is held from the open to the entry in fds, so no other interposed call can look up
    // the new fd before it is known. The stored access mode is what sim_fcntl reports for F_GETFL,
    // whatever mode the backing file has.
    int fd = node->open({t.phone, t.path, host_flags, mode});
    if (fd >= 0) s.fds[fd] = {t.phone, std::move(node), flags & O_ACCMODE};
    return fd;
}

mode_t mode_arg(int flags, va_list ap)
{
    // Read as int because a mode_t narrower than int is promoted when passed as a variadic
    // argument.
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

// Gives the access mode alone, without O_CREAT, O_TRUNC or O_APPEND: "r" is O_RDONLY, "w" and "a"
// are O_WRONLY, and a plus anywhere, as in "rb+", makes it O_RDWR.
int open_flags_of(const char *mode)
{
    if (strchr(mode, '+')) return O_RDWR;
    return mode[0] == 'r' ? O_RDONLY : O_WRONLY;
}

// Stream reads and writes happen inside libc and pass the interposers by: a
// FILE gets the jail, the open log and open faults, nothing more.
FILE *sim_fopen(const char *path, const char *mode, bool large)
{
    auto pass = [&](const char *p) { return large ? real::fopen64(p, mode) : real::fopen(p, mode); };
    Entry e;
    if (e.nested()) return pass(path);
    Target t = locate(e.s, AT_FDCWD, path, kFollow, "fopen");
    if (t.where == Target::Refused) {
        errno = t.error;
        return nullptr;
    }
    if (t.where == Target::Host) {
        e.lock.unlock();
        return pass(t.path.empty() ? path : t.path.c_str());
    }
    State &s = e.s;
    if (s.records.keep) s.records.opens.push_back({t.phone, open_flags_of(mode)});
    if (int error = take_fault(s, t, Op::Open)) {
        errno = error;
        return nullptr;
    }
    // libc opens the sandbox file itself, so the node's open is not called. The fd is still
    // entered with its node, so direct calls on fileno(file) reach the phone.
    FILE *file = pass(t.path.c_str());
    if (file != nullptr) s.fds[fileno(file)] = {t.phone, node_of(s, t)};
    return file;
}

// libc closes the fd of a FILE or DIR inside, past the interposers.
void forget_fd(int fd)
{
    // Must run before libc closes the fd: afterwards the number may already belong to a file
    // another thread opened, and the erase would drop that entry.
    Entry e;
    if (!e.nested()) e.s.fds.erase(fd);
}

// Phone device files are the models' (a file in the sandbox with a node);
// a real device node there would open the host's device.
bool makes_device(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode); }

// Shared by mknod, mkfifo and their at forms. A host path skips both phone checks; a phone path
// can still become a FIFO, a socket or a regular file.
int sim_mknod(const char *what, int dirfd, const char *path, mode_t mode, dev_t dev)
{
    Entry e;
    if (e.nested()) return real::mknodat(dirfd, path, mode, dev);
    Target t = locate(e.s, dirfd, path, kNoFollow, what);
    if (t.where == Target::Refused) {
        errno = t.error;
        return -1;
    }
    if (t.where == Target::Phone) {
        // Comes before the fault, so a refused device gives EPERM without asking for a fault.
        if (makes_device(mode)) {
            diagnose(what, path, "device files of the phone are its models");
            errno = EPERM;
            return -1;
        }
        if (int error = take_fault(e.s, t, Op::Open)) {
            errno = error;
            return -1;
        }
    }
    e.lock.unlock();
    return real::mknodat(t.dirfd, t.path.empty() ? path : t.path.c_str(), mode, dev);
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    TOVANSIM_TRACE_OPEN("open", AT_FDCWD, path, flags, sim_open(AT_FDCWD, path, flags, mode, false));
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    TOVANSIM_TRACE_OPEN("open", AT_FDCWD, path, flags, sim_open(AT_FDCWD, path, flags, mode, true));
}

int __open_2(const char *path, int flags)
{
    // Fortified builds call this in place of open when no mode was passed, so there is none to
    // hand on and 0 is given.
    TOVANSIM_TRACE_OPEN("open", AT_FDCWD, path, flags, sim_open(AT_FDCWD, path, flags, 0, false));
}
int __open64_2(const char *path, int flags)
{
    TOVANSIM_TRACE_OPEN("open", AT_FDCWD, path, flags, sim_open(AT_FDCWD, path, flags, 0, true));
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    TOVANSIM_TRACE_OPEN("open", dirfd, path, flags, sim_open(dirfd, path, flags, mode, false));
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    TOVANSIM_TRACE_OPEN("open", dirfd, path, flags, sim_open(dirfd, path, flags, mode, true));
}

int __openat_2(int dirfd, const char *path, int flags)
{
    TOVANSIM_TRACE_OPEN("open", dirfd, path, flags, sim_open(dirfd, path, flags, 0, false));
}
int __openat64_2(int dirfd, const char *path, int flags)
{
    TOVANSIM_TRACE_OPEN("open", dirfd, path, flags, sim_open(dirfd, path, flags, 0, true));
}

int creat(const char *path, mode_t mode)
{
    // creat is open with these three flags, so it shares the jail, log and faults of sim_open.
    TOVANSIM_TRACE_OPEN("open", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC,
                        sim_open(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, false));
}

int creat64(const char *path, mode_t mode)
{
    TOVANSIM_TRACE_OPEN("open", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC,
                        sim_open(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, true));
}

FILE *fopen(const char *__restrict path, const char *__restrict mode)
{
    FILE *file = sim_fopen(path, mode, false);
    if (trace::on()) [[unlikely]]
        trace::opened("fopen", AT_FDCWD, path, open_flags_of(mode), file ? fileno(file) : -1);
    return file;
}

FILE *fopen64(const char *__restrict path, const char *__restrict mode)
{
    FILE *file = sim_fopen(path, mode, true);
    if (trace::on()) [[unlikely]]
        trace::opened("fopen", AT_FDCWD, path, open_flags_of(mode), file ? fileno(file) : -1);
    return file;
}

int fclose(FILE *file)
{
    // fileno must be read while the FILE still exists, and the entry must go before the number is
    // free.
    forget_fd(fileno(file));
    return real::fclose(file);
}

DIR *opendir(const char *path)
{
    Entry e;
    if (e.nested()) return real::opendir(path);
    Target t = locate(e.s, AT_FDCWD, path, kFollow, "opendir");
    if (t.where == Target::Refused) {
        errno = t.error;
        return nullptr;
    }
    if (t.where == Target::Host) {
        e.lock.unlock();
        return real::opendir(t.path.empty() ? path : t.path.c_str());
    }
    if (int error = take_fault(e.s, t, Op::Open)) {
        errno = error;
        return nullptr;
    }
    DIR *dir = real::opendir(t.path.c_str());
    // The entry under the directory's fd gives fchdir the phone path when a program passes it
    // dirfd(dir).
    if (dir != nullptr) e.s.fds[dirfd(dir)] = {t.phone, node_of(e.s, t)};
    return dir;
}

int closedir(DIR *dir)
{
    forget_fd(dirfd(dir));
    return real::closedir(dir);
}

int access(const char *path, int mode) noexcept
{
    // faccessat with flags 0 checks as access does, with the real user and group ids.
    return on_path("access", Op::Stat, AT_FDCWD, path, kFollow, -1,
                   [&](int d, const char *p) { return real::faccessat(d, p, mode, 0); });
}

int faccessat(int dirfd, const char *path, int mode, int flags) noexcept
{
    return on_path("faccessat", Op::Stat, dirfd, path, follows(flags), -1,
                   [&](int d, const char *p) { return real::faccessat(d, p, mode, flags); });
}

int stat(const char *__restrict path, struct stat *__restrict buf) noexcept
{
    // on_path needs a call that takes a dirfd, so stat becomes fstatat with flags 0 and lstat adds
    // AT_SYMLINK_NOFOLLOW.
    return on_path("stat", Op::Stat, AT_FDCWD, path, kFollow, -1,
                   [&](int d, const char *p) { return real::fstatat(d, p, buf, 0); });
}

int lstat(const char *__restrict path, struct stat *__restrict buf) noexcept
{
    return on_path("lstat", Op::Stat, AT_FDCWD, path, kNoFollow, -1, [&](int d, const char *p) {
        return real::fstatat(d, p, buf, AT_SYMLINK_NOFOLLOW);
    });
}

int fstatat(int dirfd, const char *__restrict path, struct stat *__restrict buf, int flags) noexcept
{
    return on_path("fstatat", Op::Stat, dirfd, path, follows(flags), -1,
                   [&](int d, const char *p) { return real::fstatat(d, p, buf, flags); });
}

int stat64(const char *__restrict path, struct stat64 *__restrict buf) noexcept
{
    return on_path("stat", Op::Stat, AT_FDCWD, path, kFollow, -1,
                   [&](int d, const char *p) { return real::fstatat64(d, p, buf, 0); });
}

int lstat64(const char *__restrict path, struct stat64 *__restrict buf) noexcept
{
    return on_path("lstat", Op::Stat, AT_FDCWD, path, kNoFollow, -1, [&](int d, const char *p) {
        return real::fstatat64(d, p, buf, AT_SYMLINK_NOFOLLOW);
    });
}

int fstatat64(int dirfd, const char *__restrict path, struct stat64 *__restrict buf,
              int flags) noexcept
{
    return on_path("fstatat", Op::Stat, dirfd, path, follows(flags), -1,
                   [&](int d, const char *p) { return real::fstatat64(d, p, buf, flags); });
}

int statx(int dirfd, const char *__restrict path, int flags, unsigned int mask,
          struct statx *__restrict buf) noexcept
{
    return on_path("statx", Op::Stat, dirfd, path, follows(flags), -1,
                   [&](int d, const char *p) { return real::statx(d, p, flags, mask, buf); });
}

char *realpath(const char *__restrict path, char *__restrict resolved) noexcept
{
    // A phone path is answered from t.resolved and not by the host's realpath, which would show
    // where the sandbox lies. Unlike on_path, this takes no fault.
    Entry e;
    if (e.nested()) return real::realpath(path, resolved);
    Target t = locate(e.s, AT_FDCWD, path, kFollow, "realpath");
    if (t.where == Target::Refused) {
        errno = t.error;
        return nullptr;
    }
    if (t.where == Target::Host) {
        e.lock.unlock();
        return real::realpath(t.path.empty() ? path : t.path.c_str(), resolved);
    }
    struct stat st;
    // realpath must fail for a path that does not exist; real::stat sets errno for that, for
    // instance to ENOENT.
    if (real::stat(t.path.c_str(), &st) != 0) return nullptr;
    // PATH_MAX counts the terminator: with 4096, a path of 4095 characters fits and one of 4096 is
    // refused.
    if (t.resolved.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // With no buffer given, the result comes from malloc and the caller frees it.
    char *out = resolved ? resolved : static_cast<char *>(malloc(PATH_MAX));
    if (out == nullptr) return nullptr;
    memcpy(out, t.resolved.c_str(), t.resolved.size() + 1);
    return out;
}

int rename(const char *from, const char *to) noexcept
{
    return on_paths("rename", AT_FDCWD, from, AT_FDCWD, to, kNoFollow,
                    [](int fd, const char *f, int td, const char *t) { return real::renameat(fd, f, td, t); });
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) noexcept
{
    return on_paths("renameat", from_dir, from, to_dir, to, kNoFollow,
                    [](int fd, const char *f, int td, const char *t) { return real::renameat(fd, f, td, t); });
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) noexcept
{
    return on_paths("renameat2", from_dir, from, to_dir, to, kNoFollow,
                    [&](int fd, const char *f, int td, const char *t) {
                        return real::renameat2(fd, f, td, t, flags);
                    });
}

int link(const char *from, const char *to) noexcept
{
    return on_paths("link", AT_FDCWD, from, AT_FDCWD, to, kNoFollow,
                    [](int fd, const char *f, int td, const char *t) { return real::linkat(fd, f, td, t, 0); });
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags) noexcept
{
    // linkat follows a symlink only on request, the reverse of the other at calls. The flag
    // decides the lookup in locate and is then masked out of the host call.
    return on_paths("linkat", from_dir, from, to_dir, to, (flags & AT_SYMLINK_FOLLOW) != 0,
                    [&](int fd, const char *f, int td, const char *t) {
                        return real::linkat(fd, f, td, t, flags & ~AT_SYMLINK_FOLLOW);
                    });
}

// The link's text is stored as given: the jail resolves it inside the sandbox.
int symlink(const char *target, const char *path) noexcept
{
    // Only the new link's path is located. Creating it counts as an open for faults, as in
    // sim_mknod.
    return on_path("symlink", Op::Open, AT_FDCWD, path, kNoFollow, -1,
                   [&](int d, const char *p) { return real::symlinkat(target, d, p); });
}

int symlinkat(const char *target, int dirfd, const char *path) noexcept
{
    return on_path("symlinkat", Op::Open, dirfd, path, kNoFollow, -1,
                   [&](int d, const char *p) { return real::symlinkat(target, d, p); });
}

ssize_t readlink(const char *__restrict path, char *__restrict buf, size_t size) noexcept
{
    // ssize_t{-1} sets R to ssize_t; a plain -1 would make it int and narrow the byte count.
    return on_path("readlink", Op::Stat, AT_FDCWD, path, kNoFollow, ssize_t{-1},
                   [&](int d, const char *p) { return real::readlinkat(d, p, buf, size); });
}

ssize_t readlinkat(int dirfd, const char *__restrict path, char *__restrict buf, size_t size) noexcept
{
    return on_path("readlinkat", Op::Stat, dirfd, path, kNoFollow, ssize_t{-1},
                   [&](int d, const char *p) { return real::readlinkat(d, p, buf, size); });
}

int unlink(const char *path) noexcept
{
    // Removal takes the stat faults, and a symlink in the last component is not followed, so the
    // link itself goes.
    return on_path("unlink", Op::Stat, AT_FDCWD, path, kNoFollow, -1,
                   [](int d, const char *p) { return real::unlinkat(d, p, 0); });
}

int unlinkat(int dirfd, const char *path, int flags) noexcept
{
    return on_path("unlinkat", Op::Stat, dirfd, path, kNoFollow, -1,
                   [&](int d, const char *p) { return real::unlinkat(d, p, flags); });
}

int rmdir(const char *path) noexcept
{
    return on_path("rmdir", Op::Stat, AT_FDCWD, path, kNoFollow, -1,
                   [](int d, const char *p) { return real::unlinkat(d, p, AT_REMOVEDIR); });
}

int mkdir(const char *path, mode_t mode) noexcept
{
    // mkdir fails with EEXIST on a symlink in the last component, even a dangling one, hence
    // kNoFollow.
    return on_path("mkdir", Op::Stat, AT_FDCWD, path, kNoFollow, -1,
                   [&](int d, const char *p) { return real::mkdirat(d, p, mode); });
}

int mkdirat(int dirfd, const char *path, mode_t mode) noexcept
{
    return on_path("mkdirat", Op::Stat, dirfd, path, kNoFollow, -1,
                   [&](int d, const char *p) { return real::mkdirat(d, p, mode); });
}

int mknod(const char *path, mode_t mode, dev_t dev) noexcept
{
    return sim_mknod("mknod", AT_FDCWD, path, mode, dev);
}

int mknodat(int dirfd, const char *path, mode_t mode, dev_t dev) noexcept
{
    return sim_mknod("mknodat", dirfd, path, mode, dev);
}

int mkfifo(const char *path, mode_t mode) noexcept
{
    // The mask keeps the permission bits and drops any file type in mode, so 0644 becomes S_IFIFO
    // | 0644 and the device check in sim_mknod cannot match.
    return sim_mknod("mkfifo", AT_FDCWD, path, S_IFIFO | (mode & 07777), 0);
}

int mkfifoat(int dirfd, const char *path, mode_t mode) noexcept
{
    return sim_mknod("mkfifoat", dirfd, path, S_IFIFO | (mode & 07777), 0);
}

int truncate(const char *path, off_t length) noexcept
{
    // Changing the length counts as a write for faults. truncate has no at form, so the dirfd from
    // locate is ignored.
    return on_path("truncate", Op::Write, AT_FDCWD, path, kFollow, -1,
                   [&](int, const char *p) { return real::truncate(p, length); });
}

int truncate64(const char *path, off64_t length) noexcept
{
    return on_path("truncate", Op::Write, AT_FDCWD, path, kFollow, -1,
                   [&](int, const char *p) { return real::truncate64(p, length); });
}

int chmod(const char *path, mode_t mode) noexcept
{
    return on_path("chmod", Op::Stat, AT_FDCWD, path, kFollow, -1,
                   [&](int d, const char *p) { return real::fchmodat(d, p, mode, 0); });
}

int fchmodat(int dirfd, const char *path, mode_t mode, int flags) noexcept
{
    return on_path("fchmodat", Op::Stat, dirfd, path, follows(flags), -1,
                   [&](int d, const char *p) { return real::fchmodat(d, p, mode, flags); });
}

int chown(const char *path, uid_t owner, gid_t group) noexcept
{
    return on_path("chown", Op::Stat, AT_FDCWD, path, kFollow, -1,
                   [&](int d, const char *p) { return real::fchownat(d, p, owner, group, 0); });
}

int lchown(const char *path, uid_t owner, gid_t group) noexcept
{
    return on_path("lchown", Op::Stat, AT_FDCWD, path, kNoFollow, -1, [&](int d, const char *p) {
        return real::fchownat(d, p, owner, group, AT_SYMLINK_NOFOLLOW);
    });
}

int fchownat(int dirfd, const char *path, uid_t owner, gid_t group, int flags) noexcept
{
    return on_path("fchownat", Op::Stat, dirfd, path, follows(flags), -1,
                   [&](int d, const char *p) { return real::fchownat(d, p, owner, group, flags); });
}

int utimensat(int dirfd, const char *path, const struct timespec times[2], int flags) noexcept
{
    // times goes on unread, so a null pointer keeps its meaning of the current time.
    return on_path("utimensat", Op::Stat, dirfd, path, follows(flags), -1,
                   [&](int d, const char *p) { return real::utimensat(d, p, times, flags); });
}

// The working directory may lie inside the phone: relative paths then name
// phone paths, and getcwd shows the phone path.
int chdir(const char *path) noexcept
{
    Entry e;
    if (e.nested()) return real::chdir(path);
    Target t = locate(e.s, AT_FDCWD, path, kFollow, "chdir");
    if (t.where == Target::Refused) {
        errno = t.error;
        return -1;
    }
    // The lock stays held over the host chdir and the update of cwd, so no other interposed call
    // sees one without the other. An empty cwd means that the working directory is outside the
    // phone.
    int rc = real::chdir(t.path.empty() ? path : t.path.c_str());
    if (rc == 0) e.s.cwd = t.where == Target::Phone ? t.phone : std::string();
    return rc;
}

int fchdir(int fd) noexcept
{
    Entry e;
    int rc = real::fchdir(fd);
    // cwd changes only if the host call succeeded. An fd without an entry clears it, as the
    // directory is then the host's.
    if (rc == 0 && !e.nested()) {
        auto it = e.s.fds.find(fd);
        e.s.cwd = it == e.s.fds.end() ? std::string() : it->second.path;
    }
    return rc;
}

char *getcwd(char *buf, size_t size) noexcept
{
    Entry e;
    // An empty cwd leaves the answer to the host. Inside the phone the host would give the sandbox
    // directory, so the stored path is copied out instead.
    if (e.nested() || e.s.cwd.empty()) {
        if (!e.nested()) e.lock.unlock();
        return real::getcwd(buf, size);
    }
    const std::string &cwd = e.s.cwd;
    if (buf == nullptr) {
        // The buffer, which the caller frees, holds at least the path and its terminator: for
        // "/data" a size of 0 becomes 6 and a size of 100 stays 100.
        size = std::max(size, cwd.size() + 1);
        buf = static_cast<char *>(malloc(size));
        if (buf == nullptr) return nullptr;
    } else if (size < cwd.size() + 1) {
        errno = ERANGE;
        return nullptr;
    }
    memcpy(buf, cwd.c_str(), cwd.size() + 1);
    return buf;
}

}  // extern "C"

namespace {

// scandir opens its directory inside libc, past the interposers: served here
// through the jailed opendir.
template <class Dirent, class Read>
int sim_scandir(const char *path, Dirent ***list, int (*filter)(const Dirent *),
                int (*compare)(const Dirent **, const Dirent **), Read read_entry)
{
    // Goes through the interposer above, so a phone directory gets its jail check and faults, and
    // a failure its errno. No Entry is taken here, as opendir and closedir each take their own.
    DIR *dir = opendir(path);
    if (dir == nullptr) return -1;
    Dirent **entries = nullptr;
    size_t count = 0, capacity = 0;
    int error = 0;
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    while (Dirent *e = read_entry(dir)) {
        if (filter != nullptr && !filter(e)) continue;
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            auto *grown = static_cast<Dirent **>(realloc(entries, capacity * sizeof *entries));
            // entries is replaced only once realloc has succeeded, since on failure the old block
            // is still valid and has to be freed below.
            if (grown == nullptr) {
                error = ENOMEM;
                break;
            }
            entries = grown;
        }
        // A later readdir may overwrite the entry, so it is copied. d_reclen is its actual length,
        // which varies with the name; copying a full Dirent could read past the end of the
        // directory buffer.
        auto *copy = static_cast<Dirent *>(malloc(e->d_reclen));
        if (copy == nullptr) {
            error = ENOMEM;
            break;
        }
        memcpy(copy, e, e->d_reclen);
        entries[count++] = copy;
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    if (error == 0) error = errno;
    closedir(dir);
    // On failure the copies and the array are freed and *list is left as it was, so the caller has
    // nothing to release.
    if (error != 0) {
        while (count > 0) free(entries[--count]);
        free(entries);
        errno = error;
        return -1;
    }
    // An empty result leaves entries null, and the count check keeps that out of qsort.
    if (compare != nullptr && count > 1)
        qsort(entries, count, sizeof *entries, reinterpret_cast<int (*)(const void *, const void *)>(compare));
    *list = entries;
    // On success the caller owns the array and the entries in it, and frees each of them.
    return static_cast<int>(count);
}

}  // namespace

extern "C" {

int scandir(const char *__restrict path, struct dirent ***__restrict list,
            int (*filter)(const struct dirent *),
            int (*compare)(const struct dirent **, const struct dirent **))
{
    return sim_scandir(path, list, filter, compare, [](DIR *d) { return readdir(d); });
}

int scandir64(const char *__restrict path, struct dirent64 ***__restrict list,
              int (*filter)(const struct dirent64 *),
              int (*compare)(const struct dirent64 **, const struct dirent64 **))
{
    return sim_scandir(path, list, filter, compare, [](DIR *d) { return readdir64(d); });
}

}  // extern "C"
