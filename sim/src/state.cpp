#include "state.h"

#include <cerrno>
#include <cstring>

#include "real.h"

namespace tovansim::detail {

namespace {
thread_local int depth = 0;
thread_local CallFault call_faults[3];

constexpr std::string_view kJailed[] = {"/dev", "/sys", "/proc", "/TovanDir", "/usr/sbin",
                                        "/usr/bin", "/sbin", "/css", "/var/volatile"};
// Host objects that whole programs need and the phone never uses.
constexpr std::string_view kHostObjects[] = {"/dev/null", "/dev/zero", "/dev/urandom",
                                             "/dev/random", "/dev/tty", "/dev/shm",
                                             "/dev/pts", "/dev/fd", "/dev/stdin",
                                             "/dev/stdout", "/dev/stderr", "/proc/self"};

bool under(std::string_view path, std::string_view prefix)
{
    return path.starts_with(prefix) &&
           (path.size() == prefix.size() || path[prefix.size()] == '/');
}

// Collapses "//", "." and ".."; false when ".." would climb above "/".
bool normalise(std::string_view path, std::string &out)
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
            if (cut == std::string::npos) return false;
            out.resize(cut);
            continue;
        }
        out += '/';
        out += part;
    }
    if (out.empty()) out = "/";
    return true;
}
}  // namespace

std::atomic<int> violations{0};

void SimMutex::lock() { real::pthread_mutex_lock(&mutex_); }
void SimMutex::unlock() { real::pthread_mutex_unlock(&mutex_); }

State &state()
{
    static State *s = make_state();
    return *s;
}

Internal::Internal() : nested(depth > 0) { ++depth; }
Internal::~Internal() { --depth; }
void Internal::pause() { --depth; }
void Internal::resume() { ++depth; }

CallFault &call_fault(Call call) { return call_faults[static_cast<int>(call)]; }

std::string jailed(const State &s, const char *path, bool *denied)
{
    *denied = false;
    if (path == nullptr || path[0] != '/') return {};
    std::string_view p(path);
    if (!s.root.empty() && under(p, s.root)) return {};
    std::string norm;
    if (!normalise(p, norm)) {
        *denied = true;
        return {};
    }
    bool in_jail = false;
    for (auto prefix : kJailed) in_jail = in_jail || under(norm, prefix);
    if (!in_jail) return {};
    for (auto host : kHostObjects)
        if (under(norm, host)) return {};
    if (s.root.empty()) *denied = true;
    return norm;
}

bool is_attribute(std::string_view phone_path)
{
    return under(phone_path, "/sys") || under(phone_path, "/proc");
}

int take_fault(State &s, const std::string &path, Op op)
{
    auto it = s.faults.find({path, op});
    if (it == s.faults.end()) return 0;
    int error = it->second.error;
    if (it->second.remaining > 0 && --it->second.remaining == 0) s.faults.erase(it);
    return error;
}

void diagnose(const char *what, const char *path)
{
    char line[512];
    int n = snprintf(line, sizeof line, "tovansim: %s %s: not on the virtual phone\n", what,
                     path ? path : "(null)");
    if (n > 0) real::write(2, line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

}  // namespace tovansim::detail
