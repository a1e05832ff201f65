// Utility calls of the phone platform. The virtual phone interposes the libc
// calls used here, so the set stays small: open, read, write, close, access,
// stat, opendir, readdir, closedir, posix_spawn, waitpid and string functions.
// (The virtual phone answers exec_command itself, so what that uses is free.)
#include "rivevive_vovid.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fd.h"

#define RIVEVIVE_API extern "C" __attribute__((visibility("default")))

namespace {

// Formatted text and whole files handled here are attribute-sized.
constexpr size_t kTextSize = 4096;

constexpr const char kDeviceTree[] = "/proc/device-tree";
// Real trees are a few levels deep; the bound keeps a looped tree finite.
constexpr int kMaxDepth = 16;

// Finds a device-tree node by name with a depth-first walk. One path buffer
// serves every level: each level appends its entry and cuts it off again.
class NodeFinder {
public:
    explicit NodeFinder(const char *name) : name_(name), name_len_(strlen(name))
    {
        // Platform devices are named "UNIT.NODE" after the node "NODE@UNIT".
        const char *dot = strchr(name, '.');
        if (dot != nullptr && dot != name && dot[1] != '\0') {
            unit_ = name;
            unit_len_ = static_cast<size_t>(dot - name);
            node_ = dot + 1;
            node_len_ = strlen(node_);
        }
        memcpy(path_, kDeviceTree, sizeof kDeviceTree);
    }

    // 1 with path() naming the node, 0 when no node matches, -1 with errno
    // when a directory could not be listed.
    int find() { return walk(sizeof kDeviceTree - 1, 0); }
    char *path() { return path_; }
    size_t capacity() const { return sizeof path_; }

private:
    bool matches(const char *entry, size_t len) const
    {
        if (len == name_len_ && memcmp(entry, name_, len) == 0) return true;
        const char *at = static_cast<const char *>(memchr(entry, '@', len));
        if (at != nullptr && static_cast<size_t>(at - entry) == name_len_ &&
            memcmp(entry, name_, name_len_) == 0)
            return true;
        return node_ != nullptr && len == node_len_ + 1 + unit_len_ &&
               memcmp(entry, node_, node_len_) == 0 && entry[node_len_] == '@' &&
               memcmp(entry + node_len_ + 1, unit_, unit_len_) == 0;
    }

    // Whether the entry now at the end of path_ is a directory. Symlinks are
    // never followed, except where the file system cannot tell the type.
    bool is_directory(const struct dirent *entry) const
    {
        if (entry->d_type == DT_DIR) return true;
        if (entry->d_type != DT_UNKNOWN) return false;
        struct stat st;
        return ::stat(path_, &st) == 0 && S_ISDIR(st.st_mode);
    }

    int walk(size_t len, int depth)
    {
        DIR *dir = ::opendir(path_);
        if (dir == nullptr) return -1;
        int result = 0;
        for (;;) {
            errno = 0;
            struct dirent *entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno != 0) result = -1;
                break;
            }
            const char *name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
            size_t name_len = strlen(name);
            if (len + 1 + name_len >= sizeof path_) continue;
            path_[len] = '/';
            memcpy(path_ + len + 1, name, name_len + 1);
            if (is_directory(entry)) {
                if (matches(name, name_len)) {
                    result = 1;
                    break;
                }
                if (depth + 1 < kMaxDepth) {
                    result = walk(len + 1 + name_len, depth + 1);
                    if (result != 0) break;
                }
            }
            path_[len] = '\0';
        }
        int saved = errno;
        ::closedir(dir);
        errno = saved;
        return result;
    }

    const char *name_;
    size_t name_len_;
    const char *unit_ = nullptr;
    size_t unit_len_ = 0;
    const char *node_ = nullptr;
    size_t node_len_ = 0;
    char path_[PATH_MAX];
};

// 1 when the status property at `path` says the node is enabled, 0 when it
// says anything else, -1 with errno when it cannot be read.
int status_enabled(const char *path)
{
    Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? 1 : -1;
    // Only the first string matters, and anything longer than "okay" is not it.
    char text[16];
    size_t len = 0;
    while (len < sizeof text) {
        ssize_t n = ::read(fd.get(), text + len, sizeof text - len);
        if (n < 0) return -1;
        if (n == 0) break;
        len += static_cast<size_t>(n);
    }
    // A property string ends in its NUL; one written without it is taken whole.
    const char *nul = static_cast<const char *>(memchr(text, '\0', len));
    if (nul != nullptr) len = static_cast<size_t>(nul - text);
    return (len == 4 && memcmp(text, "okay", 4) == 0) || (len == 2 && memcmp(text, "ok", 2) == 0)
               ? 1
               : 0;
}

// Formats into `text`. A cut text is refused with EOVERFLOW: a cut value
// would be taken as meant, and a cut command line could do something else.
template <size_t N>
int format_whole(char (&text)[N], const char *format, va_list ap)
{
    int len = vsnprintf(text, N, format, ap);
    if (len < 0) return -1;
    if (static_cast<size_t>(len) >= N) {
        errno = EOVERFLOW;
        return -1;
    }
    return len;
}

