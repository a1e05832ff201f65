/*
 * Builds the `charger` command group: the capability query, the switch, the state and the events
 * of the handset's charger. The library calls are generated from their signatures, while the
 * `event` control puts a byte into the charger's device on the virtual phone.
 */
#include <string>

#include "call.h"
#include "tovan/capability.h"
#include "tovan/charger.h"
#include "tovanctl.h"

namespace tovanctl {

void add_charger(CLI::App &app, Output &out)
{
    auto *charger = app.add_subcommand("charger", "the wireless handset's charger: switch, state, events");
    charger->require_subcommand(1, 0);  // several, in order
    charger->footer(std::string("An event is 1 or 0 as the charger driver reports it (its byte 0 or 1). ") +
                    kNumberRule);
    add_call(*charger, out, TOVANCTL_FN(Cap_ChsCharger), "capable");
    // The word is a number from 0 to 255 and is sent as one raw byte, so 1 goes out as the byte 1,
    // not as the character '1'.
    add_event_control(*charger, out, "event", "the charger's driver reports the event BYTE", "/dev/chscharger_fault",
                      {"byte"}, [](const Words &words) {
                          return std::string(1, static_cast<char>(parse_number(words.at(0), 0, 255, "byte")));
                      });
    add_call(*charger, out, TOVANCTL_FN(Chs_Charger_Enable));
    add_call(*charger, out, TOVANCTL_FN(Chs_Charger_Disable));
    add_call(*charger, out, TOVANCTL_FN(Chs_Charger_Get_State), "state");
    add_wait(*charger, out, command_name("Chs_Charger_WaitForEvent"),
             {TOVANCTL_FN(Chs_Charger_WaitForEvent), "charger event", "event"});
}

}  // namespace tovanctl
