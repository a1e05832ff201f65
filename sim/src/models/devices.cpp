// Plain device files and event streams, as profiles name them.
#include <sys/socket.h>

#include "files.h"
#include "models/registry.h"

namespace tovansim::detail {

namespace {

std::string lay_out_file(const std::string &line, const std::string &root, std::string &attach,
                         bool stream)
{
    std::string verb = word(line, 0), path = word(line, 1);
    if (std::string e = phone_file_problem(verb, path, root); !e.empty()) return e;
    std::string kind = rest(line, 2);
    if (!(kind.empty() || (stream && kind == "bytes"))) return verb + (stream ? " needs a path and maybe \"bytes\"" : " needs one path");
    write_file(root + path, "", 0644);
    if (stream) attach += "stream " + path + (kind.empty() ? "" : " bytes") + "\n";
    return {};
}

}  // namespace

// "device PATH": an empty device file.
extern const Model kDeviceModel = {
    "device",
    [](const std::string &line, const std::string &root, std::string &attach) {
        return lay_out_file(line, root, attach, false);
    },
    nullptr,
};

// "stream PATH [bytes]": an event device, a socketpair per open; of packets,
// or with "bytes" a report device (one byte stream that outlives its opens).
extern const Model kStreamModel = {
    "stream",
    [](const std::string &line, const std::string &root, std::string &attach) {
        return lay_out_file(line, root, attach, true);
    },
    [](const std::string &args, const std::string &, const AddNode &add) {
        if (word(args, 1) == "bytes") add(word(args, 0), std::make_shared<StreamNode>(StreamNode::Reports{}));
        else add(word(args, 0), std::make_shared<StreamNode>(SOCK_SEQPACKET));
    },
};

}  // namespace tovansim::detail
