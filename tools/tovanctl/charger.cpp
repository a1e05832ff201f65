#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "call.h"
#include "tovan/capability.h"
#include "tovan/charger.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

struct Wait {
    std::promise<int> done;
    uint32_t event = 0;
};

// The library waits without end; tovanctl gives up after its own time-out.
// The waiting thread is then left blocked in the library, and ends with the
// process.
void wait_for_event(Output &out, uint64_t seconds)
{
    auto wait = std::make_shared<Wait>();
    std::future<int> result = wait->done.get_future();
    std::thread([wait] { wait->done.set_value(Chs_Charger_WaitForEvent(&wait->event)); }).detach();
    if (result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::string error = "no charger event within " + std::to_string(seconds) + " s";
        out.failed = true;
        out.data["error"] = error;
        if (!out.json) fprintf(stderr, "tovanctl: %s\n", error.c_str());
        return;
    }
    if (!out.check(result.get(), "Chs_Charger_WaitForEvent")) return;
    out.value("event", wait->event);
}

}  // namespace

void add_charger(CLI::App &app, Output &out)
{
    auto *charger = app.add_subcommand("charger", "the wireless handset's charger: switch, state, events");
    charger->require_subcommand(1, 0);  // several, in order
    charger->footer(std::string("An event is 1 or 0 as the charger driver reports it (its byte 0 or 1). ") +
                    kNumberRule);
    add_call(*charger, out, TOVANCTL_FN(Cap_ChsCharger), "capable");
    add_call(*charger, out, TOVANCTL_FN(Chs_Charger_Enable));
    add_call(*charger, out, TOVANCTL_FN(Chs_Charger_Disable));
    add_call(*charger, out, TOVANCTL_FN(Chs_Charger_Get_State), "state");
    add_command(*charger, out, command_name("Chs_Charger_WaitForEvent"),
                "Chs_Charger_WaitForEvent() -> event, giving up after timeout seconds (1-86400) with exit "
                "status 1",
                {"timeout"},
                [&out](const Words &words) -> Call {
                    uint64_t seconds = parse_number(words.at(0), 1, 86400, "timeout");
                    return [&out, seconds] { wait_for_event(out, seconds); };
                })
        ->alias("Chs_Charger_WaitForEvent");
}

}  // namespace tovanctl
