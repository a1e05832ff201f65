// The keypad model: an evdev device whose every open is a queue of its own,
// shared by every process of the phone without a daemon.
//
// Each open is a FIFO of the phone's state directory (see
// models/listeners.h), so every process of the phone shares the device.
#include "tovansim/keypad.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <sstream>

#include "files.h"
#include "models/evdev.h"
#include "models/listeners.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"
#include "tovan_device_uapi.h"

namespace tovansim {

using namespace detail;

namespace {

constexpr size_t kRecord = sizeof(input_event);
constexpr size_t kLongBits = 8 * sizeof(long);

// At most `len` bytes of `size` to the caller, the count as the result.
IoctlResult copy_out(void *arg, size_t len, const void *bytes, size_t size)
{
    size_t n = std::min(len, size);
    if (n > 0 && arg == nullptr) return {-1, EFAULT};
    if (n > 0) memcpy(arg, bytes, n);
    return {static_cast<int>(n), 0};
}

template <class T>
IoctlResult put(void *arg, const T &value)
{
    if (arg == nullptr) return {-1, EFAULT};
    memcpy(arg, &value, sizeof value);
    return {0, 0};
}

// A bitmap of codes 0 to `max` as the input core keeps it, in whole longs,
// from the bytes `bits` (none: all zero).
IoctlResult bitmap(void *arg, size_t len, unsigned max, const uint8_t *bits = nullptr, size_t size = 0)
{
    std::vector<uint8_t> out((max + kLongBits - 1) / kLongBits * sizeof(long));
    if (bits != nullptr) memcpy(out.data(), bits, std::min(size, out.size()));
    return copy_out(arg, len, out.data(), out.size());
}

// The string with its NUL, cut to `len` bytes.
IoctlResult string_out(void *arg, size_t len, const std::string &text)
{
    return copy_out(arg, len, text.c_str(), text.size() + 1);
}

class KeypadNode : public Node {
public:
    KeypadNode(const std::string &root, const std::string &device, const EvdevInfo &info)
        : listeners_(root, device), device_(root, device, info), info_(info)
    {
    }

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
        // A trailing partial record is dropped and shows in the result: 60 bytes with 24-byte
        // records deliver two events and return 48.
        size_t records = count / kRecord;
        // Copied into proper events because buf need not be aligned for them.
        std::vector<input_event> events(records);
        memcpy(events.data(), buf, records * kRecord);
        deliver(events, true);
        return static_cast<ssize_t>(records * kRecord);
    }

    bool has_driver() const override { return true; }

    // The grab requests carry their argument as a value, not a record.
    size_t record_size(unsigned long request) const override
    {
        return request == EVIOCGRAB || request == EVIOCREVOKE ? 0 : Node::record_size(request);
    }

    IoctlResult ioctl(int fd, unsigned long request, void *arg) override
    {
        switch (request) {
        case EVIOCGVERSION:
            return put(arg, static_cast<int>(EV_VERSION));
        case EVIOCGID:
            return put(arg, input_id{BUS_HOST, 0x0001, 0x0001, 0x0100});
        case EVIOCGREP: {
            if (!info_.repeat) return {-1, ENOSYS};
            auto s = device_.settings();
            const unsigned int out[2] = {static_cast<unsigned>(s.rep[0]), static_cast<unsigned>(s.rep[1])};
            return put(arg, out);
        }
        case EVIOCSREP: {
            if (!info_.repeat) return {-1, ENOSYS};
            if (arg == nullptr) return {-1, EFAULT};
            int32_t rep[2];
            memcpy(rep, arg, sizeof rep);
            device_.set_repeat(rep);
            return {0, 0};
        }
        case EVIOCGRAB:
            if (int error = arg != nullptr ? device_.grab(fd) : device_.release(fd)) return {-1, error};
            return {0, 0};
        case EVIOCSCLOCKID: {
            // Accepted; the model stamps no time (see tovansim/keypad.h).
            if (arg == nullptr) return {-1, EFAULT};
            int clock;
            memcpy(&clock, arg, sizeof clock);
            bool known = clock == CLOCK_REALTIME || clock == CLOCK_MONOTONIC || clock == CLOCK_BOOTTIME;
            return known ? IoctlResult{0, 0} : IoctlResult{-1, EINVAL};
        }
        }
        // The input core refuses what it does not know with EINVAL.
        if (_IOC_TYPE(request) != 'E' || _IOC_DIR(request) != _IOC_READ) return {-1, EINVAL, true};
        // The requests that carry their buffer's length.
        unsigned nr = _IOC_NR(request);
        size_t len = _IOC_SIZE(request);
        auto is = [nr](unsigned long r) { return nr == _IOC_NR(r); };
        if (is(EVIOCGNAME(0))) return string_out(arg, len, info_.name);
        if (is(EVIOCGPHYS(0))) return string_out(arg, len, info_.name + "/input0");
        if (is(EVIOCGUNIQ(0))) return {-1, ENOENT};  // a keypad has no serial number
        if (is(EVIOCGPROP(0))) return bitmap(arg, len, INPUT_PROP_MAX);
        if (is(EVIOCGKEY(0))) {
            auto s = device_.settings();
            return bitmap(arg, len, KEY_MAX, s.keys, sizeof s.keys);
        }
        if (is(EVIOCGLED(0))) return bitmap(arg, len, LED_MAX);
        if (is(EVIOCGSND(0))) return bitmap(arg, len, SND_MAX);
        if (is(EVIOCGSW(0))) return bitmap(arg, len, SW_MAX);
        if ((nr & ~EV_MAX) == _IOC_NR(EVIOCGBIT(0, 0))) return event_bits(nr & EV_MAX, arg, len);
        if ((nr & ~ABS_MAX) == _IOC_NR(EVIOCGABS(0))) return {-1, EINVAL};  // no absolute axes
        return {-1, EINVAL, true};
    }

