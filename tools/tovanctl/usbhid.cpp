#include <cstdio>
#include <string>

#include "tovan/usbhid.h"
#include "tovanctl.h"
#include "tovan_device_uapi.h"

namespace tovanctl {

namespace {

uint16_t parse_u16(const std::string &text, const char *what)
{
    // The range check comes before the cast, so 65536 is refused instead of wrapping to 0.
    return static_cast<uint16_t>(parse_number(text, 0, UINT16_MAX, what));
}

// A signed value: the library itself refuses the negative ones.
int parse_value(const std::string &text)
{
    // parse_number takes no sign, so the minus is cut off and applied afterwards. The magnitude
    // may reach 0x80000000 and is negated in 64 bits: -2147483648 gives INT_MIN, where negating in
    // int would overflow. A lone "-" falls through and is refused as a number.
    if (text.size() > 1 && text[0] == '-')
        return static_cast<int>(-static_cast<int64_t>(parse_number(text.substr(1), 0, 0x80000000u, "value")));
    return static_cast<int>(parse_number(text, 0, INT32_MAX, "value"));
}

// width is a minimum, padded with zeros: hex(9, 4) gives 0x0009, and a wider value keeps all its
// digits.
std::string hex(unsigned v, int width)
{
    char text[16];
    snprintf(text, sizeof text, "0x%0*x", width, v);
    return text;
}

// "CODE=VALUE": CODE hex as in the profile's hiddev line, VALUE signed decimal.
std::pair<unsigned, int> parse_usage(const std::string &text)
{
    size_t eq = text.find('=');
    if (eq == std::string::npos || text.rfind("0x", 0) != 0)
        throw UsageError("usage: '" + text + "' is not CODE=VALUE, e.g. 0x000b0020=1");
    return {static_cast<unsigned>(parse_number(text.substr(0, eq), 0, UINT32_MAX, "usage code")),
            parse_value(text.substr(eq + 1))};
}

// One input report of the virtual phone's HID device, to every reader of the session.
void report_control(Output &out, const std::vector<unsigned> &codes, const std::vector<int> &values)
{
    using Report = int (*)(const unsigned *, const int *, size_t, char *, size_t);
    auto report = reinterpret_cast<Report>(sim_control(out, "tovansim_hid", "hid report"));
    if (report == nullptr) return;
    char error[256] = "";
    control_done(out, report(codes.data(), values.data(), codes.size(), error, sizeof error), error, "hid report");
}

}  // namespace

void add_usbhid(CLI::App &app, Output &out)
{
    auto *hid = app.add_subcommand("usbhid", "the USB HID device (" TOVAN_USBHID_DEVICE "): events and usages");
    hid->require_subcommand(1, 0);  // several, in order
    hid->footer(std::string("report_type is 1 input, 2 output, 3 feature; usage_page and usage_id are the "
                            "HID usage's. ") + kNumberRule);
    add_command(*hid, out, "init", "UsbhidInit()", {}, [&out](const Words &) -> Call {
        return [&out] { out.check(LIBTOVAN(UsbhidInit)(), "UsbhidInit"); };
    })->alias("UsbhidInit");
    add_command(*hid, out, "read", "UsbhidRead() COUNT times: waits for events, one line each", {"count"},
                [&out](const Words &words) -> Call {
        uint64_t count = parse_number(words.at(0), 1, 1000000, "count");
        return [&out, count] {
            auto &list = out.data["events"];
            list = nlohmann::ordered_json::array();
            for (uint64_t i = 0; i < count; ++i) {
                UsbhidEvent events[64];
                unsigned n = 0;
                if (!out.check(LIBTOVAN(UsbhidRead)(events, &n), "UsbhidRead")) return;
                for (unsigned e = 0; e < n; ++e) {
                    list.push_back({{"usage_page", events[e].usage_page},
                                    {"usage_id", events[e].usage_id},
                                    {"value", events[e].value}});
                    out.line("event " + hex(events[e].usage_page, 4) + " " + hex(events[e].usage_id, 4) + " " +
                             std::to_string(events[e].value));
                }
            }
        };
    })->alias("UsbhidRead");
    add_command(*hid, out, "write-usage", "UsbhidWriteUsage(report_type, usage_page, usage_id, value)",
                {"report_type", "usage_page", "usage_id", "value"}, [&out](const Words &words) -> Call {
        uint16_t type = parse_u16(words.at(0), "report_type"), page = parse_u16(words.at(1), "usage_page"),
                 id = parse_u16(words.at(2), "usage_id");
        int value = parse_value(words.at(3));
        return [&out, type, page, id, value] {
            out.check(LIBTOVAN(UsbhidWriteUsage)(type, page, id, value), "UsbhidWriteUsage");
        };
    })->alias("UsbhidWriteUsage");
    add_command(*hid, out, "read-usage", "UsbhidReadUsage(report_type, usage_page, usage_id) -> value",
                {"report_type", "usage_page", "usage_id"}, [&out](const Words &words) -> Call {
        uint16_t type = parse_u16(words.at(0), "report_type"), page = parse_u16(words.at(1), "usage_page"),
                 id = parse_u16(words.at(2), "usage_id");
        return [&out, type, page, id] {
            int value = 0;
            if (!out.check(LIBTOVAN(UsbhidReadUsage)(type, page, id, &value), "UsbhidReadUsage")) return;
            out.data["value"] = value;
            out.line("value " + std::to_string(value));
        };
    })->alias("UsbhidReadUsage");

    auto *dev = app.add_subcommand("hid", "the virtual phone's HID device: input reports");
    dev->require_subcommand(1, 0);
    auto *report = dev->add_subcommand(
        "report", "the virtual phone's control: one input report of the usages given, for every reader of the session");
    auto words = std::make_shared<Words>();
    report->add_option("usage", *words, "CODE=VALUE: usage code in hex (page << 16 | ID), e.g. 0x000b0020=1")
        ->required()
        ->expected(1, -1);
    report->immediate_callback();
    report->callback([&out, words] {
        std::vector<unsigned> codes;
        std::vector<int> values;
        for (auto &w : *words) {
            auto [code, value] = parse_usage(w);
            codes.push_back(code);
            values.push_back(value);
        }
        words->clear();
        out.calls.push_back([&out, codes, values] { report_control(out, codes, values); });
    });
}

}  // namespace tovanctl
