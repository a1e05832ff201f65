/*
 * Offers the keypad library on the command line: reading key records, injecting input events, and
 * set-up. A read runs KeypadRead on a detached thread, which hands its records to the waiting
 * command through a Reading, guarded by its mutex and signalled through its condition variable.
 * The command then writes what arrived into Output, whether or not the count was reached.
 */
#include <linux/input.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call.h"
#include "tovan/keypad.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

using Key = std::array<unsigned char, 3>;

// What the reading thread has got so far. Shared, because KeypadRead blocks
// without a time-out: after a time-out the thread is left blocked, and ends
// with the process.
struct Reading {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<Key> keys;
    bool failed = false;
};

// Counterpart of Output::check for a failure that is not a library return code. With --json the
// message goes into the data alone, and a later failure replaces it.
void fail(Output &out, const std::string &error)
{
    out.failed = true;
    out.data["error"] = error;
    if (!out.json) fprintf(stderr, "tovanctl: %s\n", error.c_str());
}

void read_keys(Output &out, uint64_t count, uint64_t timeout_ms)
{
    // The thread holds its own reference, as it may outlive this call; for the same reason it is
    // given no reference to out.
    auto r = std::make_shared<Reading>();
    std::thread([r, count] {
        for (uint64_t i = 0; i < count; ++i) {
            Key key{};
            bool ok = KeypadRead(key.data(), static_cast<int>(key.size())) == 0;
            // Locked after KeypadRead returns, so a blocked read cannot hold up the waiter's
            // time-out.
            std::lock_guard lock(r->mu);
            if (ok) r->keys.push_back(key);
            r->failed = !ok;
            r->changed.notify_all();
            if (!ok) return;
        }
    }).detach();
    std::unique_lock lock(r->mu);
    // One deadline for the whole count, not restarted by each key. The thread stops at count
    // records, so testing for equality is enough.
    bool done = r->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return r->failed || r->keys.size() == count; });
    // The lock is still held, so a late key cannot change the list while it is copied. The
    // reference must be finished with before fail adds a member, which may move ordered_json's
    // storage.
    auto &list = out.data["keys"] = nlohmann::ordered_json::array();
    for (const Key &k : r->keys) {
        list.push_back({k[0], k[1], k[2]});
        char text[32];
        snprintf(text, sizeof text, "key 0x%02x 0x%02x 0x%02x", k[0], k[1], k[2]);
        out.line(text);
    }
    // With COUNT 3 and TIMEOUT_MS 500, two keys and then silence list both keys and report 2 of 3
    // keys within 500 ms.
    if (r->failed)
        out.check(-1, "KeypadRead");
    else if (!done)
        fail(out, "keypad read: " + std::to_string(r->keys.size()) + " of " + std::to_string(count) +
                      " keys within " + std::to_string(timeout_ms) + " ms");
}

}  // namespace

void add_keypad(CLI::App &app, Output &out)
{
    auto *kp = app.add_subcommand("keypad", "the keypad: key records, injected events, the debounce delay");
    kp->require_subcommand(1, 0);  // several, in order: inject, then read what came back
    kp->footer(std::string("A key record is three bytes: 'k' (0x6b), value, code; 'h' for code 72, 's' for "
                           "code 115, and code 9 reads as value - 1, 'r'. inject writes one input event, "
                           "then the library adds a synchronisation event. read waits at most TIMEOUT_MS "
                           "for all COUNT keys. ") +
               kNumberRule);
    add_call(*kp, out, TOVANCTL_FN(KeypadInit));
    add_command(*kp, out, "read", "COUNT key records through KeypadRead, waiting at most TIMEOUT_MS in all",
                {"count", "timeout_ms"}, [&out](const Words &words) -> Call {
                    uint64_t count = parse_number(words.at(0), 1, 1000, "count");
                    uint64_t timeout = parse_number(words.at(1), 0, 3600000, "timeout_ms");
                    return [&out, count, timeout] { read_keys(out, count, timeout); };
                });
    add_command(*kp, out, "inject", "KeypadInject of one input event TYPE CODE VALUE (time stamp 0)",
                {"type", "code", "value"}, [&out](const Words &words) -> Call {
                    input_event ev{};
                    ev.type = static_cast<uint16_t>(parse_number(words.at(0), 0, UINT16_MAX, "type"));
                    ev.code = static_cast<uint16_t>(parse_number(words.at(1), 0, UINT16_MAX, "code"));
                    ev.value = Arg<int>::parse(words.at(2), "value");
                    return [&out, ev] { out.check(KeypadInject(&ev, sizeof ev), "KeypadInject"); };
                });
    add_call(*kp, out, TOVANCTL_FN(KeypadGetDebounceDelay), "delay");
    add_call(*kp, out, TOVANCTL_FN(KeypadSetDebounceDelay), "delay");
}

}  // namespace tovanctl
