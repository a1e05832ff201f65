/*
 * Builds the `hook` command tree for the hook switch and the EHS input. It mixes two styles of
 * library function: those whose return value is the state, and those that return a status and hand
 * any result back through a pointer.
 */
#include <string>

#include "call.h"
#include "tovan/hookswitch.h"
#include "tovanctl.h"

namespace tovanctl {

void add_hook(CLI::App &app, Output &out)
{
    auto *hook = app.add_subcommand("hook", "the hook switch and the EHS input");
    hook->require_subcommand(1, 0);  // several, in order
    hook->footer("state: the hook switch's state, 0 or 1, as its driver reports it (switch-hook-status is the "
                 "same function). The pull-mode and hyperactivity-protection entry points do nothing.");
    // The return value is the state, so 0 is printed as an answer and only a negative result can
    // be a failure.
    add_value_getter(*hook, out, TOVANCTL_FN(Hook_GetState), "state");
    add_value_getter(*hook, out, TOVANCTL_FN(SwitchHookStatus), "state");
    add_call(*hook, out, TOVANCTL_FN(Hook_GetEhsState), "state");
    add_call(*hook, out, TOVANCTL_FN(Hook_SetPullMode));
    add_call(*hook, out, TOVANCTL_FN(Hook_GetPullMode));
    add_call(*hook, out, TOVANCTL_FN(SwitchHookHyperactivityProtectionEnable));
    add_call(*hook, out, TOVANCTL_FN(SwitchHookHyperactivityProtectionDisable));
}

}  // namespace tovanctl
