/*
 * Replaces close for the whole process: while armed, a descriptor whose /proc/self/fd link names
 * the chosen path is really closed and counted, then reported as failed with the chosen errno.
 * Other descriptors go to the next close that dlsym finds. Path, error and count are shared
 * globals, so one CloseFault can be in force at a time.
 */
#include "close_fault.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<bool> armed{false};
char fault_path[PATH_MAX];
int fault_error;
std::atomic<int> fault_closes{0};

int real_close(int fd)
{
    static auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    return next(fd);
}

bool names_fault_path(int fd)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    return strcmp(target, fault_path) == 0;
}

}  // namespace

extern "C" int close(int fd)
{
    if (!armed.load() || !names_fault_path(fd)) return real_close(fd);
    ++fault_closes;
    real_close(fd);
    // Set after the real close, which may change errno itself.
    errno = fault_error;
    return -1;
}

CloseFault::CloseFault(const std::string &path, int error)
{
    // As /proc names it: the file itself may not exist yet.
    snprintf(fault_path, sizeof fault_path, "%s",
             std::filesystem::weakly_canonical(path).c_str());
    fault_error = error;
    fault_closes = 0;
    // Armed last, once the path and error that close reads are in place.
    armed = true;
}

CloseFault::~CloseFault() { armed = false; }

int CloseFault::closes() const { return fault_closes.load(); }
