// A session's faults file, edited by tovan-sim --fault and tovanctl fault.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "faults/faults.h"
#include "files.h"

namespace tovansim::detail {

std::string replace_faults(const std::string &root, std::string_view lines)
{
    Internal in;
    // A program starting meanwhile reads the old faults or the new, never a part.
    std::string path = root + kFaultsFile;
    return write_whole(path, lines) ? "" : "cannot replace " + path + ": " + strerror(errno);
}

std::string session_faults(const std::string &root)
{
    Internal in;
    return read_file(root + kFaultsFile);
}

std::string add_faults(const std::string &root, const std::vector<std::string> &lines)
{
    std::string text = session_faults(root);
    for (const std::string &line : lines) {
        if (std::string error = check_fault(line); !error.empty()) return "'" + line + "': " + error;
        text += line + "\n";
    }
    return replace_faults(root, text);
}

}  // namespace tovansim::detail

// The control tovanctl's fault command calls: VERB add (with the line), list
// (the lines into out) or clear, on the phone of this program's session.
extern "C" __attribute__((visibility("default"))) int tovansim_fault(const char *verb, const char *line, char *out,
                                                                     size_t size)
{
    using namespace tovansim::detail;
    std::string root;
    {
        State &s = state();
        std::lock_guard lock(s.mu);
        root = s.root;
    }
    std::string result;
    int rc = -1;
    if (root.empty()) result = "no virtual phone";
    else if (strcmp(verb, "add") == 0) {
        result = add_faults(root, {line});
        rc = result.empty() ? 0 : -1;
    } else if (strcmp(verb, "clear") == 0) {
        result = replace_faults(root, "");
        rc = result.empty() ? 0 : -1;
    } else if (strcmp(verb, "list") == 0) {
        result = session_faults(root);
        rc = result.size() < size ? 0 : -1;
        if (rc < 0) result = "the faults do not fit";
    } else {
        result = std::string("unknown verb ") + verb;
    }
    if (size > 0) snprintf(out, size, "%s", result.c_str());
    return rc;
}