    void deliver(const std::vector<input_event> &events, bool injected)
    {
        std::lock_guard lock(mu_);
        if (injected) {
            injected_.insert(injected_.end(), events.begin(), events.end());
            while (injected_.size() > kKeypadRecordLimit) injected_.pop_front();
        }
        device_.send(events.data(), events.size());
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
    // EVIOCGBIT: the event types, or one type's codes; a type without a
    // bitmap of codes is refused, as the input core refuses it.
    IoctlResult event_bits(unsigned type, void *arg, size_t len) const
    {
        uint8_t bits[KEY_CNT / 8] = {};
        auto set = [&bits](unsigned n) { bits[n / 8] = static_cast<uint8_t>(bits[n / 8] | 1u << n % 8); };
        switch (type) {
        case 0:
            set(EV_SYN);
            set(EV_KEY);
            if (info_.repeat) set(EV_REP);
            return bitmap(arg, len, EV_MAX, bits, sizeof bits);
        case EV_KEY:
            for (uint16_t k : info_.keys) set(k);
            return bitmap(arg, len, KEY_MAX, bits, sizeof bits);
        case EV_REL: return bitmap(arg, len, REL_MAX);
        case EV_ABS: return bitmap(arg, len, ABS_MAX);
        case EV_MSC: return bitmap(arg, len, MSC_MAX);
        case EV_LED: return bitmap(arg, len, LED_MAX);
        case EV_SND: return bitmap(arg, len, SND_MAX);
        case EV_FF: return bitmap(arg, len, FF_MAX);
        case EV_SW: return bitmap(arg, len, SW_MAX);
        default: return {-1, EINVAL};
        }
    }

    Listeners listeners_;
    EvdevDevice device_;
    EvdevInfo info_;
    SimMutex mu_;
    std::deque<input_event> injected_;  // this process's writes
};

// The returned pointer keeps the node alive after the state's lock is released, so callers use it
// without that lock. A path that holds another kind of node counts as having no keypad and is
// fatal.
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
    // Nine digits give at most 999999999, which fits a 32-bit unsigned, so the sum below cannot
    // overflow.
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
    phone.node(path, std::make_shared<KeypadNode>(phone.root(), std::string(path), EvdevInfo{}));
    if (debounce_ms >= 0) phone.file(kKeypadDebounce, std::to_string(debounce_ms) + "\n");
}

input_event key_event(uint16_t type, uint16_t code, int32_t value)
{
    // Zeroed first, so the event's timestamp is 0.
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return ev;
}

void deliver_events(Phone &, const std::vector<input_event> &events, std::string_view path)
{
    Internal in;
    // false keeps these events out of injected_events(), which lists only what was written to the
    // device.
    live_keypad(path)->deliver(events, false);
}

void press_key(Phone &phone, uint16_t code, int32_t value, std::string_view path)
{
    // Readers of evdev take events as a packet that ends at SYN_REPORT. One call sends one state
    // of the key, so a full stroke takes two: value 1, then value 0.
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

// "keypad PATH [DELAY] [NAME]"
std::string lay_out_keypad(const std::string &line, const std::string &root, std::string &attach)
{
    std::string path = word(line, 1), delay = word(line, 2);
    unsigned ms = 30;
    if (path.empty() || (!delay.empty() && !parse_delay(delay, ms)))
        return "keypad needs PATH [DELAY] [NAME], e.g. \"keypad " TOVAN_KEYPAD_DEVICE " 30 tovan-keypad\"";
    if (std::string e = phone_file_problem("keypad", path, root); !e.empty()) return e;
    if (std::string e = phone_file_problem("keypad", kKeypadDebounce, root); !e.empty()) return e;
    write_file(root + path, "", 0644);
    write_file(root + kKeypadDebounce, std::to_string(ms) + "\n", 0644);
    EvdevInfo info;
    if (std::string name = rest(line, 3); !name.empty()) info.name = name;
    attach += "keypad " + path + " " + info.words() + "\n";
    return {};
}

// The declaration of the keypad laid out last, to change: `at` is where its
// attach line starts.
std::string last_keypad(const std::string &attach, size_t &at, EvdevInfo &info)
{
    at = std::string::npos;
    for (size_t line = 0; line < attach.size();) {
        if (attach.compare(line, 7, "keypad ") == 0) at = line;
        size_t end = attach.find('\n', line);
        if (end == std::string::npos) break;
        line = end + 1;
    }
    if (at == std::string::npos) return "needs a keypad line before it";
    info.parse(rest(attach.substr(at, attach.find('\n', at) - at), 2));
    return {};
}

void replace_keypad(std::string &attach, size_t at, const EvdevInfo &info)
{
    size_t end = attach.find('\n', at);
    std::string path = word(attach.substr(at, end - at), 1);
    attach.replace(at, end - at, "keypad " + path + " " + info.words());
}

// "keys NAME...": keys of the keypad laid out before, by the kernel's names.
std::string lay_out_keys(const std::string &line, const std::string &, std::string &attach)
{
    size_t at;
    EvdevInfo info;
    if (std::string e = last_keypad(attach, at, info); !e.empty()) return "keys " + e;
    std::istringstream names(rest(line, 1));
    std::string name;
    if (!(names >> name)) return "keys needs the kernel's names of keys, e.g. \"keys KEY_1 KEY_2\"";
    do {
        int code = key_code(name);
        if (code < 0) return "keys: " + name + " is not a KEY_ or BTN_ name of <linux/input-event-codes.h>";
        if (!info.has_key(static_cast<unsigned>(code)))
            info.keys.insert(std::upper_bound(info.keys.begin(), info.keys.end(), code), static_cast<uint16_t>(code));
    } while (names >> name);
    replace_keypad(attach, at, info);
    return {};
}

// "keyrepeat DELAY PERIOD": the keypad laid out before repeats held keys.
std::string lay_out_keyrepeat(const std::string &line, const std::string &, std::string &attach)
{
    size_t at;
    EvdevInfo info;
    if (std::string e = last_keypad(attach, at, info); !e.empty()) return "keyrepeat " + e;
    unsigned delay, period;
    if (!parse_delay(word(line, 1), delay) || !parse_delay(word(line, 2), period) || !rest(line, 3).empty())
        return "keyrepeat needs DELAY PERIOD in ms, e.g. \"keyrepeat 250 33\"";
    info.repeat = true;
    info.rep[0] = static_cast<int>(delay);
    info.rep[1] = static_cast<int>(period);
    replace_keypad(attach, at, info);
    return {};
}

}  // namespace

extern const Model kKeypadModel = {
    "keypad",
    lay_out_keypad,
    [](const std::string &args, const std::string &root, const AddNode &add) {
        EvdevInfo info;
        if (!rest(args, 1).empty() && !info.parse(rest(args, 1))) fatal("the phone's keypad line is broken: " + args);
        add(word(args, 0), std::make_shared<KeypadNode>(root, word(args, 0), info));
    },
};

extern const Model kKeysModel = {"keys", lay_out_keys, nullptr};
extern const Model kKeyRepeatModel = {"keyrepeat", lay_out_keyrepeat, nullptr};

}  // namespace tovansim::detail
