/*
 * Adds subcommands that run a blocking library call on a detached thread and wait a limited time
 * for its result. The timeout word is checked during parsing; when the queued call runs, the
 * result arrives through a promise, or an error is recorded in out.
 */
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tovanctl.h"

namespace tovanctl {

namespace {

struct Wait {
    std::promise<int> done;
    uint32_t value = 0;
};

// The library waits without end; tovanctl gives up after its own time-out.
// The waiting thread is then left blocked in the library, and ends with the
// process.
void wait_at_most(Output &out, uint64_t seconds, const WaitCall &wait_call)
{
    // Owned by both sides, since a thread left behind after a time-out may still write value and
    // set the promise once this function has returned.
    auto wait = std::make_shared<Wait>();
    std::future<int> result = wait->done.get_future();
    // The thread works on its own copy of fn. value is written before set_value, so it can be read
    // without a lock once the future is ready.
    std::thread([wait, fn = wait_call.fn] { wait->done.set_value(fn(&wait->value)); }).detach();
    if (result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::string error = "no " + wait_call.what + " within " + std::to_string(seconds) + " s";
        out.failed = true;
        out.data["error"] = error;
        if (!out.json) fprintf(stderr, "tovanctl: %s\n", error.c_str());
        return;
    }
    if (!out.check(result.get(), wait_call.function)) return;
    if (!wait_call.value.empty()) out.value(wait_call.value, wait->value);
}

}  // namespace

void add_wait(CLI::App &parent, Output &out, const std::string &name, WaitCall wait_call)
{
    std::string help = std::string(wait_call.function) + "()" +
                       (wait_call.value.empty() ? "" : " -> " + wait_call.value) +
                       ", giving up after timeout seconds (1-86400) with exit status 1";
    add_command(parent, out, name, help, {"timeout"},
                [&out, wait_call](const Words &words) -> Call {
                    uint64_t seconds = parse_number(words.at(0), 1, 86400, "timeout");
                    return [&out, seconds, wait_call] { wait_at_most(out, seconds, wait_call); };
                })
        ->alias(wait_call.function);
}

}  // namespace tovanctl
