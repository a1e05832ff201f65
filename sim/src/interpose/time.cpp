// The phone's clocks. Sleeps: sleep, usleep and nanosleep advance a virtual
// clock (tovansim::slept_ns) and return at once, so a test observes a pause
// instead of waiting for it. They yield, so a loop that polls another thread
// still lets it run. The wall clock: settimeofday sets a virtual one, never
// the host's (see tovansim/clock.h).
#include <sched.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "files.h"
#include "real.h"
#include "state.h"
#include "tovansim/clock.h"

using namespace tovansim;
using namespace tovansim::detail;

namespace {

constexpr int64_t kSecond = 1000000000;

int advance(uint64_t ns)
{
    {
        Entry e;
        e.s.slept_ns += ns;
    }
    tovansim::real::sched_yield();
    return 0;
}

std::string clock_file(const State &s) { return s.root + "/.sim/clock"; }

// The time a session's phone was set to by another program, if any.
std::optional<int64_t> session_clock(const State &s)
{
    std::string text;
    if (!read_file(clock_file(s), text)) return std::nullopt;
    long long seconds, nanoseconds;
    if (sscanf(text.c_str(), "%lld %lld", &seconds, &nanoseconds) != 2) return std::nullopt;
    return seconds * kSecond + nanoseconds;
}

// The wall clock in ns, or nothing while it is the host's.
std::optional<int64_t> virtual_now(State &s)
{
    if (s.clock_set) return s.clock_ns + static_cast<int64_t>(s.slept_ns - s.clock_slept_ns);
    if (s.session)
        if (auto set = session_clock(s)) return *set + static_cast<int64_t>(s.slept_ns);
    return std::nullopt;
}

std::optional<int64_t> wall_clock()
{
    Entry e;
    if (e.nested() || e.s.root.empty()) return std::nullopt;
    return virtual_now(e.s);
}

int64_t host_now()
{
    timespec ts;
    tovansim::real::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * kSecond + ts.tv_nsec;
}

int64_t now() { return wall_clock().value_or(host_now()); }

}  // namespace

namespace tovansim {

std::optional<int64_t> clock_set_ns()
{
    State &s = state();
    std::lock_guard lock(s.mu);
    if (!s.clock_set) return std::nullopt;
    return s.clock_ns;
}

}  // namespace tovansim

extern "C" {

unsigned int sleep(unsigned int seconds)
{
    advance(uint64_t{seconds} * 1000000000u);
    return 0;
}

int usleep(useconds_t us) { return advance(uint64_t{us} * 1000u); }

int nanosleep(const timespec *request, timespec *remaining)
{
    if (request == nullptr || request->tv_nsec < 0 || request->tv_nsec >= 1000000000 || request->tv_sec < 0) {
        errno = EINVAL;
        return -1;
    }
    if (remaining != nullptr) *remaining = {};
    return advance(static_cast<uint64_t>(request->tv_sec) * 1000000000u + static_cast<uint64_t>(request->tv_nsec));
}

int settimeofday(const struct timeval *tv, const struct timezone *) noexcept
{
    if (int error = take_call_fault(Call::SetTimeOfDay)) {
        errno = error;
        return -1;
    }
    if (tv == nullptr) return 0;  // only a time zone, which the phone does not keep
    // As the kernel: no time before the epoch, no microseconds beyond a second.
    if (tv->tv_sec < 0 || tv->tv_usec < 0 || tv->tv_usec >= 1000000) {
        errno = EINVAL;
        return -1;
    }
    Entry e;
    if (e.nested()) {
        errno = EPERM;  // the sim never sets the host's clock
        return -1;
    }
    State &s = e.s;
    if (s.root.empty()) {
        diagnose("settimeofday", "", "no phone is live; the host clock is left alone");
        errno = EPERM;
        return -1;
    }
    s.clock_set = true;
    s.clock_ns = static_cast<int64_t>(tv->tv_sec) * kSecond + static_cast<int64_t>(tv->tv_usec) * 1000;
    s.clock_slept_ns = s.slept_ns;
    if (s.session) {
        // Written aside and renamed, so that a program reading it never sees half.
        char text[64];
        snprintf(text, sizeof text, "%" PRId64 " %" PRId64 "\n", s.clock_ns / kSecond, s.clock_ns % kSecond);
        std::string file = clock_file(s), aside = file + ".new";
        write_file(aside, text, 0644);
        real::rename(aside.c_str(), file.c_str());
    }
    return 0;
}

time_t time(time_t *out) noexcept
{
    time_t t = static_cast<time_t>(now() / kSecond);
    if (out != nullptr) *out = t;
    return t;
}

int gettimeofday(struct timeval *tv, void *tz) noexcept
{
    if (tz != nullptr) *static_cast<struct timezone *>(tz) = {};
    int64_t ns = now();
    tv->tv_sec = static_cast<time_t>(ns / kSecond);
    tv->tv_usec = static_cast<suseconds_t>(ns % kSecond / 1000);
    return 0;
}

int clock_gettime(clockid_t clock, struct timespec *ts) noexcept
{
    if (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)
        if (auto ns = wall_clock(); ns) {
            ts->tv_sec = static_cast<time_t>(*ns / kSecond);
            ts->tv_nsec = static_cast<long>(*ns % kSecond);
            return 0;
        }
    return tovansim::real::clock_gettime(clock, ts);
}

}  // extern "C"
