// The phone's controls, past the interposers: they write to the state
// directory as the phone's hardware would.
#include "tovansim/controls.h"

#include <linux/input.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "files.h"
#include "models/bytestream_send.h"
#include "models/hiddev_send.h"
#include "models/listeners.h"
#include "models/evdev.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"
#include "trace/trace.h"
#include "tovan_device_uapi.h"

namespace tovansim {

using namespace detail;

namespace {

// The device the profile line `model` gave the phone at `root`, or "" with
// the reason in `r`.
std::string profile_device(const std::string &root, const char *model, const char *what, ControlResult &r)
{
    // Each failure returns "" with r.error filled in, so a caller needs to test only the returned
    // device.
    if (root.empty()) {
        r.error = "no virtual phone is live";
        return {};
    }
    std::string device;
    std::istringstream lines(read_file(root + "/.sim/devices"));
    // The loop does not stop at a match, so the last line for `model` decides.
    for (std::string line; std::getline(lines, line);)
        if (word(line, 0) == model) device = word(line, 1);
    if (device.empty()) r.error = std::string("the phone has no ") + what;
    return device;
}

}  // namespace

// Trailing slashes go, so "/tmp/a//" becomes "/tmp/a" and a lone "/" stays. Phone paths begin with
// a slash and are appended directly, and event_bytes compares this string with the live root, so
// the spelling matters.
Controls::Controls(std::string state_dir) : root_(std::move(state_dir))
{
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

// Copies the root under the state's mutex. The result is a snapshot: with no phone live its root
// is empty, and the controls then report an error instead of acting.
Controls Controls::current()
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return Controls(s.root);
}

// `events` must point to `count` input_event records. Success means the records were handed over,
// even if no reader had the device open: then ok is true and readers is 0.
ControlResult Controls::keys(const void *events, size_t count) const
{
    Internal in;
    ControlResult r;
    if (root_.empty()) {
        r.error = "no virtual phone is live";
        return r;
    }
    // The device and the keys the profile gave the keypad.
    std::string device;
    EvdevInfo info;
    if (!phone_keypad(root_, device, info)) {
        r.error = "the phone has no keypad";
        return r;
    }
    auto *records = static_cast<const input_event *>(events);
    // The whole batch is checked before anything is sent, so one undeclared key refuses it all and
    // leaves the keys down as they were. Records of other types, such as EV_SYN, pass unchecked.
    for (size_t i = 0; i < count; ++i)
        if (records[i].type == EV_KEY && !info.has_key(records[i].code)) {
            std::string name = key_name(records[i].code);
            r.error = "the phone's keypad has no key " + (name.empty() ? "" : name + " ") + "(code " +
                      std::to_string(records[i].code) + ")";
            return r;
        }
    // A device object made for one call is enough, because the keys down and the grab live in
    // files and not in the object.
    r.readers = EvdevDevice(root_, device, info).send(records, count);
    r.ok = true;
    return r;
}

// Value 1 presses, 0 releases and 2 is an autorepeat. The SYN_REPORT ends the packet; evdev
// readers commonly act on key records only once it arrives.
ControlResult Controls::key(uint16_t code, int32_t value) const
{
    const input_event events[] = {{{}, EV_KEY, code, value}, {{}, EV_SYN, SYN_REPORT, 0}};
    return keys(events, 2);
}

ControlResult Controls::tap(uint16_t code) const
{
    // Press and release each get their own SYN_REPORT, so readers see two packets, not one in
    // which the key goes down and up at once. Going through one keys call keeps both under a
    // single device lock, so another sender cannot slip a record in between.
    const input_event events[] = {{{}, EV_KEY, code, 1}, {{}, EV_SYN, SYN_REPORT, 0},
                                  {{}, EV_KEY, code, 0}, {{}, EV_SYN, SYN_REPORT, 0}};
    return keys(events, 4);
}

// hid_send reports in two ways: the returned text is empty on success, and the count of readers
// comes back through its last argument.
ControlResult Controls::hid_report(const std::vector<HidUsage> &usages) const
{
    Internal in;
    ControlResult r;
    std::string device = profile_device(root_, "hiddev", "HID device", r);
    if (device.empty()) return r;
    std::vector<hiddev_event> events;
    for (auto &u : usages) events.push_back({u.code, u.value});
    r.error = hid_send(root_, device, events, r.readers);
    r.ok = r.error.empty();
    return r;
}

// Replaces the content of a file the phone already has. `phone_path` must start with a slash, as
// it is joined straight to the root, and `what` is used only in error texts.
ControlResult Controls::set_attribute(const char *phone_path, const std::string &value, const char *what) const
{
    Internal in;
    ControlResult r;
    if (root_.empty()) {
        r.error = "no virtual phone is live";
        return r;
    }
    std::string path = root_ + phone_path;
    struct stat st;
    // The stat answers two questions: whether this phone has the feature at all, since a missing
    // file is never created here, and which permission bits the replacement should ask for.
    if (real::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = std::string("the phone has no ") + what;
        return r;
    }
    // A new file renamed over the old: a reader opens one or the other.
    static std::atomic<unsigned> sets{0};
    // The process id and the counter keep concurrent setters, in other processes or threads, off
    // each other's file. It sits beside the target because rename is atomic only within one
    // filesystem.
    std::string temp =
        parent_of(path) + "/.control." + std::to_string(real::getpid()) + "." + std::to_string(++sets);
    int fd = real::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    bool written = fd >= 0 && real::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    // Saved at once, since the close below may overwrite errno.
    int error = errno;
    if (fd >= 0) real::close(fd);
    // The rename is tried only after a complete write, so a failure at either step leaves the old
    // value in place and removes the temporary file.
    if (!written || real::rename(temp.c_str(), path.c_str()) != 0) {
        if (written) error = errno;
        real::unlink(temp.c_str());
        r.error = std::string("cannot set the ") + what + ": " + strerror(error);
        return r;
    }
    r.ok = true;
    return r;
}

// stream_send takes no root, so it can only serve the phone live in this process. A Controls made
// for another state directory is therefore turned away here, though set_attribute would work for
// it.
ControlResult Controls::event_bytes(const std::string &device, const std::string &bytes) const
{
    ControlResult r;
    {
        State &s = state();
        std::lock_guard lock(s.mu);
        if (root_.empty() || root_ != s.root) r.error = "the phone is not live in this program";
    }
    if (!r.error.empty()) return r;
    r.error = stream_send(device, bytes);
    r.ok = r.error.empty();
    return r;
}

// The line is active low: requesting writes "0", idle writes "1". The level is set before the
// event byte goes out, so a reader woken by the event finds the new level. If the level cannot be
// set, no event is sent; otherwise one is sent for either direction.
ControlResult Controls::bm_request(bool requesting) const
{
    ControlResult r = set_attribute(TOVAN_BM_REQUEST, requesting ? "0\n" : "1\n", "button-module request line");
    return r ? event_bytes(TOVAN_BM_REQUEST_DEVICE, "\x01") : r;
}

ControlResult Controls::power_source(bool poe) const
{
    return set_attribute(TOVAN_POWER_SOURCE, poe ? "poe\n" : "local\n", "power source");
}

// The file to write depends on the phone's current selection, so that is read first and its line
// end trimmed: "high\n" gives "high".
ControlResult Controls::poe_class(unsigned poe_class) const
{
    std::string selection;
    {
        Internal in;
        if (!root_.empty()) selection = read_file(root_ + TOVAN_POE_CLASS_SELECTION);
    }
    while (!selection.empty() && (selection.back() == '\n' || selection.back() == ' ')) selection.pop_back();
    // An empty root or an unreadable file leaves the selection empty and ends here too. Only these
    // two words may become part of the path below.
    if (selection != "low" && selection != "high") {
        ControlResult r;
        r.error = "the phone has no PoE class selection";
        return r;
    }
    // The temporary path string lives until the end of the full expression, so its c_str() stays
    // valid throughout the call.
    return set_attribute(phone_path(TOVAN_POE_CLASS_FORMAT, selection.c_str()).c_str(),
                         std::to_string(poe_class) + "\n", "PoE class");
}

ControlResult Controls::hook(bool off_hook) const
{
    return set_attribute(TOVAN_HOOK_STATE, off_hook ? "1\n" : "0\n", "hook switch");
}

// The state is written as a decimal number, so 0x10 becomes "16\n".
ControlResult Controls::ehs(uint32_t state) const
{
    return set_attribute(TOVAN_EHS_STATE, std::to_string(state) + "\n", "EHS input");
}

}  // namespace tovansim

