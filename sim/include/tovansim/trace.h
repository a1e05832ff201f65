// The virtual phone's trace, as tovan-sim --trace and a session's
// DIR/.sim/trace hold it: one JSON object per line, one line per record,
// written when the call returns:
//   host    the host's clock (CLOCK_REALTIME), ns since the epoch
//   clock   the phone's wall clock, ns since the epoch
//   pid, tid
//   kind    "call" (an access of the phone through the libc function `call`),
//           "platform" (a platform call), "control" (an input of the phone
//           set from outside), "log" (a line the library printed), "fault"
//           (a fault of the session that fired: `call` is its operation,
//           `path` and `args` the access it hit, errno what it made fail)
//   call    the function, or the control
//   fd      the fd of a call on one
//   path    the phone path, or a platform call's argument
//   args    open flags, the ioctl request (its name from the driver's table
//           or the kernel's), fcntl's command, a control's words; of a
//           wait (select, poll, ppoll, epoll_wait) the phone fds waited on
//           and the timeout
//   fields  an ioctl's record decoded, by field name, as the call left it
//           (a JSON object: numbers, and text for names and addresses)
//   result  what the call returned; errno its error name when it failed. A
//           control is recorded before it acts, without a result, and once
//           more with -1 and the reason as text if it failed
//   text | hex   the bytes read, written or in the record (text when all are
//           printable), at most 64; size the count when more
//   start   of a call that may block (a read or receive, a wait): the host
//           clock when it began, so that it shows as a span to `host`
//   cut     true when a text was shortened to fit the line
// Every record is one write(2) of at most PIPE_BUF bytes on an O_APPEND fd,
// so several programs append whole lines and none is lost. A session's trace
// moves to DIR/.sim/trace.1 once it passes its bound, under a flock of
// DIR/.sim/trace.lock, whose presence turns the session's trace on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tovansim/requests.h"

namespace tovansim {

// The record as one strace-like line, without the newline:
//   12:00:01.000200 4711/4711 open("/sys/class/leds/x/brightness", O_WRONLY|O_CLOEXEC) = 3
std::string trace_line(const nlohmann::json &record);

// Whether the record concerns `filter`: a phone path (one starting with '/':
// the path or one under it) or a call or control name (or a record kind).
bool trace_matches(const nlohmann::json &record, const std::string &filter);

// A trace as Chrome's trace-event JSON (what Perfetto's UI opens): one track
// per thread, calls that may block as spans ("X"), every other record an
// instant ("i"), each with its record's fields in "args"; times in
// microseconds from the trace's first moment.
class ChromeTrace {
public:
    explicit ChromeTrace(FILE *out);
    void add(const nlohmann::json &record);
    void finish();  // writes it all out

private:
    FILE *out_;
    std::vector<nlohmann::json> records_;
};

}  // namespace tovansim
