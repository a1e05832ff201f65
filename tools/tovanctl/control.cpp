// The virtual phone's controls, as its preload serves them to tovanctl.
#include <dlfcn.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tovanctl.h"

namespace tovanctl {

// Searches the objects already loaded into the process, so the symbol is found only when the
// preload is there. On null the failure is already recorded and reported; callers just return.
void *sim_control(Output &out, const char *symbol, const std::string &command)
{
    void *control = dlsym(RTLD_DEFAULT, symbol);
    if (control == nullptr) {
        out.failed = true;
        out.data["error"] = command + " needs the virtual phone";
        if (!out.json) fprintf(stderr, "tovanctl: %s needs the virtual phone (run under tovan-sim)\n", command.c_str());
    }
    return control;
}

// A count of 0 or more is a success and is printed. A negative one records the error text, which
// goes to stderr only when the output is not JSON.
void control_done(Output &out, int readers, const char *error, const std::string &command)
{
    if (readers >= 0) {
        out.value("readers", static_cast<uint64_t>(readers));
        return;
    }
    out.failed = true;
    out.data["error"] = command + ": " + error;
    if (!out.json) fprintf(stderr, "tovanctl: %s: %s\n", command.c_str(), error);
}

void switch_control(Output &out, const char *which, unsigned value, const std::string &command)
{
    using Switch = int (*)(const char *, unsigned, char *, size_t);
    auto control = reinterpret_cast<Switch>(sim_control(out, "tovansim_switch", command));
    if (control == nullptr) return;
    // Starts empty so that control_done gets a valid string even if the control fails without
    // writing a reason.
    char error[256] = "";
    if (control(which, value, error, sizeof error) < 0) control_done(out, -1, error, command);
}

void add_event_control(CLI::App &parent, Output &out, const std::string &name, const std::string &help,
                       const std::string &device, const Words &params,
                       std::function<std::string(const Words &)> bytes)
{
    // The full name for error messages, such as "bm fault" for `fault` under `bm`.
    std::string command = parent.get_name() + " " + name;
    add_command(parent, out, name, "the virtual phone's control: " + help, params,
                [&out, command, device, bytes](const Words &words) -> Call {
                    // The words are turned into bytes before the closure exists, so a bad word
                    // throws before any control is called. The closure keeps its own copy, passed
                    // on with its size so that a zero byte is not taken for the end.
                    std::string sent = bytes(words);
                    return [&out, command, device, sent] {
                        using Bytes = int (*)(const char *, const char *, size_t, char *, size_t);
                        auto control = reinterpret_cast<Bytes>(sim_control(out, "tovansim_bytes", command));
                        if (control == nullptr) return;
                        char error[256] = "";
                        if (control(device.c_str(), sent.data(), sent.size(), error, sizeof error) < 0)
                            control_done(out, -1, error, command);
                    };
                });
}

}  // namespace tovanctl
