// The virtual phone's controls, as its preload serves them to tovanctl.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "tovanctl.h"

namespace tovanctl {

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

}  // namespace tovanctl
