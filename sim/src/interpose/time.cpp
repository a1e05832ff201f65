// The phone's clocks, in one of two modes (see tovansim/clock.h).
// Virtual time, a test's phone and tovan-sim --virtual-time: sleep, usleep and
// nanosleep advance a virtual clock (tovansim::slept_ns) and return at once,
// so a test observes a pause instead of waiting for it. They yield, so a loop
// that polls another thread still lets it run.
// Real time, a whole program otherwise: sleeps sleep, and a clock set runs on
// with the host's. Either way settimeofday never sets the host's clock.
#include <sched.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "files.h"
#include "real.h"
#include "state.h"
#include "trace/trace.h"
#include "tovansim/clock.h"

using namespace tovansim;
using namespace tovansim::detail;

namespace {

constexpr int64_t kSecond = 1000000000;

int64_t ns_of(const timespec &ts) { return static_cast<int64_t>(ts.tv_sec) * kSecond + ts.tv_nsec; }

timespec timespec_of(int64_t ns)
{
    return {static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)};
}

bool is_wall_clock(clockid_t clock)
{
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_REALTIME_ALARM;
}

int64_t host_now(clockid_t clock = CLOCK_REALTIME)
{
    timespec ts;
    tovansim::real::clock_gettime(clock, &ts);
    return ns_of(ts);
}

// Whether this thread's sleeps really sleep; fixed when the phone is made.
bool real_time()
{
    Entry e;
    return !e.nested() && e.s.real_time;
}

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

// The clock as another program of the session set it.
struct SetClock {
    int64_t time_ns;    // the time set
    int64_t offset_ns;  // the time set less the host's clock when it was set
};

std::optional<SetClock> session_clock(State &s)
{
    std::string file = clock_file(s), text;
    if (!read_file(file, text)) return std::nullopt;
    long long seconds, nanoseconds, offset;
    int used = 0;
    if (sscanf(text.c_str(), "time %lld %lld offset %lld\n%n", &seconds, &nanoseconds, &offset, &used) == 3 &&
        used == static_cast<int>(text.size()))
        return SetClock{seconds * kSecond + nanoseconds, offset};
    // The earlier form held the time set alone ("SECONDS NANOSECONDS"), written
    // when it was set: the file's own time is the host's then.
    struct stat st;
    if (sscanf(text.c_str(), "%lld %lld\n%n", &seconds, &nanoseconds, &used) == 2 &&
        used == static_cast<int>(text.size()) && tovansim::real::stat(file.c_str(), &st) == 0) {
        int64_t set = seconds * kSecond + nanoseconds;
        return SetClock{set, set - ns_of(st.st_mtim)};
    }
    if (!s.clock_file_refused) {
        s.clock_file_refused = true;
        diagnose("clock", file.c_str(), "not \"time SECONDS NANOSECONDS offset NANOSECONDS\"; the host's clock is read");
    }
    return std::nullopt;
}

// The wall clock in ns, read from `clock`, or nothing while it is the host's.
std::optional<int64_t> virtual_now(State &s, clockid_t clock)
{
    if (s.real_time) {
        // The file first: a program of the session may have set it since.
        if (auto set = session_clock(s)) return host_now(clock) + set->offset_ns;
        if (s.clock_set) return host_now(clock) + s.clock_offset_ns;
        return std::nullopt;
    }
    if (s.clock_set) return s.clock_ns + static_cast<int64_t>(s.slept_ns - s.clock_slept_ns);
    if (s.session)
        if (auto set = session_clock(s)) return set->time_ns + static_cast<int64_t>(s.slept_ns);
    return std::nullopt;
}

std::optional<int64_t> wall_clock(clockid_t clock = CLOCK_REALTIME)
{
    Entry e;
    if (e.nested() || e.s.root.empty()) return std::nullopt;
    return virtual_now(e.s, clock);
}

int64_t now() { return wall_clock().value_or(host_now()); }

}  // namespace

