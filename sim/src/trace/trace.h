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

#include "tovansim/requests.h"

#include <sys/select.h>
#include <sys/types.h>

#include <nlohmann/json_fwd.hpp>

struct pollfd;

namespace tovansim {
enum class Op;

namespace detail {
struct State;
// The phone's wall clock, with s's lock held.
int64_t phone_time_ns(const State &s);
}  // namespace detail
}  // namespace tovansim

namespace tovansim::trace {

inline std::atomic<bool> enabled{false};
#ifdef TOVANSIM_UNHOOKED
constexpr bool on() { return false; }  // a build without the hooks, to measure what they cost
#else
inline bool on() { return enabled.load(std::memory_order_relaxed); }
#endif

struct Record {
    const char *kind = "call";  // call, platform, control, log, fault
    const char *call = "";
    std::string_view path;      // the phone path, or a platform call's argument
    int fd = -1;
    std::string_view args;      // flags, request name, a command line
    long long result = 0;
    int error = 0;              // errno of a failed call
    const void *bytes = nullptr;
    size_t size = 0;
    bool returned = true;       // false: written before the call acts, with no result
    std::string_view fields{};  // a decoded ioctl record, as a JSON object
    int64_t start = 0;          // host ns when a call that may block began; 0: none
    int64_t clock = -1;         // the phone's clock, where the caller read it; -1: read it here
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

int64_t host_ns();

// A call on an fd; `bytes` gives the bytes to show from the result. One
// that may block keeps its start, for a span.
template <class F, class B>
auto fd_call(const char *call, int fd, F run, B bytes, std::string_view args = {}, bool blocks = false)
{
    std::string path = phone_path(fd);
    int64_t start = blocks && !path.empty() ? host_ns() : 0;
    auto result = run();
    int error = errno;
    if (!path.empty()) {
        auto [data, size] = bytes(result);
        Record r{"call", call, path, fd, args, static_cast<long long>(result), result < 0 ? error : 0, data, size};
        r.start = start;
        write(r);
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
// An ioctl's request by name, and the bytes of its record.
using tovansim::request_name;
inline size_t record_size(unsigned long request) { return request_record_size(request); }
inline auto record(unsigned long request, const void *arg)
{
    return [request, arg](auto) { return Bytes{arg, arg ? record_size(request) : 0}; };
}
// An ioctl's record: its request's name and its fields, decoded.
int ioctl_call(int fd, unsigned long request, void *arg, int result);

// fcntl with its command by name; a duplicate's record names the new fd.
int fcntl_call(int fd, int cmd, void *arg, int result);
int dup_call(const char *call, int fd, int to, int flags, int result);

// A wait on fds (select, poll, ppoll, epoll_wait), a span from `start`: the
// phone fds it waited on, the timeout, what it returned. Recorded only when
// it waited on one of the phone's.
void waited(const char *call, std::string_view fds, std::string_view timeout, int64_t start, int result,
            int error);
// The phone fds among a poll set or an fd_set, as "3</dev/input/event0>
// POLLIN, ..."; "" when none is the phone's.
std::string poll_fds(const struct pollfd *fds, unsigned long count);
std::string select_fds(int n, const fd_set *r, const fd_set *w, const fd_set *x);
std::string epoll_fds(int ep);
std::string timeout_ms(long long ms);  // "timeout 100 ms", "no timeout"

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
// A fault that fired on an access of `path`, with the sim's lock held.
void fault(const detail::State &s, std::string_view path, Op op, unsigned long request, int error);
// A platform call's result that a fault gave it.
void fault(const detail::State &s, const char *function, std::string_view argument, long long result, int error);

}  // namespace tovansim::trace

// The hook of an interposer on an fd, as its last statement: the rest is the
// interposer's own work; ARGS and BYTES are evaluated only while tracing.
// The traced path is a function of its own, so that the untraced one needs
// no frame for it.
#define TOVANSIM_TRACE_FD(call, fd, bytes, args, ...)                                                     \
    if (::tovansim::trace::on()) [[unlikely]]                                                            \
        return [&]() __attribute__((noinline, cold)) {                                                   \
            return ::tovansim::trace::fd_call(call, fd, [&] { return __VA_ARGS__; }, bytes, args);      \
        }();                                                                                             \
    return __VA_ARGS__

// The same for a call that may wait: its record is a span.
#define TOVANSIM_TRACE_WAIT(call, fd, bytes, args, ...)                                                   \
    if (::tovansim::trace::on()) [[unlikely]]                                                            \
        return [&]() __attribute__((noinline, cold)) {                                                   \
            return ::tovansim::trace::fd_call(call, fd, [&] { return __VA_ARGS__; }, bytes, args, true); \
        }();                                                                                             \
    return __VA_ARGS__

// The hook of an open: the fd it returns, or the phone path that failed.
#define TOVANSIM_TRACE_OPEN(call, dirfd, path, flags, ...)                                                \
    if (::tovansim::trace::on()) [[unlikely]]                                                            \
        return [&]() __attribute__((noinline, cold)) {                                                   \
            return ::tovansim::trace::opened(call, dirfd, path, flags, __VA_ARGS__);                      \
        }();                                                                                             \
    return __VA_ARGS__
