// The phone's wall clock. Programs on the virtual phone never set the host's
// clock: settimeofday sets a virtual one, which time, gettimeofday and
// clock_gettime(CLOCK_REALTIME) then read. Until it is set they read the
// host's clock. Once set, the clock stands at the time set and moves on only
// by what the phone's sleeps "slept" (see slept_ns in uevent.h), so a program
// that sets it reads back exactly what it set. Other clocks (monotonic, CPU
// time) are the host's.
//
// A whole-program session keeps the time set in STATE/.sim/clock
// ("SECONDS NANOSECONDS"), so every later program on that phone reads it,
// moved on by its own sleeps. A test's phone forgets it with the phone.
//
// As the kernel, settimeofday refuses a time before the epoch (EINVAL).
// A refused settimeofday is Phone::fail_call(Call::SetTimeOfDay, errno).
// The 64-bit time names of programs built with _TIME_BITS=64 on a 32-bit
// target (__clock_gettime64 and kin) are not served: they reach the host.
#pragma once

#include <cstdint>
#include <optional>

namespace tovansim {

// The time the clock was last set to, in nanoseconds since the epoch;
// nothing while the phone reads the host's clock.
std::optional<int64_t> clock_set_ns();

}  // namespace tovansim
