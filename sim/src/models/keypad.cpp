// The keypad model: an evdev device whose every open is a queue of its own,
// shared by every process of the phone without a daemon.
//
// Each open is a FIFO of the phone's state directory (see
// models/listeners.h), so every process of the phone shares the device.
#include "tovansim/keypad.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "files.h"
#include "models/listeners.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"
#include "tovan_device_uapi.h"

namespace tovansim {

using namespace detail;

namespace {

constexpr size_t kRecord = sizeof(input_event);
constexpr size_t kBatch = kListenerBatch / kRecord;  // records one atomic write carries

class KeypadNode : public Node {
public:
    KeypadNode(const std::string &root, const std::string &device) : listeners_(root, device) {}

    int open(const OpenRequest &r) override { return listeners_.open(r.flags); }

    // Whole records only, as many as fit and are queued; the first as the
    // file's blocking mode says.
    ssize_t read(int fd, void *buf, size_t count) override
    {
        if (count < kRecord) {
            errno = EINVAL;
            return -1;
        }
        return real::read(fd, buf, count - count % kRecord);
    }

    // Injected events go through the input core to every open file.
    ssize_t write(int, const void *buf, size_t count) override
    {
        if (count == 0) return 0;
        if (count < kRecord) {
            errno = EINVAL;
            return -1;
        }
        size_t records = count / kRecord;
        std::vector<input_event> events(records);
        memcpy(events.data(), buf, records * kRecord);
        deliver(events, true);
        return static_cast<ssize_t>(records * kRecord);
    }

    void deliver(const std::vector<input_event> &events, bool injected)
    {
        std::lock_guard lock(mu_);
        if (injected) {
            injected_.insert(injected_.end(), events.begin(), events.end());
            while (injected_.size() > kKeypadRecordLimit) injected_.pop_front();
        }
        for (size_t at = 0; at < events.size(); at += kBatch)
            listeners_.send(events.data() + at, std::min(kBatch, events.size() - at) * kRecord);
    }

    std::vector<input_event> injected()
    {
        std::lock_guard lock(mu_);
        return {injected_.begin(), injected_.end()};
    }

    void clear_injected()
    {
        std::lock_guard lock(mu_);
        injected_.clear();
    }

private:
    Listeners listeners_;
    SimMutex mu_;
    std::deque<input_event> injected_;  // this process's writes
};

std::shared_ptr<KeypadNode> live_keypad(std::string_view path)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    auto it = s.nodes.find(std::string(path));
    auto node = it == s.nodes.end() ? nullptr : std::dynamic_pointer_cast<KeypadNode>(it->second);
    if (!node) fatal("the phone has no keypad at " + std::string(path));
    return node;
}

// A decimal number of at most 9 digits, nothing else.
bool parse_delay(const std::string &text, unsigned &out)
{
    if (text.empty() || text.size() > 9) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

}  // namespace

const char kKeypadDevice[] = TOVAN_KEYPAD_DEVICE;
const char kKeypadDebounce[] = TOVAN_KEYPAD_DEBOUNCE;

void give_keypad(Phone &phone, int debounce_ms, std::string_view path)
{
    phone.node(path, std::make_shared<KeypadNode>(phone.root(), std::string(path)));
    if (debounce_ms >= 0) phone.file(kKeypadDebounce, std::to_string(debounce_ms) + "\n");
}

input_event key_event(uint16_t type, uint16_t code, int32_t value)
{
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return ev;
}

void deliver_events(Phone &, const std::vector<input_event> &events, std::string_view path)
{
    Internal in;
    live_keypad(path)->deliver(events, false);
}

void press_key(Phone &phone, uint16_t code, int32_t value, std::string_view path)
{
    deliver_events(phone, {key_event(EV_KEY, code, value), key_event(EV_SYN, SYN_REPORT, 0)}, path);
}

std::vector<input_event> injected_events(const Phone &, std::string_view path)
{
    Internal in;
    return live_keypad(path)->injected();
}

void clear_injected(Phone &, std::string_view path)
{
    Internal in;
    live_keypad(path)->clear_injected();
}

}  // namespace tovansim

namespace tovansim::detail {

namespace {

// "keypad PATH [DELAY]"
std::string lay_out_keypad(const std::string &line, const std::string &root, std::string &attach)
{
    std::string path = word(line, 1), delay = word(line, 2);
    unsigned ms = 30;
    if (path.empty() || (!delay.empty() && !parse_delay(delay, ms)) || !rest(line, 3).empty())
        return "keypad needs PATH [DELAY], e.g. \"keypad " TOVAN_KEYPAD_DEVICE " 30\"";
    if (std::string e = phone_file_problem("keypad", path, root); !e.empty()) return e;
    if (std::string e = phone_file_problem("keypad", kKeypadDebounce, root); !e.empty()) return e;
    write_file(root + path, "", 0644);
    write_file(root + kKeypadDebounce, std::to_string(ms) + "\n", 0644);
    attach += "keypad " + path + "\n";
    return {};
}

}  // namespace

extern const Model kKeypadModel = {
    "keypad",
    lay_out_keypad,
    [](const std::string &args, const std::string &root, const AddNode &add) {
        add(word(args, 0), std::make_shared<KeypadNode>(root, word(args, 0)));
    },
};

}  // namespace tovansim::detail
