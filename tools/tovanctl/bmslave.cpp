/*
 * Builds the `bmslave` command group, the slave's end of the button-module bus. Plain calls are
 * generated by add_call from their signatures, with the names given in parameter order. The
 * `event` control plays the driver's side on the virtual phone by sending a character to the
 * slave's device, and the wait command reports events by their character code.
 */
#include <cstdint>
#include <string>

#include "call.h"
#include "tovan/buttonmodule.h"
#include "tovanctl.h"

namespace tovanctl {

void add_bmslave(CLI::App &app, Output &out)
{
    auto *slave = app.add_subcommand("bmslave", "a device on the button-module bus as a slave: its lines, events");
    slave->require_subcommand(1, 0);  // several, in order
    slave->footer(std::string("The setters take 0 or 1 (the library refuses more); an event is the driver's "
                              "character code, 65 ('A') or 71 ('G'). ") +
                  kNumberRule);
    add_call(*slave, out, TOVANCTL_FN(BMslave_SetRegistrationState), "state");
    // The word is checked before the control is looked up, so a wrong one, a lower-case "a"
    // included, ends in a usage error and sends nothing. The accepted letter is itself the one
    // byte sent: "A" goes out as 65.
    add_event_control(*slave, out, "event", "the bus's event A or G reaches the slave's driver", "/dev/bm_slave",
                      {"event"}, [](const Words &words) {
                          const std::string &e = words.at(0);
                          if (e != "A" && e != "G") throw UsageError("event: '" + e + "' is neither A nor G");
                          return e;
                      });
    add_call(*slave, out, TOVANCTL_FN(BMslave_RequestBus));
    add_call(*slave, out, TOVANCTL_FN(BMslave_ReleaseBus));
    add_call(*slave, out, TOVANCTL_FN(BMslave_SetDriverMode), "mode");
    add_call(*slave, out, TOVANCTL_FN(BMslave_GetDriverMode), "mode");
    add_call(*slave, out, TOVANCTL_FN(BMslave_GetDownstreamRequest), "state");
    add_call(*slave, out, TOVANCTL_FN(BMslave_SetUpstreamRequest), "state");
    add_call(*slave, out, TOVANCTL_FN(BMslave_GetUpstreamRequest), "state");
    add_call(*slave, out, TOVANCTL_FN(BMslave_GetUpstreamGrant), "state");
    add_call(*slave, out, TOVANCTL_FN(BMslave_SetGrantEnable), "state");
    add_call(*slave, out, TOVANCTL_FN(BMslave_GetGrantEnable), "state");
    add_call(*slave, out, TOVANCTL_FN(BMslave_GetLsync), "state");
    // TOVANCTL_FN supplies two initialisers, the function's name and the function, so this list
    // fills four fields.
    add_wait(*slave, out, command_name("BMslave_WaitForEvent"),
             {TOVANCTL_FN(BMslave_WaitForEvent), "button-module event", "event"});
}

}  // namespace tovanctl
