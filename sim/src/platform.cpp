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

// Records the call, holds it if asked, and takes a test's result for it.
std::optional<PlatformOverride> take_override(const char *function, const std::string &argument)
{
    Entry e;
    if (e.nested()) return std::nullopt;
    State &s = e.s;
    if (s.records.keep) s.records.platform_calls.push_back(std::string(function) + " " + argument);
    hold_call(s, e.lock, function);
    auto it = s.platform.find({function, argument});
    if (it == s.platform.end() || !it->second.when.fires()) return std::nullopt;
    PlatformOverride o = it->second;
    if (it->second.when.remaining == 0) s.platform.erase(it);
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

}  // extern "C"
