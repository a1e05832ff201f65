// The jail. A path under one of the phone's prefixes is the phone's, whether
// it is named absolutely, relative to a phone directory, or reached through a
// symlink in the sandbox; symlinks in the sandbox are resolved here, inside
// the sandbox, so none leads out. Everything else is the host's.
#include "jail.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "real.h"

namespace tovansim::detail {

namespace {

constexpr std::string_view kJailed[] = {"/dev", "/sys", "/proc", "/TovanDir", "/usr/sbin",
                                        "/usr/bin", "/sbin", "/css", "/var/volatile"};
// Host objects that whole programs need and the phone never uses.
constexpr std::string_view kHostObjects[] = {"/dev/null", "/dev/zero", "/dev/urandom",
                                             "/dev/random", "/dev/tty", "/dev/shm",
                                             "/dev/pts", "/dev/fd", "/dev/stdin",
                                             "/dev/stdout", "/dev/stderr", "/proc/self",
                                             "/proc/thread-self"};
// What of them a symlink in the sandbox may lead to: devices, not the
// directories, through which it would reach anything on the host (the
// sandboxes themselves lie in /dev/shm).
constexpr std::string_view kHostDevices[] = {"/dev/null", "/dev/zero", "/dev/urandom",
                                             "/dev/random", "/dev/tty", "/dev/stdin",
                                             "/dev/stdout", "/dev/stderr"};
constexpr std::string_view kSystem[] = {"/tmp", "/var/tmp", "/dev/shm", "/lib", "/lib32",
                                        "/lib64", "/libx32", "/usr/lib", "/usr/lib32",
                                        "/usr/lib64", "/usr/libexec", "/usr/share",
                                        "/usr/local/lib", "/usr/local/share", "/usr/local/bin",
                                        "/etc", "/bin", "/usr/arm-linux-gnueabihf",
                                        "/usr/gnemul"};
constexpr int kMaxLinks = 40;  // as the kernel's ELOOP limit

bool under(std::string_view path, std::string_view prefix)
{
    return path.starts_with(prefix) &&
           (path.size() == prefix.size() || path[prefix.size()] == '/' || prefix == "/");
}

bool any_under(std::string_view path, auto &prefixes)
{
    for (std::string_view p : prefixes)
        if (under(path, p)) return true;
    return false;
}

// Collapses "//", "." and "..". A ".." above "/" stays at "/" with `clamp`,
// as the kernel does; without it, it is refused.
bool normalise(std::string_view path, std::string &out, bool clamp)
{
    out.clear();
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        i = j;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            size_t cut = out.rfind('/');
            if (cut == std::string::npos) {
                if (!clamp) return false;
                continue;
            }
            out.resize(cut);
            continue;
        }
        out += '/';
        out += part;
    }
    if (out.empty()) out = "/";
    return true;
}

std::string join(std::string_view dir, std::string_view rel)
{
    std::string out(dir);
    if (out.empty() || out.back() != '/') out += '/';
    out += rel;
    return out;
}

// The host path an fd the jail did not hand out names, or "".
std::string host_path_of(int fd)
{
    char link[32], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = real::readlink(link, target, sizeof target - 1);
    if (n <= 0 || target[0] != '/') return {};
    return std::string(target, static_cast<size_t>(n));
}

std::string host_cwd()
{
    char buf[4096];
    return real::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Resolves the symlinks of a normalised phone path inside the sandbox.
int resolve_links(const std::string &root, std::string phone, bool follow_last, std::string &out)
{
    int hops = 0;
restart:
    out.clear();
    size_t i = 1;
    while (i <= phone.size()) {
        size_t j = phone.find('/', i);
        if (j == std::string::npos) j = phone.size();
        if (j == i) break;  // phone == "/"
        std::string next = out + "/" + phone.substr(i, j - i);
        bool last = j >= phone.size();
        struct stat st;
        if ((!last || follow_last) && real::lstat((root + next).c_str(), &st) == 0 &&
            S_ISLNK(st.st_mode)) {
            if (++hops > kMaxLinks) return ELOOP;
            char target[4096];
            ssize_t n = real::readlink((root + next).c_str(), target, sizeof target - 1);
            if (n < 0) return errno;
            std::string_view t(target, static_cast<size_t>(n));
            std::string rest = t.starts_with('/') ? std::string(t) : join(out.empty() ? "/" : out, t);
            if (!last) rest = join(rest, std::string_view(phone).substr(j + 1));
            normalise(rest, phone, true);
            goto restart;
        }
        out = next;
        i = j + 1;
    }
    if (out.empty()) out = "/";
    return 0;
}

// The directory a magic link of /proc/self (root, cwd, fd/N, also under
// task/TID and /proc/thread-self) or /dev/fd/N names, when more of the path
// follows it; `rest` is set to that. The kernel would follow the link to the
// host's "/", or into the sandbox past the jail's symlink resolution, so what
// follows is classified as if named from that directory. "" for other paths.
std::string magic_base(const State &s, std::string_view path, std::string_view &rest)
{
    auto take = [&](std::string_view prefix) {
        if (!path.starts_with(prefix)) return false;
        path.remove_prefix(prefix.size());
        return true;
    };
    auto number = [&](int &n) {
        size_t i = 0;
        while (i < path.size() && isdigit(static_cast<unsigned char>(path[i]))) ++i;
        if (i == 0 || i > 9 || (i < path.size() && path[i] != '/')) return false;
        n = atoi(std::string(path.substr(0, i)).c_str());
        path.remove_prefix(i);
        return true;
    };
    int fd = -1, task = 0;
    std::string base;
    if (take("/dev/fd/")) {
        if (!number(fd)) return {};
    } else if (take("/proc/self/") || take("/proc/thread-self/")) {
        if (take("task/") && !(number(task) && take("/"))) return {};
        if (take("root")) {
            base = "/";
        } else if (take("cwd")) {
            base = s.cwd.empty() ? host_cwd() : s.cwd;
        } else if (!(take("fd/") && number(fd))) {
            return {};
        }
    } else {
        return {};
    }
    if (!path.starts_with('/') || path.size() < 2) return {};
    rest = path.substr(1);
    if (fd >= 0) {
        auto it = s.fds.find(fd);
        base = it != s.fds.end() ? it->second.path : host_path_of(fd);
    }
    return base;
}

}  // namespace

