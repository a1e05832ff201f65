/*
 * Builds the `bm` command group over the library's button-module calls. Most subcommands come from
 * add_call, which reads inputs, outputs and range checks off the function's signature, so the
 * strings here only name the parameters, in signature order. Written by hand are the commands that
 * need more than that: the wait, the controls of the virtual phone and the signed serial-priority
 * getter. Their outer lambdas check the words, and the closures they return do the work.
 */
#include <cstdint>
#include <string>

#include "call.h"
#include "tovan/buttonmodule.h"
#include "tovanctl.h"

namespace tovanctl {

void add_bm(CLI::App &app, Output &out)
{
    auto *bm = app.add_subcommand("bm", "the button-module bus as its master: lines, modules' supply, UART");
    // At least one subcommand is required; to CLI11 a maximum of 0 means no upper limit.
    bm->require_subcommand(1, 0);  // several, in order
    bm->footer(std::string("request, grant and lsync are 1 when asserted (their attributes are active-low); "
                           "the power settings write 0 or 1; the lsync clock and the UART's signed policy and "
                           "priority go through unchanged. ") +
               kNumberRule);
    add_call(*bm, out, TOVANCTL_FN(BM_GetRequest), "state");
    add_call(*bm, out, TOVANCTL_FN(BM_SetGrant), "grant");
    add_call(*bm, out, TOVANCTL_FN(BM_GetGrant), "state");
    add_call(*bm, out, TOVANCTL_FN(BM_SetLsync), "level");
    add_call(*bm, out, TOVANCTL_FN(BM_GetLsync), "state");
    add_call(*bm, out, TOVANCTL_FN(BM_SetLsyncClock), "value");
    add_call(*bm, out, TOVANCTL_FN(BM_GetLsyncClock), "state");
    add_call(*bm, out, TOVANCTL_FN(BM_SetPowerEnable), "on");
    add_call(*bm, out, TOVANCTL_FN(BM_GetPowerEnable), "state");
    add_call(*bm, out, TOVANCTL_FN(BM_SetPowerCtrl), "on");
    add_call(*bm, out, TOVANCTL_FN(BM_GetPowerCtrl), "state");
    // This library function has no output parameter, so a lambda gives it the pointer-taking form
    // and ignores the pointer. The empty last string matches that: there is no value to name.
    add_wait(*bm, out, command_name("BM_WaitForRequestChange"),
             {"BM_WaitForRequestChange", [](uint32_t *) { return LIBTOVAN(BM_WaitForRequestChange)(); },
              "request change", ""});
    add_call(*bm, out, TOVANCTL_FN(BM_CheckPowerFault), "fault");
    for (const char *side : {"on", "off"})
        add_command(*bm, out, std::string("request-") + side,
                    std::string("the virtual phone's control: a module ") +
                        (std::string(side) == "on" ? "requests the bus" : "stops requesting it") +
                        " (the request line, then the change byte)",
                    {}, [&out, side](const Words &) -> Call {
                        // The comparison goes through std::string because side is a plain pointer;
                        // "on" gives 1 and "off" gives 0. Capturing side by value is enough, as it
                        // points to a string literal that outlives the loop.
                        unsigned value = std::string(side) == "on";
                        return [&out, value, side] {
                            switch_control(out, "bm-request", value, std::string("bm request-") + side);
                        };
                    });
    // The number becomes one raw byte, not its digits: 65 is sent as the single character 'A'. A 0
    // is sent too, since the string is built with an explicit length of 1.
    add_event_control(*bm, out, "fault", "the modules' supply reports the fault BYTE", "/dev/button_fault",
                      {"byte"}, [](const Words &words) {
                          return std::string(1, static_cast<char>(parse_number(words.at(0), 0, 255, "byte")));
                      });
    add_call(*bm, out, TOVANCTL_FN(Cap_ButtonModulePowerEnable), "capable");
    add_call(*bm, out, TOVANCTL_FN(Cap_ButtonModulePowerCtrl), "capable");
    add_call(*bm, out, TOVANCTL_FN(BM_SetSerialPriority), "policy", "priority");
    // add_call would print both results through Output::value; done by hand, a priority of -5
    // stays -5 in the data and in the printed line.
    add_command(*bm, out, command_name("BM_GetSerialPriority"), "BM_GetSerialPriority() -> policy, priority", {},
                [&out](const Words &) -> Call {
                    return [&out] {
                        int32_t values[2] = {};
                        if (!out.check(LIBTOVAN(BM_GetSerialPriority)(&values[0], &values[1]), "BM_GetSerialPriority"))
                            return;
                        // Signed, unlike Output::value.
                        for (int i = 0; i < 2; ++i) {
                            const char *name = i == 0 ? "policy" : "priority";
                            out.data[name] = values[i];
                            out.line(std::string(name) + " " + std::to_string(values[i]));
                        }
                    };
                })
        ->alias("BM_GetSerialPriority");
    // No names are given, so the function takes no parameters: the command expects no words and
    // prints no value.
    add_call(*bm, out, TOVANCTL_FN(GpioAdapterReset));
}

}  // namespace tovanctl
