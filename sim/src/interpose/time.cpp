// The phone's sleeps: sleep, usleep and nanosleep advance a virtual clock
// (tovansim::slept_ns) and return at once, so a test observes a pause
// instead of waiting for it. They yield, so a loop that polls another
// thread still lets it run.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "real.h"
#include "state.h"

using namespace tovansim::detail;

namespace {

int advance(uint64_t ns)
{
    {
        Entry e;
        e.s.slept_ns += ns;
    }
    tovansim::real::sched_yield();
    return 0;
}

}  // namespace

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

}  // extern "C"
