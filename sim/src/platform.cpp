// The platform calls as the virtual phone serves them: the real platform
// libraries run on the jailed file system, unless a test overrides a result;
// shell commands are recorded and answered, never run.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include <configdata.h>
#include <rivevive_vovid.h>

#include "real.h"
#include "state.h"

using namespace tovansim;
using namespace tovansim::detail;

namespace {

std::optional<PlatformOverride> take_override(const char *function, const std::string &argument)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    auto it = s.platform.find({function, argument});
    if (it == s.platform.end()) return std::nullopt;
    PlatformOverride o = it->second;
    if (it->second.remaining > 0 && --it->second.remaining == 0) s.platform.erase(it);
    return o;
}

template <class F>
F *real_platform(const char *name)
{
    return reinterpret_cast<F *>(real::resolve(name));
}

}  // namespace

extern "C" {

int file_exists(const char *path)
{
    if (auto o = take_override("file_exists", path ? path : "")) {
        errno = o->error;
        return o->result;
    }
    static auto *fn = real_platform<decltype(::file_exists)>("file_exists");
    return fn(path);
}

int enabled_in_device_tree(const char *name)
{
    if (auto o = take_override("enabled_in_device_tree", name ? name : "")) {
        errno = o->error;
        return o->result;
    }
    static auto *fn = real_platform<decltype(::enabled_in_device_tree)>("enabled_in_device_tree");
    return fn(name);
}

int ConfigData_Read(int entry, char *value, size_t size)
{
    if (auto o = take_override("ConfigData_Read", std::to_string(entry))) {
        errno = o->error;
        return o->result;
    }
    static auto *fn = real_platform<decltype(::ConfigData_Read)>("ConfigData_Read");
    return fn(entry, value, size);
}

int ConfigData_WriteCommit(int entry, const char *value)
{
    if (auto o = take_override("ConfigData_WriteCommit", std::to_string(entry))) {
        errno = o->error;
        return o->result;
    }
    static auto *fn = real_platform<decltype(::ConfigData_WriteCommit)>("ConfigData_WriteCommit");
    return fn(entry, value);
}

int exec_command(const char *format, ...)
{
    char line[4096];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) return -1;
    State &s = state();
    std::lock_guard lock(s.mu);
    if (s.root.empty()) {
        diagnose("command", line);
        return -1;
    }
    s.command_log.emplace_back(line);
    if (s.session) {
        std::string entry = std::string(line) + "\n";
        int fd = real::open((s.root + "/.sim/commands").c_str(),
                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            real::write(fd, entry.data(), entry.size());
            real::close(fd);
        }
    }
    for (auto it = s.command_statuses.rbegin(); it != s.command_statuses.rend(); ++it)
        if (std::string_view(line).starts_with(it->first)) return it->second;
    return 0;
}

}  // extern "C"
