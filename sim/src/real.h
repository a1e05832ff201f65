// The host's own libc functions, reached past the interposers. Sim internals
// use only these for anything that touches the system.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>

namespace tovansim::real {

inline void *resolve(const char *name)
{
    // RTLD_NEXT searches only the objects loaded after the one holding this code, so the lookup
    // skips the sim's own interposer of the same name and finds the definition behind it.
    void *p = dlsym(RTLD_NEXT, name);
    if (p == nullptr) {
        char msg[160];
        int n = snprintf(msg, sizeof msg, "tovansim: cannot resolve %s\n", name);
        // A raw system call, because real::write would come back here for its own address and,
        // were write the missing name, recurse without end.
        if (n > 0) ::syscall(SYS_write, 2, msg, static_cast<size_t>(n));
        // Callers use the pointer unchecked, so a missing function ends the program here, with its
        // name on stderr, and not at a jump to null.
        abort();
    }
    return p;
}

// The forwarder looks its function up on the first call and keeps the address; C++ runs that
// initialisation once even when threads race. The lookup precedes the call, so errno stays as the
// real function left it. Arguments are deduced by value, so a null pointer must be given as
// nullptr: a plain 0 would arrive as an int.
#define TOVANSIM_REAL(name)                                                                \
    template <class... A>                                                                  \
    inline auto name(A... args)                                                            \
    {                                                                                      \
        static auto fn = reinterpret_cast<decltype(&::name)>(resolve(#name));            \
        return fn(args...);                                                                \
    }

// Each list of argument types has its own instance and cached address: open(path, flags) and
// open(path, flags, 0644) are two, so the optional mode passes through.
TOVANSIM_REAL(open)
TOVANSIM_REAL(openat)
TOVANSIM_REAL(close)
TOVANSIM_REAL(read)
TOVANSIM_REAL(write)
TOVANSIM_REAL(pread)
TOVANSIM_REAL(pwrite)
TOVANSIM_REAL(pread64)
TOVANSIM_REAL(pwrite64)
TOVANSIM_REAL(lseek)
TOVANSIM_REAL(lseek64)
TOVANSIM_REAL(stat64)
TOVANSIM_REAL(lstat64)
TOVANSIM_REAL(fstatat64)
TOVANSIM_REAL(fcntl64)
TOVANSIM_REAL(ftruncate)
TOVANSIM_REAL(ioctl)
TOVANSIM_REAL(access)
TOVANSIM_REAL(faccessat)
TOVANSIM_REAL(stat)
TOVANSIM_REAL(lstat)
TOVANSIM_REAL(fstatat)
TOVANSIM_REAL(statx)
TOVANSIM_REAL(opendir)
TOVANSIM_REAL(closedir)
TOVANSIM_REAL(rename)
TOVANSIM_REAL(renameat)
TOVANSIM_REAL(renameat2)
TOVANSIM_REAL(unlink)
TOVANSIM_REAL(unlinkat)
TOVANSIM_REAL(mkdir)
TOVANSIM_REAL(mkdirat)
TOVANSIM_REAL(rmdir)
TOVANSIM_REAL(symlink)
TOVANSIM_REAL(symlinkat)
TOVANSIM_REAL(link)
TOVANSIM_REAL(linkat)
TOVANSIM_REAL(readlink)
TOVANSIM_REAL(readlinkat)
TOVANSIM_REAL(mknod)
TOVANSIM_REAL(mknodat)
TOVANSIM_REAL(mkfifo)
TOVANSIM_REAL(mkfifoat)
TOVANSIM_REAL(truncate)
TOVANSIM_REAL(truncate64)
TOVANSIM_REAL(chdir)
TOVANSIM_REAL(fchdir)
TOVANSIM_REAL(getcwd)
TOVANSIM_REAL(chmod)
TOVANSIM_REAL(fchmodat)
TOVANSIM_REAL(chown)
TOVANSIM_REAL(lchown)
TOVANSIM_REAL(fchownat)
TOVANSIM_REAL(utimensat)
TOVANSIM_REAL(realpath)
TOVANSIM_REAL(dup)
TOVANSIM_REAL(dup2)
TOVANSIM_REAL(dup3)
TOVANSIM_REAL(fcntl)
TOVANSIM_REAL(socket)
TOVANSIM_REAL(socketpair)
TOVANSIM_REAL(pipe2)
TOVANSIM_REAL(bind)
TOVANSIM_REAL(send)
TOVANSIM_REAL(recv)
TOVANSIM_REAL(recvfrom)
TOVANSIM_REAL(recvmsg)
TOVANSIM_REAL(select)
TOVANSIM_REAL(sleep)
TOVANSIM_REAL(nanosleep)
TOVANSIM_REAL(sched_yield)
TOVANSIM_REAL(mmap)
TOVANSIM_REAL(mmap64)
TOVANSIM_REAL(usleep)
TOVANSIM_REAL(clock_gettime)
TOVANSIM_REAL(sysconf)
TOVANSIM_REAL(getpid)
TOVANSIM_REAL(fopen)
TOVANSIM_REAL(fopen64)
TOVANSIM_REAL(fclose)
TOVANSIM_REAL(fdopen)
TOVANSIM_REAL(popen)
TOVANSIM_REAL(pclose)
TOVANSIM_REAL(memfd_create)
TOVANSIM_REAL(pthread_setcancelstate)
TOVANSIM_REAL(pthread_mutex_lock)
TOVANSIM_REAL(pthread_mutex_unlock)

#undef TOVANSIM_REAL

}  // namespace tovansim::real
