// The host's own libc functions, reached past the interposers. Sim internals
// use only these for anything that touches the system.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <cstdlib>

namespace tovansim::real {

inline void *resolve(const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    if (p == nullptr) {
        char msg[160];
        int n = snprintf(msg, sizeof msg, "tovansim: cannot resolve %s\n", name);
        if (n > 0) ::syscall(SYS_write, 2, msg, static_cast<size_t>(n));
        abort();
    }
    return p;
}

// Every real function is looked up once, when the sim is loaded
// (resolve_all, before the program's threads exist), into a plain atomic
// slot. A lookup on first use would take the loader's lock under a guard of
// its own: a thread making its first call while another is in dlopen, whose
// constructors call the same function, would wait on it for ever.
#define TOVANSIM_REAL_FUNCTIONS(X)                                                                              \
    X(open) X(openat) X(close) X(read) X(write) X(pread) X(pwrite) X(pread64) X(pwrite64) X(lseek) X(lseek64)   \
    X(stat64) X(lstat64) X(fstatat64) X(fcntl64) X(ftruncate) X(ioctl) X(access) X(faccessat) X(stat) X(lstat)  \
    X(fstatat) X(statx) X(opendir) X(closedir) X(rename) X(renameat) X(renameat2) X(unlink) X(unlinkat)         \
    X(mkdir) X(mkdirat) X(rmdir) X(symlink) X(symlinkat) X(link) X(linkat) X(readlink) X(readlinkat) X(mknod)   \
    X(mknodat) X(mkfifo) X(mkfifoat) X(truncate) X(truncate64) X(chdir) X(fchdir) X(getcwd) X(chmod)            \
    X(fchmodat) X(chown) X(lchown) X(fchownat) X(utimensat) X(realpath) X(dup) X(dup2) X(dup3) X(fcntl)         \
    X(socket) X(socketpair) X(pipe2) X(bind) X(getsockname) X(getsockopt) X(setsockopt) X(send) X(recv) X(recvfrom) X(recvmsg) X(select) X(poll) X(ppoll) X(epoll_ctl) X(epoll_wait) X(epoll_pwait) X(eventfd) X(sleep)          \
    X(nanosleep) X(sched_yield) X(mmap) X(mmap64) X(usleep) X(clock_gettime) X(clock_nanosleep) X(sysconf)      \
    X(getpid) X(flock) X(fopen) X(fopen64) X(fclose) X(fdopen) X(popen) X(pclose) X(memfd_create)                        \
    X(pthread_setcancelstate) X(pthread_mutex_lock) X(pthread_mutex_unlock) X(fstat) X(munmap) X(vprintf)

#define TOVANSIM_REAL(name)                                                                \
    inline std::atomic<void *> name##_slot{nullptr};                                     \
    template <class... A>                                                                  \
    inline auto name(A... args)                                                            \
    {                                                                                      \
        void *fn = name##_slot.load(std::memory_order_acquire);                           \
        if (fn == nullptr) {                                                               \
            fn = resolve(#name);                                                           \
            name##_slot.store(fn, std::memory_order_release);                             \
        }                                                                                  \
        return reinterpret_cast<decltype(&::name)>(fn)(args...);                           \
    }

TOVANSIM_REAL_FUNCTIONS(TOVANSIM_REAL)

// A function this libc lacks stays unresolved until a call needs it.
#define TOVANSIM_RESOLVE(name) name##_slot.store(dlsym(RTLD_NEXT, #name), std::memory_order_release);
inline void resolve_all() { TOVANSIM_REAL_FUNCTIONS(TOVANSIM_RESOLVE) }
#undef TOVANSIM_RESOLVE

#undef TOVANSIM_REAL

}  // namespace tovansim::real