namespace {

// The controls as tovanctl finds them in a process the sim is preloaded
// into; each returns the readers reached or -1, with the reason in `error`.
// Each is a record of the trace before it acts, and another if it failed.
void announce(const char *control, const std::string &args)
{
    if (tovansim::trace::on()) [[unlikely]] tovansim::trace::control(control, args);
}

// Callers pass the control's result as an argument, so the control has already run on entry;
// announce must be called in an earlier statement to come first in the trace. The error text is
// cut to fit `size` and terminated, and `error` is not touched when `size` is 0 or the control
// succeeded.
int answer(const char *control, const std::string &args, const tovansim::ControlResult &r, char *error,
           size_t size)
{
    if (!r.ok && tovansim::trace::on()) [[unlikely]] tovansim::trace::control_failed(control, args, r.error);
    if (r.ok) return r.readers;
    if (size > 0) snprintf(error, size, "%s", r.error.c_str());
    return -1;
}

}  // namespace

// A nonzero `tap` sends press and release and ignores `value`, which is why the trace then leaves
// the value out.
extern "C" __attribute__((visibility("default"))) int tovansim_key(unsigned code, int value, int tap, char *error,
                                                                   size_t size)
{
    auto c = tovansim::Controls::current();
    auto k = static_cast<uint16_t>(code);
    const char *control = tap ? "tap" : "key";
    std::string args = "code " + std::to_string(code) + (tap ? "" : ", value " + std::to_string(value));
    announce(control, args);
    return answer(control, args, tap ? c.tap(k) : c.key(k, value), error, size);
}

