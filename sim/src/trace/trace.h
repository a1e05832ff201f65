// The trace: one record per access of the phone, per platform call, per
// control and per library log line, appended by every program of a run as
// it happens (see sim/include/tovansim/trace.h for the format).
//
// Off unless the program was started with TOVANSIM_TRACE set: then each
// interposer pays one predictable branch on `on()` and nothing else. The
// hooks run after the call and keep its errno; they take the sim's lock
// themselves, so an interposer calls them with no Entry of its own held.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json_fwd.hpp>

namespace tovansim::trace {

inline std::atomic<bool> enabled{false};
inline bool on() { return enabled.load(std::memory_order_relaxed); }

struct Record {
    const char *kind = "call";  // call, platform, control, log
    const char *call = "";
    std::string_view path;      // the phone path, or a platform call's argument
    int fd = -1;
    std::string_view args;      // flags, request name, a command line
    long long result = 0;
    int error = 0;              // errno of a failed call
    const void *bytes = nullptr;
    size_t size = 0;
    bool returned = true;       // false: written before the call acts, with no result
};
// Writes one record: one line, one write(2), whole.
void write(const Record &r);

// Points this program's records at `path` (JSON lines, no bound) and turns
// the trace on, until stop() puts them back where they went before: a test's
// phone traces while its test asks. False when the file cannot be opened.
bool start_file(const std::string &path);
void stop();
// The records of a trace's whole lines, parsed.
std::vector<nlohmann::json> parse_lines(const std::string &text);

// The phone path of a jail's fd, "" for one of the host.
std::string phone_path(int fd);

struct Bytes {
    const void *data;
    size_t size;
};

// A call on an fd; `bytes` gives the bytes to show from the result.
template <class F, class B>
auto fd_call(const char *call, int fd, F run, B bytes, std::string_view args = {})
{
    std::string path = phone_path(fd);
    auto result = run();
    int error = errno;
    if (!path.empty()) {
        auto [data, size] = bytes(result);
        write({"call", call, path, fd, args, static_cast<long long>(result), result < 0 ? error : 0, data, size});
    }
    errno = error;
    return result;
}

// No bytes to show.
inline auto none() { return [](auto) { return Bytes{nullptr, 0}; }; }
// The bytes a read got.
inline auto got(const void *buf)
{
    return [buf](auto n) { return Bytes{buf, n > 0 ? static_cast<size_t>(n) : 0}; };
}
// The bytes a write sent, whether they went or not.
inline auto sent(const void *buf, size_t count)
{
    return [buf, count](auto) { return Bytes{buf, count}; };
}

std::string seek_args(int64_t offset, int whence);
inline std::string at(int64_t offset) { return "offset " + std::to_string(offset); }

// An ioctl's request as the driver's table or the kernel names it, and the
// bytes of its record.
std::string request_name(unsigned long request);
size_t record_size(unsigned long request);
inline auto record(unsigned long request, const void *arg)
{
    return [request, arg](auto) { return Bytes{arg, arg ? record_size(request) : 0}; };
}

// An open of the path the program named: the fd it got, or -1 and errno.
int opened(const char *call, int dirfd, const char *path, int flags, int fd);
// A socket: a netlink socket is the phone's, whether it opened or not.
int opened_socket(int domain, int type, int protocol, int fd);
// A mapping of a phone fd, and its end.
void *mapped(int fd, size_t length, int64_t offset, void *result);
int unmapped(void *addr, size_t length, int result);
// A platform call that returned `result`: its argument and its text.
void platform(const char *call, std::string_view argument, long long result, int error,
              std::string_view text = {});
// A control, recorded before it acts, so that what it causes comes after
// it; one that failed has a second record with -1 and why.
void control(const char *call, std::string_view args);
void control_failed(const char *call, std::string_view args, std::string_view error);
// What a program printed to standard output, for the library's log lines.
int printed(const char *format, const char *text, int size);

}  // namespace tovansim::trace

// The hook of an interposer on an fd, as its last statement: EXPR is the
// interposer's own work; ARGS and BYTES are evaluated only while tracing.
#define TOVANSIM_TRACE_FD(call, fd, bytes, args, ...)                                                     \
    if (::tovansim::trace::on()) [[unlikely]]                                                            \
        return ::tovansim::trace::fd_call(call, fd, [&] { return __VA_ARGS__; }, bytes, args);          \
    return __VA_ARGS__

// The hook of an open: the fd it returns, or the phone path that failed.
#define TOVANSIM_TRACE_OPEN(call, dirfd, path, flags, ...)                                                \
    if (::tovansim::trace::on()) [[unlikely]]                                                            \
        return ::tovansim::trace::opened(call, dirfd, path, flags, __VA_ARGS__);                          \
    return __VA_ARGS__
