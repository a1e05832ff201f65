// tovanctl fault: the faults of the virtual phone's session, which its
// programs take up when they start.
#include <sstream>
#include <string>
#include <vector>

#include "tovanctl.h"

namespace tovanctl {

namespace {

// The control's answer: the faults' lines for list, else "" or its reason.
void fault_control(Output &out, const char *verb, const std::string &line, const std::string &command)
{
    using Fault = int (*)(const char *, const char *, char *, size_t);
    auto control = reinterpret_cast<Fault>(sim_control(out, "tovansim_fault", command));
    if (control == nullptr) return;
    std::vector<char> answer(65536);
    if (control(verb, line.c_str(), answer.data(), answer.size()) < 0) {
        out.failed = true;
        out.data["error"] = command + ": " + answer.data();
        if (!out.json) fprintf(stderr, "tovanctl: %s: %s\n", command.c_str(), answer.data());
        return;
    }
    if (std::string(verb) != "list") return;
    std::istringstream lines(answer.data());
    out.data["faults"] = nlohmann::ordered_json::array();
    for (std::string fault; std::getline(lines, fault);) {
        out.data["faults"].push_back(fault);
        out.line(fault);
    }
}

}  // namespace

void add_fault(CLI::App &app, Output &out)
{
    auto *fault = app.add_subcommand("fault", "the virtual phone's faults for the programs of its session");
    fault->require_subcommand(1, 0);
    fault->footer("A fault is one line of the fault language, e.g. \"read /dev/chscharger_fault EIO once\" (see "
                  "tovan-sim --fault). The session's programs take the faults up when they start.");
    add_command(*fault, out, "add", "adds a fault, one quoted line", {"line"}, [&out](const Words &words) -> Call {
        std::string line = words.at(0);
        return [&out, line] { fault_control(out, "add", line, "fault add"); };
    });
    add_command(*fault, out, "list", "the faults, one line each", {}, [&out](const Words &) -> Call {
        return [&out] { fault_control(out, "list", "", "fault list"); };
    });
    add_command(*fault, out, "clear", "removes every fault", {}, [&out](const Words &) -> Call {
        return [&out] { fault_control(out, "clear", "", "fault clear"); };
    });
}

}  // namespace tovanctl
