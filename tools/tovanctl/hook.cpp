#include <cstdint>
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
    add_value_getter(*hook, out, TOVANCTL_FN(Hook_GetState), "state");
    add_value_getter(*hook, out, TOVANCTL_FN(SwitchHookStatus), "state");
    add_call(*hook, out, TOVANCTL_FN(Hook_GetEhsState), "state");
    for (const char *side : {"on", "off"})
        add_command(*hook, out, side, std::string("the virtual phone's control: the handset ") +
                                          (std::string(side) == "on" ? "put down (state 0)" : "lifted (state 1)"),
                    {}, [&out, side](const Words &) -> Call {
                        unsigned value = std::string(side) == "off";
                        return [&out, value, side] { switch_control(out, "hook", value, std::string("hook ") + side); };
                    });
    add_command(*hook, out, "ehs", "the virtual phone's control: the EHS input's state", {"state"},
                [&out](const Words &words) -> Call {
                    auto state = static_cast<unsigned>(parse_number(words.at(0), 0, UINT32_MAX, "state"));
                    return [&out, state] { switch_control(out, "ehs", state, "hook ehs"); };
                });
    add_call(*hook, out, TOVANCTL_FN(Hook_SetPullMode));
    add_call(*hook, out, TOVANCTL_FN(Hook_GetPullMode));
    add_call(*hook, out, TOVANCTL_FN(SwitchHookHyperactivityProtectionEnable));
    add_call(*hook, out, TOVANCTL_FN(SwitchHookHyperactivityProtectionDisable));
}

}  // namespace tovanctl
