// The phone's wall clock. Programs on the virtual phone never set the host's
// clock: settimeofday sets the phone's, which time, gettimeofday and
// clock_gettime(CLOCK_REALTIME*) then read. Until it is set they read the
// host's clock. Other clocks (monotonic, CPU time) are the host's.
//
// Time is virtual on a test's phone and under tovan-sim --virtual-time:
// sleep, usleep and nanosleep return at once and advance slept_ns (see
// uevent.h); a clock set stands at the time set and moves on only by what the
// sleeps "slept", so a program that sets it reads back exactly what it set.
// Under tovan-sim --virtual-time clock_nanosleep does as well (an absolute
// sleep to the wall clock once it is set; other absolute sleeps sleep); on a
// test's phone it is the host's.
//
// A whole program's time is real otherwise: sleeps sleep, and a clock set runs
// on with the host's, at the offset from it that the set gave.
//
// A whole-program session keeps the clock set in STATE/.sim/clock, as
// "time SECONDS NANOSECONDS offset NANOSECONDS": the time set, and it less the
// host's clock when it was set. Written aside and renamed, so a reader sees
// one set whole. Every program of the session reads it: in real time as the
// host's clock plus the offset, so they all agree; in virtual time as the time
// set, moved on by the program's own sleeps. The earlier form, the time set
// alone ("SECONDS NANOSECONDS"), is read with the file's modification time
// as the host's then; any other text is reported once, and the host's clock
// read. A test's phone forgets the clock with the phone.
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