// The shell's view of a wait status: the exit status, or 128 and the number
// of the signal that killed it; -1 for anything else.
int shell_status(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Waits for the child `pid`: 0 with its status, or -1 with errno.
int wait_for(pid_t pid, int *status)
{
    while (::waitpid(pid, status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}

// Whether the kernel reaps this process's children itself, their status
// with them (SIGCHLD ignored, or SA_NOCLDWAIT): waitpid then fails with
// ECHILD. The disposition is only looked at, never changed: it belongs to the
// whole process, and setting it for the length of a command would race with
// the other threads' own sigaction calls and leave their children as zombies.
// Nor does resetting it in the child help: it is the parent's disposition
// that decides.
bool children_reaped()
{
    struct sigaction sa;
    if (::sigaction(SIGCHLD, nullptr, &sa) != 0) return false;
    return sa.sa_handler == SIG_IGN || (sa.sa_flags & SA_NOCLDWAIT) != 0;
}

// Runs `line` where its status cannot be waited for: a reporting shell runs
// it as its own child, which it can wait for, and writes the status down a
// pipe. The line gets no copy of the pipe, so nothing it leaves running keeps
// the read below waiting. The reporter itself is reaped unseen.
int run_reported(char *line)
{
    static constexpr int kReportFd = 3;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    Fd reading(fds[0]);
    Fd writing(fds[1]);
    if (writing.get() == kReportFd) {
        // dup2 onto itself would keep the close-on-exec flag.
        Fd moved(::fcntl(writing.get(), F_DUPFD_CLOEXEC, kReportFd + 1));
        if (moved.get() < 0) return -1;
        writing.close();
        writing.swap(moved);
    }
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
        errno = rc;
        return -1;
    }
    char sh[] = "sh";
    char dash_c[] = "-c";
    char report[] = "/bin/sh -c \"$1\" 3>&-; echo $? >&3";
    char *argv[] = {sh, dash_c, report, sh, line, nullptr};
    pid_t pid;
    int rc = posix_spawn_file_actions_adddup2(&actions, writing.get(), kReportFd);
    if (rc == 0) rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    writing.close();

    // "STATUS\n", or nothing when the reporter did not live to write it.
    char text[8];
    size_t got = 0;
    for (;;) {
        ssize_t n = ::read(reading.get(), text + got, sizeof text - 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (got == sizeof text - 1) break;
    }
    int reported = -1;
    if (got >= 2 && text[got - 1] == '\n') {
        reported = 0;
        for (size_t i = 0; i + 1 < got && reported >= 0; ++i)
            reported = text[i] >= '0' && text[i] <= '9' && reported < 256
                           ? reported * 10 + (text[i] - '0')
                           : -1;
        if (reported > 255) reported = -1;
    }
    // Reaped already, unless the disposition changed meanwhile.
    int status;
    bool waited = wait_for(pid, &status) == 0;
    if (reported >= 0) return reported;
    if (waited) return shell_status(status);
    // Killed before it could report (errno ECHILD): the status is unknown.
    return -1;
}
}  // namespace

RIVEVIVE_API int write_formatted(const char *path, const char *format, ...)
{
    if (path == nullptr || format == nullptr) {
        errno = EINVAL;
        return -1;
    }
    char text[kTextSize];
    va_list ap;
    va_start(ap, format);
    int len = format_whole(text, format, ap);
    va_end(ap);
    if (len < 0) return -1;
    // No O_CREAT: an absent attribute must fail with ENOENT.
    Fd fd(::open(path, O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) return -1;
    // Attributes take their value in a single write.
    ssize_t written = ::write(fd.get(), text, static_cast<size_t>(len));
    if (written < 0) return -1;
    if (fd.close() < 0) return -1;
    return static_cast<int>(written);
}

RIVEVIVE_API int read_formatted(const char *path, const char *format, ...)
{
    if (path == nullptr || format == nullptr) {
        errno = EINVAL;
        return -1;
    }
    char text[kTextSize];
    size_t len = 0;
    {
        Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return -1;
        for (;;) {
            // A full buffer leaves no room for the NUL: the file does not fit.
            if (len == sizeof text) {
                errno = EOVERFLOW;
                return -1;
            }
            ssize_t n = ::read(fd.get(), text + len, sizeof text - len);
            if (n < 0) return -1;
            if (n == 0) break;
            len += static_cast<size_t>(n);
        }
    }
    text[len] = '\0';
    va_list ap;
    va_start(ap, format);
    int items = vsscanf(text, format, ap);
    va_end(ap);
    return items;
}

RIVEVIVE_API int file_exists(const char *path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (::access(path, F_OK) == 0) return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

RIVEVIVE_API int exec_command(const char *format, ...)
{
    if (format == nullptr) {
        errno = EINVAL;
        return -1;
    }
    char line[kTextSize];
    va_list ap;
    va_start(ap, format);
    int len = format_whole(line, format, ap);
    va_end(ap);
    if (len < 0) return -1;
    if (!children_reaped()) {
        char sh[] = "sh";
        char dash_c[] = "-c";
        char *argv[] = {sh, dash_c, line, nullptr};
        pid_t pid;
        if (int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ); rc != 0) {
            errno = rc;
            return -1;
        }
        int status;
        if (wait_for(pid, &status) != 0) return -1;
        return shell_status(status);
    }
    return run_reported(line);
}

RIVEVIVE_API int enabled_in_device_tree(const char *name)
{
    if (name == nullptr || name[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    NodeFinder finder(name);
    int found = finder.find();
    if (found <= 0) return found;
    char *path = finder.path();
    size_t len = strlen(path);
    static constexpr char kStatus[] = "/status";
    if (len + sizeof kStatus > finder.capacity()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(path + len, kStatus, sizeof kStatus);
    return status_enabled(path);
}
