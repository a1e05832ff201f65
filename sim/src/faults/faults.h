// The fault language of the virtual phone: one fault per line of text,
// operation first, armed on the phone's fault machinery (see state.h).
//
//   open|read|write|lseek|stat|mmap PATH RESULT [WHEN]
//   ioctl PATH [REQUEST] RESULT [WHEN]   REQUEST: a command name of the network
//                                        driver, a kernel request name, or a number
//   fcntl PATH [F_GETFL|F_SETFL] RESULT [WHEN]
//   command PREFIX exit=N | signal=NAME  a command starting with PREFIX
//   call FUNCTION ARG result=N [errno=E] [WHEN]   a platform function for ARG
//   call FUNCTION delay=MS
//
// PATH may also be "netlink:uevent", the uevent sockets: open fails their
// creation, write their bind, read a receive.
// RESULT: an errno name (EIO); for read bytes=HEX (the next read returns them),
// for write short=N (the next write takes N bytes) and delay=MS (every write).
// WHEN: every (the default), once, nth=N (the Nth call only), from=N (the
// Nth call and every one after), p=P [seed=S] (each call with probability P).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state.h"

namespace tovansim::detail {

// Where a whole program's session keeps its faults, one line each.
inline constexpr const char *kFaultsFile = "/.sim/faults";

// Checks one line; "" when it is a fault, else what is wrong with it.
std::string check_fault(std::string_view line);
// Arms the fault a line gives (s.mu held); "" or what is wrong with it.
std::string arm_fault(State &s, std::string_view line);
// Arms the faults of a session's file (s not yet shared); a bad line is
// reported on stderr and passed over.
void arm_fault_file(State &s, const std::string &host);

// The session's faults file under root: its text; added to after checking
// each line; replaced as a whole. Each edit returns "" or what went wrong.
std::string session_faults(const std::string &root);
std::string add_faults(const std::string &root, const std::vector<std::string> &lines);
std::string replace_faults(const std::string &root, std::string_view lines);

// An access as a fault line names it: "read /dev/x", "ioctl /dev/x FBIOBLANK"
// (a request without a name in hexadecimal).
std::string access_name(const std::string &path, Op op, unsigned long request);

// The errno of a fault on fd's phone path for op and request, or 0.
int fd_fault(int fd, Op op, unsigned long request);

}  // namespace tovansim::detail
