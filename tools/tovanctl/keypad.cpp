#include <linux/input.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <string_view>
#include <thread>
#include <vector>

#include "call.h"
#include "input_names.h"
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

// The names of each event type's codes, by their prefixes.
struct TypeCodes {
    unsigned type;
    const char *prefixes[2];
};
constexpr TypeCodes kCodeNames[] = {
    {EV_SYN, {"SYN_"}}, {EV_KEY, {"KEY_", "BTN_"}}, {EV_REL, {"REL_"}}, {EV_ABS, {"ABS_"}}, {EV_MSC, {"MSC_"}},
    {EV_SW, {"SW_"}},   {EV_LED, {"LED_"}},         {EV_SND, {"SND_"}}, {EV_REP, {"REP_"}},
};

bool is_name(const std::string &text) { return !text.empty() && isalpha(static_cast<unsigned char>(text[0])); }

// A name among those that start with one of `prefixes`, in any case.
const InputName *find_name(const std::string &text, const char *const (&prefixes)[2])
{
    for (const InputName &n : kInputNames)
        for (const char *prefix : prefixes)
            if (prefix != nullptr && strncmp(n.name, prefix, strlen(prefix)) == 0 &&
                strcasecmp(n.name, text.c_str()) == 0)
                return &n;
    return nullptr;
}

std::string type_name(unsigned type)
{
    for (const InputName &n : kInputNames)
        if (strncmp(n.name, "EV_", 3) == 0 && n.value == type) return n.name;
    return "type " + std::to_string(type);
}

// An event type: EV_KEY, ... or a number.
uint16_t parse_type(const std::string &text)
{
    if (!is_name(text)) return static_cast<uint16_t>(parse_number(text, 0, UINT16_MAX, "type"));
    if (const InputName *n = find_name(text, {"EV_"})) return static_cast<uint16_t>(n->value);
    throw UsageError("type: unknown event type '" + text + "' (EV_KEY, EV_SW, ... or a number)");
}

// A code of the event type: its name (KEY_A, BTN_LEFT for EV_KEY) or a number.
uint16_t parse_code(const std::string &text, uint16_t type)
{
    if (!is_name(text)) return static_cast<uint16_t>(parse_number(text, 0, UINT16_MAX, "code"));
    for (const TypeCodes &t : kCodeNames) {
        if (t.type != type) continue;
        if (const InputName *n = find_name(text, t.prefixes)) return static_cast<uint16_t>(n->value);
        std::string names = std::string(t.prefixes[0]) + "*";
        if (t.prefixes[1] != nullptr) names += " or " + std::string(t.prefixes[1]) + "*";
        throw UsageError("code: unknown code '" + text + "' of " + type_name(type) + " (" + names +
                         " names, or a number)");
    }
    throw UsageError("code: '" + text + "' is not a number, and " + type_name(type) + " has no code names");
}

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
    auto r = std::make_shared<Reading>();
    std::thread([r, count] {
        for (uint64_t i = 0; i < count; ++i) {
            Key key{};
            bool ok = LIBTOVAN(KeypadRead)(key.data(), static_cast<int>(key.size())) == 0;
            std::lock_guard lock(r->mu);
            if (ok) r->keys.push_back(key);
            r->failed = !ok;
            r->changed.notify_all();
            if (!ok) return;
        }
    }).detach();
    std::unique_lock lock(r->mu);
    bool done = r->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return r->failed || r->keys.size() == count; });
    auto &list = out.data["keys"] = nlohmann::ordered_json::array();
    for (const Key &k : r->keys) {
        list.push_back({k[0], k[1], k[2]});
        char text[32];
        snprintf(text, sizeof text, "key 0x%02x 0x%02x 0x%02x", k[0], k[1], k[2]);
        out.line(text);
    }
    if (r->failed)
        out.check(-1, "KeypadRead");
    else if (!done)
        fail(out, "keypad read: " + std::to_string(r->keys.size()) + " of " + std::to_string(count) +
                      " keys within " + std::to_string(timeout_ms) + " ms");
}

// A key of the virtual phone's keypad, as its control delivers it to every
// reader of the session.
void key_control(Output &out, const std::string &verb, uint16_t code)
{
    using KeyControl = int (*)(unsigned, int, int, char *, size_t);
    auto key = reinterpret_cast<KeyControl>(sim_control(out, "tovansim_key", "keypad " + verb));
    if (key == nullptr) return;
    char error[256] = "";
    int readers = key(code, verb == "press" ? 1 : 0, verb == "tap", error, sizeof error);
    control_done(out, readers, error, "keypad " + verb);
}

}  // namespace

void add_keypad(CLI::App &app, Output &out)
{
    auto *kp = app.add_subcommand("keypad", "the keypad: key records, injected events, the debounce delay");
    kp->require_subcommand(1, 0);  // several, in order: inject, then read what came back
    kp->footer(std::string("A key record is three bytes: 'k' (0x6b), value, code; 'h' for code 72, 's' for "
                           "code 115, and code 9 reads as value - 1, 'r'. inject writes one input event, "
                           "then the library adds a synchronisation event; its type is the kernel's name "
                           "(EV_KEY) or number, its code a name of that type's codes (KEY_A, BTN_LEFT, "
                           "SW_LID, SYN_REPORT) or number. read waits at most TIMEOUT_MS for all COUNT keys. ") +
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
                    ev.type = parse_type(words.at(0));
                    ev.code = parse_code(words.at(1), ev.type);
                    ev.value = Arg<int>::parse(words.at(2), "value");
                    return [&out, ev] { out.check(LIBTOVAN(KeypadInject)(&ev, sizeof ev), "KeypadInject"); };
                });
    const std::pair<const char *, const char *> controls[] = {
        {"press", "pressed"}, {"release", "released"}, {"tap", "tapped (pressed and released)"}};
    // Plain variables: clang before 16 cannot capture a structured binding.
    for (const auto &control : controls) {
        const char *verb = control.first, *done = control.second;
        add_command(*kp, out, verb,
                    std::string("the virtual phone's control: KEY ") + done + " for every reader of the session",
                    {"KEY"}, [&out, verb](const Words &words) -> Call {
                        uint16_t code = parse_code(words.at(0), EV_KEY);
                        return [&out, verb, code] { key_control(out, verb, code); };
                    });
    }
    add_call(*kp, out, TOVANCTL_FN(KeypadGetDebounceDelay), "delay");
    add_call(*kp, out, TOVANCTL_FN(KeypadSetDebounceDelay), "delay");
}

}  // namespace tovanctl
