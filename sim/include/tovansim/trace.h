// The virtual phone's trace, as tovan-sim --trace and a session's
// DIR/.sim/trace hold it: one JSON object per line, one line per record,
// written when the call returns:
//   host    the host's clock (CLOCK_REALTIME), ns since the epoch
//   clock   the phone's wall clock, ns since the epoch
//   pid, tid
//   kind    "call" (an access of the phone through the libc function `call`),
//           "platform" (a platform call), "control" (an input of the phone
//           set from outside), "log" (a line the library printed)
//   call    the function, or the control
//   fd      the fd of a call on one
//   path    the phone path, or a platform call's argument
//   args    open flags, the ioctl request (its name from the driver's table
//           or the kernel's), a control's words
//   result  what the call returned; errno its error name when it failed. A
//           control is recorded before it acts, without a result, and once
//           more with -1 and the reason as text if it failed
//   text | hex   the bytes read, written or in the record (text when all are
//           printable), at most 64; size the count when more
// Every record is one write(2) of at most PIPE_BUF bytes on an O_APPEND fd,
// so several programs append whole lines and none is lost. A session's trace
// moves to DIR/.sim/trace.1 once it passes its bound, under a flock of
// DIR/.sim/trace.lock, whose presence turns the session's trace on.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tovansim {

// The record as one strace-like line, without the newline:
//   12:00:01.000200 4711/4711 open("/sys/class/leds/x/brightness", O_WRONLY|O_CLOEXEC) = 3
std::string trace_line(const nlohmann::json &record);

// Whether the record concerns `filter`: a phone path (one starting with '/':
// the path or one under it) or a call or control name (or a record kind).
bool trace_matches(const nlohmann::json &record, const std::string &filter);

}  // namespace tovansim