std::vector<std::string> default_allow_list()
{
    std::vector<std::string> allowed(std::begin(kSystem), std::end(kSystem));
    if (const char *tmp = getenv("TMPDIR"); tmp && tmp[0] == '/') allowed.emplace_back(tmp);
    char buf[4096];
    ssize_t n = real::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        std::string dir(buf, static_cast<size_t>(n));
        allowed.push_back(dir.substr(0, dir.rfind('/')));
    }
    if (const char *extra = getenv("TOVANSIM_ALLOW")) {
        std::string_view list(extra);
        while (!list.empty()) {
            size_t colon = list.find(':');
            std::string_view item = list.substr(0, colon);
            if (item.starts_with('/')) allowed.emplace_back(item);
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    return allowed;
}

Target locate(State &s, int dirfd, const char *path, bool follow_last, const char *what)
{
    Target t;
    t.dirfd = dirfd;
    if (path == nullptr || path[0] == '\0') return t;  // the real call reports it, or it names dirfd
    t.path = path;
    std::string_view p(path);

    // The absolute path the program means.
    // A path relative to a phone directory is rewritten to its absolute
    // form; one relative to a host directory is classified by that form but
    // given to the real call as it was.
    std::string view;
    bool relative = !p.starts_with('/');
    bool rewritten = false;
    if (!relative) {
        view = p;
    } else if (dirfd == AT_FDCWD && !s.cwd.empty()) {
        view = join(s.cwd, p);
        rewritten = true;
    } else if (auto it = dirfd == AT_FDCWD ? s.fds.end() : s.fds.find(dirfd); it != s.fds.end()) {
        view = join(it->second.path, p);
        rewritten = true;
    } else {
        std::string base = dirfd == AT_FDCWD ? host_cwd() : host_path_of(dirfd);
        if (base.empty()) return t;  // not a directory fd: the real call says so
        view = join(base, p);
    }

    std::string norm;
    if (!normalise(view, norm, relative)) {
        diagnose(what, path, "climbs out of the file system");
        t.where = Target::Refused;
        t.error = ENOENT;
        return t;
    }
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        std::string_view rest;
        std::string base = magic_base(s, norm, rest);
        if (base.empty()) break;
        std::string expanded = join(base, rest);
        normalise(expanded, norm, true);
        rewritten = true;
    }
    // The sandbox's own host path (the sim's files) is the host's; normalised
    // first, as ".." can climb out of it.
    if (!s.root.empty() && under(norm, s.root)) {
        if (rewritten) {
            t.dirfd = AT_FDCWD;
            t.path = norm;
        }
        return t;
    }
    if (!any_under(norm, kJailed) || any_under(norm, kHostObjects)) {
        if (rewritten) {
            t.dirfd = AT_FDCWD;
            t.path = norm;
        }
        if (s.strict && norm != "/" && !any_under(norm, s.allowed) && !any_under(norm, kHostObjects) &&
            !(!s.root.empty() && under(norm, s.root))) {
            diagnose(what, path, "strict mode: neither a phone path nor an allowed host path");
            t.where = Target::Refused;
            t.error = EACCES;
        }
        return t;
    }
    if (s.root.empty()) {
        diagnose(what, path);
        t.where = Target::Refused;
        t.error = ENOENT;
        return t;
    }
    if (int error = resolve_links(s.root, norm, follow_last, t.resolved)) {
        t.where = Target::Refused;
        t.error = error;
        return t;
    }
    // A sandbox symlink to /dev/null and the like.
    if (std::ranges::find(kHostDevices, std::string_view(t.resolved)) != std::end(kHostDevices) ||
        (under(t.resolved, "/dev/pts") && t.resolved != "/dev/pts")) {
        t.dirfd = AT_FDCWD;
        t.path = t.resolved;
        t.resolved.clear();
        return t;
    }
    t.where = Target::Phone;
    t.phone = norm;
    t.dirfd = AT_FDCWD;
    t.path = s.root + t.resolved;
    return t;
}

int take_fault(State &s, const Target &t, Op op)
{
    int error = s.take_fault(t.phone, op);
    return error || t.resolved == t.phone ? error : s.armed_fault(t.resolved, op);
}

std::shared_ptr<Node> node_of(const State &s, const Target &t)
{
    if (s.nodes.count(t.phone) || !s.nodes.count(t.resolved)) return s.node_for(t.phone);
    return s.node_for(t.resolved);
}

bool same_side(const Target &a, const Target &b)
{
    return (a.where == Target::Phone) == (b.where == Target::Phone);
}

}  // namespace tovansim::detail
