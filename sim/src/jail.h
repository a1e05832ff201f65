// Where a path that a program names lies: on the phone (served from the
// sandbox) or on the host.
#pragma once

#include <string>
#include <string_view>

#include "state.h"

namespace tovansim::detail {

struct Target {
    enum Where { Host, Phone, Refused } where = Host;
    std::string phone;     // Phone: the phone path as named (normalised), for records and faults
    std::string resolved;  // ... and with its symlinks resolved inside the sandbox
    // What the real call gets: for Phone the sandbox file and AT_FDCWD; for
    // Host the caller's own arguments, or an absolute path where the sim
    // resolved a relative one against a phone directory.
    int dirfd = -100;  // AT_FDCWD
    std::string path;
    int error = 0;     // Refused: errno
};

// Resolves `path`, relative to `dirfd` (or the working directory) when it is
// not absolute. `follow_last`: a symlink in the last component is followed.
// A refusal has been reported on stderr already. `s` is locked.
Target locate(State &s, int dirfd, const char *path, bool follow_last, const char *what);

// Takes a fault armed on the path as named or as resolved; its errno or 0.
int take_fault(State &s, const Target &t, Op op);
// The node of the path as named, or else as resolved.
std::shared_ptr<Node> node_of(const State &s, const Target &t);

// Same side for both ends of a two-path call (rename, link): EXDEV otherwise.
bool same_side(const Target &a, const Target &b);

// The host prefixes strict mode allows: temporary directories, the system's
// libraries and tools, the program's own directory and TOVANSIM_ALLOW.
std::vector<std::string> default_allow_list();

}  // namespace tovansim::detail
