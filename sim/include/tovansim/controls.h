// The controls of a live virtual phone: every input a person or the outside
// world gives the phone, defined once for tovanctl, the tests and whatever
// drives a session from outside. A control works on the state directory of a
// phone laid out on disk: a tovan-sim session (--state DIR, or the session in
// the environment of the programs tovan-sim starts) or the in-process phone
// of a test. It reaches every process of the phone, through the same shared
// event devices the programs read (see tovansim/keypad.h).
//
// A control that cannot be delivered says why; none aborts the caller. An
// attribute a control sets is written to a new file in the same directory
// and renamed over the old one, so a reader sees the old value or the new,
// never an empty or torn file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tovansim/hiddev.h"
#include "tovansim/usb.h"

namespace tovansim {

// What a control did.
struct ControlResult {
    bool ok = false;
    int readers = 0;    // the open files an event reached (an event nobody reads is dropped, as the kernel does)
    std::string error;  // why it could not be delivered
    explicit operator bool() const { return ok; }
};

class Controls {
public:
    // The phone whose state directory is `state_dir`.
    explicit Controls(std::string state_dir);
    // The phone live in this process: the in-process phone or this program's
    // session. Its controls fail with a reason when there is none.
    static Controls current();

    // A key of the keypad, by the kernel's code (KEY_1, ...): EV_KEY `code`
    // `value` (1 press, 0 release, 2 repeat) and EV_SYN SYN_REPORT, both in
    // one delivery, so a reader gets the pair whole or not at all. A key the
    // profile does not declare is refused (see tovansim/keypad.h).
    ControlResult key(uint16_t code, int32_t value) const;
    ControlResult press(uint16_t code) const { return key(code, 1); }
    ControlResult release(uint16_t code) const { return key(code, 0); }
    // A press and its release, delivered as one.
    ControlResult tap(uint16_t code) const;

    // The hook switch: off hook (handset lifted) or on hook.
    ControlResult hook(bool off_hook) const;
    // The EHS input's GPIO state.
    ControlResult ehs(uint32_t state) const;

    // The power source: PoE or a local supply.
    ControlResult power_source(bool poe) const;
    // The PoE class, in the class attribute the class selection names.
    ControlResult poe_class(unsigned poe_class) const;

    // A device plugged into or unplugged from the USB host port: its sysfs
    // directories and the kernel's uevents (see tovansim/usb.h), which reach
    // every uevent socket of the phone; `readers` counts the sockets. Uevents
    // that no socket of any program gets are dropped, as the kernel drops
    // them, except that this program's next bound socket gets them (a
    // program cannot plug and listen at once). On the live phone only.
    ControlResult usb(bool plug, UsbDevice device) const;

    // An input report of the HID device (the profile's `hiddev` line): each
    // usage (code page << 16 | ID, as in its input reports) with its value,
    // delivered as one batch to every open of every program (see
    // tovansim/hiddev.h), the values kept for HIDIOCGUSAGE. A usage the
    // input reports do not have refuses the whole report.
    ControlResult hid_report(const std::vector<HidUsage> &usages) const;

    // A byte-stream device's event bytes (kept while no program has the
    // device open, as its driver keeps them), and the events named by it:
    ControlResult event_bytes(const std::string &device, const std::string &bytes) const;
    // the USB port's over-current report (/dev/usb_overload);
    ControlResult over_current() const { return event_bytes("/dev/usb_overload", "\x01"); }
    // a charger event byte (/dev/chscharger_fault);
    ControlResult charger(uint8_t event) const { return event_bytes("/dev/chscharger_fault", std::string(1, static_cast<char>(event))); }
    // a button-module fault byte (/dev/button_fault);
    ControlResult button_fault(uint8_t fault) const { return event_bytes("/dev/button_fault", std::string(1, static_cast<char>(fault))); }
    // the bus's request line: its attribute set (active low) and then the
    // change byte on /dev/bmreq;
    ControlResult bm_request(bool requesting) const;
    // the slave's event, 'A' or 'G' (/dev/bm_slave).
    ControlResult slave(char event) const { return event_bytes("/dev/bm_slave", std::string(1, event)); }

private:
    ControlResult keys(const void *events, size_t count) const;
    ControlResult set_attribute(const char *phone_path, const std::string &value, const char *what) const;
    std::string root_;
};

}  // namespace tovansim
