// The platform calls as the virtual phone serves them: the real platform
// libraries run on the jailed file system, unless a test overrides a result;
// shell commands are recorded and answered, never run.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <configdata.h>
#include <rivevive_vovid.h>

#include "real.h"
#include "state.h"
#include "trace/trace.h"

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
    if (s.sweep.recording)
        if (auto hit = s.swept(std::string("call ") + function + " " + argument)) {
            // The store's calls answer a negative errno, the others "cannot
            // tell" (-1 and errno).
            int result = std::string_view(function).starts_with("ConfigData_") ? -hit->value : -1;
            return PlatformOverride{result, hit->value, {}};
        }
    auto it = s.platform.find({function, argument});
    if (it == s.platform.end() || !it->second.when.fires()) return std::nullopt;
    PlatformOverride o = it->second;
    if (trace::on()) [[unlikely]] trace::fault(s, function, argument, o.result, o.error);
    if (it->second.when.remaining == 0) s.platform.erase(it);
    return o;
}

template <class F>
F *real_platform(const char *name)
{
    return reinterpret_cast<F *>(real::resolve(name));
}

// A platform call's record: its argument, result and the text it took or gave.
// The store's calls return a negative errno value, the others -1 and errno.
template <class R>
R traced(const char *function, std::string_view argument, R result, std::string_view text = {})
{
    if (trace::on()) [[unlikely]]
        trace::platform(function, argument, result,
                        std::string_view(function).starts_with("ConfigData_") ? -static_cast<int>(result) : errno,
                        text);
    return result;
}

// The pointers a scanf format converts into: one per conversion that is
// neither %% nor suppressed.
int conversions(const char *format)
{
    int count = 0;
    for (const char *p = strchr(format, '%'); p != nullptr; p = strchr(p, '%')) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        if (*p != '*') ++count;
    }
    return count;
}

}  // namespace

extern "C" {

int file_exists(const char *path)
{
    if (auto o = take_override("file_exists", path ? path : "")) {
        errno = o->error;
        return traced("file_exists", path ? path : "", o->result);
    }
    static auto *fn = real_platform<decltype(::file_exists)>("file_exists");
    PlatformCall inner;
    return traced("file_exists", path ? path : "", fn(path));
}

int enabled_in_device_tree(const char *name)
{
    if (auto o = take_override("enabled_in_device_tree", name ? name : "")) {
        errno = o->error;
        return traced("enabled_in_device_tree", name ? name : "", o->result);
    }
    static auto *fn = real_platform<decltype(::enabled_in_device_tree)>("enabled_in_device_tree");
    PlatformCall inner;
    return traced("enabled_in_device_tree", name ? name : "", fn(name));
}

int ConfigData_Read(int entry, char *value, size_t size)
{
    std::string argument = std::to_string(entry);
    if (auto o = take_override("ConfigData_Read", argument)) {
        errno = o->error;
        return traced("ConfigData_Read", argument, o->result);
    }
    static auto *fn = real_platform<decltype(::ConfigData_Read)>("ConfigData_Read");
    int rc;
    {
        PlatformCall inner;
        rc = fn(entry, value, size);
    }
    return traced("ConfigData_Read", argument, rc, rc >= 0 ? std::string_view(value, strnlen(value, size)) : "");
}

int ConfigData_WriteCommit(int entry, const char *value)
{
    std::string argument = std::to_string(entry);
    std::string_view text = value ? value : "";
    if (auto o = take_override("ConfigData_WriteCommit", argument)) {
        errno = o->error;
        return traced("ConfigData_WriteCommit", argument, o->result, text);
    }
    static auto *fn = real_platform<decltype(::ConfigData_WriteCommit)>("ConfigData_WriteCommit");
    PlatformCall inner;
    return traced("ConfigData_WriteCommit", argument, fn(entry, value), text);
}

// The formatted attribute calls run the platform's own; formatted here only
// to be seen, and handed on as the same text.
int write_formatted(const char *path, const char *format, ...)
{
    static auto *fn = real_platform<decltype(::write_formatted)>("write_formatted");
    if (format == nullptr) return fn(path, format);
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return traced("write_formatted", path ? path : "", fn(path, "%s", text.c_str()), text);
}

int read_formatted(const char *path, const char *format, ...)
{
    // Called as a plain variadic function: the pointers are the caller's own.
    static auto *fn = real_platform<int(const char *, const char *, ...)>("read_formatted");
    constexpr int kMost = 8;
    if (format == nullptr) return fn(path, format);
    int count = conversions(format);
    if (count > kMost) {
        diagnose("read_formatted", format, "more conversions than the sim hands on");
        errno = EINVAL;
        return -1;
    }
    void *out[kMost] = {};
    va_list ap;
    va_start(ap, format);
    for (int i = 0; i < count; ++i) out[i] = va_arg(ap, void *);
    va_end(ap);
    // Unused trailing pointers are never converted into.
    return traced("read_formatted", path ? path : "",
                  fn(path, format, out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]));
}

}  // extern "C"