int64_t tovansim::detail::phone_time_ns() { return now(); }

int64_t tovansim::detail::phone_time_ns(const State &s)
{
    if (s.root.empty()) return host_now();
    return virtual_now(const_cast<State &>(s), CLOCK_REALTIME).value_or(host_now());
}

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
    if (real_time()) return tovansim::real::sleep(seconds);
    advance(uint64_t{seconds} * 1000000000u);
    return 0;
}

int usleep(useconds_t us)
{
    if (real_time()) return tovansim::real::usleep(us);
    return advance(uint64_t{us} * 1000u);
}

int nanosleep(const timespec *request, timespec *remaining)
{
    if (real_time()) return tovansim::real::nanosleep(request, remaining);
    if (request == nullptr || request->tv_nsec < 0 || request->tv_nsec >= 1000000000 || request->tv_sec < 0) {
        errno = EINVAL;
        return -1;
    }
    if (remaining != nullptr) *remaining = {};
    return advance(static_cast<uint64_t>(ns_of(*request)));
}

// A test's phone leaves it to the host, as it always has. In a session a
// sleep until a time of the wall clock is one until that time of the
// phone's clock; --virtual-time advances relative sleeps, and absolute ones
// to the wall clock once it is set, and the other absolute ones sleep.
int clock_nanosleep(clockid_t clock, int flags, const timespec *request, timespec *remaining)
{
    bool session, real;
    {
        Entry e;
        session = !e.nested() && e.s.session;
        real = e.s.real_time;
    }
    if (!session || request == nullptr || request->tv_nsec < 0 || request->tv_nsec >= 1000000000)
        return tovansim::real::clock_nanosleep(clock, flags, request, remaining);
    bool absolute = (flags & TIMER_ABSTIME) != 0;
    std::optional<int64_t> wall = absolute && is_wall_clock(clock) ? wall_clock(clock) : std::nullopt;
    if (real) {
        if (!wall) return tovansim::real::clock_nanosleep(clock, flags, request, remaining);
        timespec host = timespec_of(std::max<int64_t>(0, ns_of(*request) - (*wall - host_now(clock))));
        return tovansim::real::clock_nanosleep(clock, flags, &host, remaining);
    }
    if (!absolute) {
        if (remaining != nullptr) *remaining = {};
        advance(static_cast<uint64_t>(ns_of(*request)));
        return 0;
    }
    if (!wall) return tovansim::real::clock_nanosleep(clock, flags, request, remaining);
    if (ns_of(*request) > *wall) advance(static_cast<uint64_t>(ns_of(*request) - *wall));
    return 0;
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
    if (auto hit = s.swept("call settimeofday")) {
        errno = hit->value;
        return -1;
    }
    if (s.root.empty()) {
        diagnose("settimeofday", "", "no phone is live; the host clock is left alone");
        errno = EPERM;
        return -1;
    }
    s.clock_set = true;
    s.clock_ns = static_cast<int64_t>(tv->tv_sec) * kSecond + static_cast<int64_t>(tv->tv_usec) * 1000;
    s.clock_slept_ns = s.slept_ns;
    s.clock_offset_ns = s.clock_ns - host_now();
    if (s.session) {
        // Written aside and renamed, so that a program reading it never sees
        // half; aside by process, so that two setting it at once write apart.
        char text[96];
        snprintf(text, sizeof text, "time %" PRId64 " %" PRId64 " offset %" PRId64 "\n", s.clock_ns / kSecond,
                 s.clock_ns % kSecond, s.clock_offset_ns);
        std::string file = clock_file(s), aside = file + ".new." + std::to_string(tovansim::real::getpid());
        write_file(aside, text, 0644);
        tovansim::real::rename(aside.c_str(), file.c_str());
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
    if (is_wall_clock(clock))
        if (auto ns = wall_clock(clock); ns) {
            *ts = timespec_of(*ns);
            return 0;
        }
    return tovansim::real::clock_gettime(clock, ts);
}

}  // extern "C"
