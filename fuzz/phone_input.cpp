/*
 * Defines the C library's own open, stream, close, spawn and sleep functions, so calls that bind
 * to these symbols land here. While serving, opens go through open_path or served_stream to a
 * fresh memory file filled from g_input. serve refills those still listed in g_served, and close
 * and fclose take them off the list.
 */
#include "phone_input.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <iterator>
#include <string>

namespace {

bool g_serving = false;
std::string g_input;
// Every descriptor handed out and not yet closed: the ones the library keeps
// read the next input.
std::set<int> g_served;

// Truncating first matters: after a 10-byte input, a 3-byte one would otherwise keep 7 stale
// bytes. pwrite leaves the offset alone, so the seek is what rewinds a kept descriptor.
bool fill(int fd)
{
    return ftruncate(fd, 0) == 0 &&
           pwrite(fd, g_input.data(), g_input.size(), 0) == static_cast<ssize_t>(g_input.size()) &&
           lseek(fd, 0, SEEK_SET) == 0;
}

int served_fd()
{
    int fd = memfd_create("phone", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (!fill(fd)) abort();
    g_served.insert(fd);
    return fd;
}

FILE *served_stream()
{
    int fd = served_fd();
    FILE *stream = fd < 0 ? nullptr : fdopen(fd, "r");
    if (stream == nullptr) abort();
    return stream;
}

// Finds the definition behind this one; calling fopen by name here would recurse.
template <class F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int open_path(const char *path, int flags, va_list ap)
{
    if (g_serving) return served_fd();
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    return openat(AT_FDCWD, path, flags, mode);
}

}  // namespace

namespace fuzz {

void serve(const uint8_t *data, size_t size)
{
    // The pointer decides, not the size: zero bytes at a non-null pointer are served as empty
    // files.
    g_serving = data != nullptr;
    g_input.assign(reinterpret_cast<const char *>(data), g_serving ? size : 0);
    if (!g_serving) return;
    // A descriptor that can no longer be refilled is dropped from the set.
    for (auto it = g_served.begin(); it != g_served.end();) it = fill(*it) ? std::next(it) : g_served.erase(it);
}

}  // namespace fuzz

extern "C" {

int LLVMFuzzerInitialize(int *, char ***)
{
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    return 0;
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int fd = open_path(path, flags, ap);
    va_end(ap);
    return fd;
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int fd = open_path(path, flags, ap);
    va_end(ap);
    return fd;
}

FILE *fopen(const char *path, const char *mode)
{
    using Real = FILE *(*)(const char *, const char *);
    static const Real real = next<Real>("fopen");
    return g_serving ? served_stream() : real(path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    using Real = FILE *(*)(const char *, const char *);
    static const Real real = next<Real>("fopen64");
    return g_serving ? served_stream() : real(path, mode);
}

// A command's output is the input too; no command runs.
FILE *popen(const char *, const char *)
{
    if (g_serving) return served_stream();
    errno = ENOSYS;
    return nullptr;
}

int fclose(FILE *stream)
{
    using Real = int (*)(FILE *);
    static const Real real = next<Real>("fclose");
    // Must precede the real call, which frees the stream and releases its number for reuse.
    g_served.erase(fileno(stream));
    return real(stream);
}

// Served popen streams are plain fdopen streams with no child to wait for.
int pclose(FILE *stream) { return fclose(stream) == 0 ? 0 : -1; }

int close(int fd)
{
    g_served.erase(fd);
    // A direct system call, since close by name would re-enter this function.
    return static_cast<int>(syscall(SYS_close, fd));
}

int posix_spawn(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *, char *const[],
                char *const[])
{
    // posix_spawn returns its error number instead of setting errno.
    return ENOSYS;
}

int settimeofday(const struct timeval *, const struct timezone *) noexcept { return 0; }

// Zero means no seconds were left unslept.
unsigned int sleep(unsigned int) { return 0; }
int usleep(useconds_t) { return 0; }
int nanosleep(const struct timespec *, struct timespec *) { return 0; }
int clock_nanosleep(clockid_t, int, const struct timespec *, struct timespec *) { return 0; }

}  // extern "C"
