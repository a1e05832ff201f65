// The hiddev model: a USB HID device as the kernel's hiddev driver shows it
// at /dev/usb/hiddev0. Give it to a phone with
//
//     Hiddev hid;                    // or Hiddev hid({reports...});
//     hid.attach(phone);             // phone.node(kHiddevPath, hid.node())
//
// The device has reports (type 1 input, 2 output, 3 feature, and an ID),
// each with fields, each with a logical range and usages (usage code: page
// << 16 | ID) holding the value the kernel last received or set. As the
// kernel's hiddev driver, on the structs of <linux/hiddev.h>, it answers
//   - HIDIOCINITREPORT: 0 (the values are the kernel's already);
//   - HIDIOCGVERSION (HID_VERSION), HIDIOCGDEVINFO, HIDIOCGNAME(len) and
//     HIDIOCGPHYS(len) (as much of the string and its NUL as fits; returns
//     the bytes given), HIDIOCAPPLICATION (index in the argument; returns the
//     application's usage) and HIDIOCGCOLLECTIONINFO: one application
//     collection, a telephony headset (0x000b0005) on the first USB port;
//   - HIDIOCGREPORTINFO: the report's number of fields, the report by ID, or
//     with HID_REPORT_ID_FIRST the type's first and with HID_REPORT_ID_NEXT
//     the one after the ID (in the order of the reports), the ID filled in;
//   - HIDIOCGUCODE: the code of (report type, ID as above, field, usage);
//   - HIDIOCGUSAGE / HIDIOCSUSAGE: with report ID HID_REPORT_ID_UNKNOWN the
//     usage is looked up by report type and usage code, and report ID, field
//     index and usage index are filled in; otherwise the indices are
//     checked. GUSAGE gives the value, SUSAGE stores it without a range
//     check and refuses an input report;
//   - HIDIOCGFIELDINFO: the field of (report type, report ID, field index),
//     with maxusage, logical and physical range (physical = logical) and
//     the application's usage;
//   - HIDIOCSREPORT: records the report as sent (its values), refusing an
//     input report;
//   - HIDIOCGFLAG / HIDIOCSFLAG: the open's flags, HIDDEV_FLAG_UREF and
//     HIDDEV_FLAG_REPORT (REPORT only with UREF);
// and refuses a lookup that finds nothing, a report type other than 1-3 or
// an index out of range with EINVAL, a null record with EFAULT, any other
// request with EINVAL, another class's too, as the hiddev driver answers.
// A refused request changes nothing.
//
// Each open is a queue of its own, shared by every process of the phone (a
// FIFO under the phone's state directory, see models/listeners.h). send()
// is one input report: its event reaches every open of every process, and
// the usage's value is kept for all of them, as a report arriving from the
// device does (a code no input report has sends nothing). A read returns
// whole events, blocking while there are none: 8-byte struct hiddev_events,
// or with HIDDEV_FLAG_UREF struct hiddev_usage_refs, with HIDDEV_FLAG_REPORT
// also a record per report (field index HID_FIELD_INDEX_NONE) after its
// usages'. A read shorter than one record gives 0.
//
// The profile line `hiddev PATH [CODE=VALUE ...]` (see profile.h) gives a
// phone on disk the default device; each open of it first receives the
// events listed (CODE in hex, e.g. 0x000b0020=1). The input usages' values
// live in the phone's state directory, so every program of a session and
// the control Controls::hid_report (tovansim/controls.h) share them; output
// and feature values stay in each program's own process.
#pragma once

#include <linux/hiddev.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tovansim/node.h"
#include "tovansim/phone.h"

namespace tovansim {

// The HID device, as the library names it.
extern const char kHiddevPath[];

struct HidUsage {
    uint32_t code = 0;  // page << 16 | ID
    int32_t value = 0;
    bool operator==(const HidUsage &) const = default;
};

struct HidField {
    int32_t logical_minimum = 0;
    int32_t logical_maximum = 1;
    std::vector<HidUsage> usages;
    bool operator==(const HidField &) const = default;
};

struct HidReport {
    uint32_t type = HID_REPORT_TYPE_OUTPUT;
    uint32_t id = 0;
    std::vector<HidField> fields;
    bool operator==(const HidReport &) const = default;
};

// A report as HIDIOCSREPORT sent it: the values of each field's usages.
struct SentReport {
    uint32_t type = 0;
    uint32_t id = 0;
    std::vector<std::vector<int32_t>> values;
    bool operator==(const SentReport &) const = default;
};

// A telephony headset: input report 1 (hook switch 0x000b0020 and phone
// mute 0x000b002f, 0-1), output report 2 (LEDs mute 0x00080009, off-hook
// 0x00080017, ring 0x00080018, 0-1), feature report 3 (volume 0x000c00e0,
// -8 to 8).
std::vector<HidReport> default_hid_reports();

class Hiddev {
public:
    explicit Hiddev(std::vector<HidReport> reports = default_hid_reports());
    ~Hiddev();

    // The device's node, for Phone::node; it keeps the state alive on its own.
    std::shared_ptr<Node> node() const;
    void attach(Phone &phone, std::string_view path = kHiddevPath) const;

    // The device sends an input event (see above).
    void send(uint32_t code, int32_t value) const;
    // Events each later open receives first.
    void greet(std::vector<hiddev_event> events) const;
    // Of the requests `request`, the `count` after the next `after` ones
    // fail with `error` (`count` < 0: all of them).
    void fail(unsigned long request, int error, int count = 1, int after = 0) const;

    std::vector<HidReport> reports() const;
    std::vector<SentReport> sent() const;
    // The descriptors of the device open now, in the order they were opened.
    std::vector<int> open_descriptors() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace tovansim
