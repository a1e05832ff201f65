#include <string>
#include <utility>

#include "call.h"
#include "tovan/file_system.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

// The groups by name, as the mask's bits.
constexpr std::pair<const char *, int> kGroups[] = {
    {"ramlog", 1}, {"logs", 2}, {"crash", 4}, {"before-reboot", 8}, {"all", 15},
};

}  // namespace

void add_logs(CLI::App &app, Output &out)
{
    auto *logs = app.add_subcommand("logs", "clearing the RAM log, the logs, crash dumps, files from before reboot");
    logs->require_subcommand(1, 0);  // several, in order
    logs->footer(std::string("Mask bits: 1 RAM log, 2 volatile and kept logs, 4 crash dumps, 8 crash dumps and "
                             "the files kept from before the reboot. Groups: ramlog, logs, crash, before-reboot, "
                             "all. ") +
                 kNumberRule);
    add_call(*logs, out, TOVANCTL_FN(remove_selected_files), "mask");
    add_command(*logs, out, "clear", "remove_selected_files(the group's mask)", {"group"},
                [&out](const Words &words) -> Call {
                    for (const auto &group : kGroups)
                        if (words.at(0) == group.first)
                            return [&out, mask = group.second] {
                                out.check(LIBTOVAN(remove_selected_files)(mask), "remove_selected_files");
                            };
                    throw UsageError("group: " + words.at(0) +
                                     " is not one of ramlog, logs, crash, before-reboot, all");
                });
}

}  // namespace tovanctl