extern "C" __attribute__((visibility("default"))) int tovansim_hid(const unsigned *codes, const int *values,
                                                                   size_t count, char *error, size_t size)
{
    std::vector<tovansim::HidUsage> usages;
    std::string args;
    // The longest entry, " 0xffffffff=-2147483648", takes 23 characters and a terminator, so it
    // fits.
    char usage[32];
    for (size_t i = 0; i < count; ++i) {
        usages.push_back({codes[i], values[i]});
        snprintf(usage, sizeof usage, "%s0x%08x=%d", i ? " " : "", codes[i], values[i]);
        args += usage;
    }
    announce("hid", args);
    return answer("hid", args, tovansim::Controls::current().hid_report(usages), error, size);
}

// `bytes` may contain NULs, since `count` sets its length, but `device` must be a terminated
// string. The trace records the device and not the bytes.
extern "C" __attribute__((visibility("default"))) int tovansim_bytes(const char *device, const char *bytes,
                                                                     size_t count, char *error, size_t size)
{
    announce("bytes", device);
    return answer("bytes", device, tovansim::Controls::current().event_bytes(device, std::string(bytes, count)),
                  error, size);
}

// For power-source, bm-request and hook any nonzero value means on; poe-class and ehs take the
// number itself. An unknown name is still announced, then answered as a failure.
extern "C" __attribute__((visibility("default"))) int tovansim_switch(const char *which, unsigned value,
                                                                      char *error, size_t size)
{
    auto c = tovansim::Controls::current();
    std::string v = std::to_string(value);
    announce(which, v);
    if (strcmp(which, "power-source") == 0) return answer(which, v, c.power_source(value != 0), error, size);
    if (strcmp(which, "poe-class") == 0) return answer(which, v, c.poe_class(value), error, size);
    if (strcmp(which, "bm-request") == 0) return answer(which, v, c.bm_request(value != 0), error, size);
    if (strcmp(which, "hook") == 0) return answer(which, v, c.hook(value != 0), error, size);
    if (strcmp(which, "ehs") == 0) return answer(which, v, c.ehs(value), error, size);
    return answer(which, v, {false, 0, std::string("unknown switch ") + which}, error, size);
}
