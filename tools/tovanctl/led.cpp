#include <dlfcn.h>
#include <strings.h>

#include <cstdio>

#include "tovan/led.h"
#include "tovan_led_uapi.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

// A LED by number or by name, as /sys/class/leds names it ("LED_SPEAKER",
// also "speaker").
uint32_t parse_led(const std::string &text)
{
    // A leading digit settles it as a number, 0x1f included, so 70 gets a range error and is not
    // tried as a name.
    if (!text.empty() && isdigit(static_cast<unsigned char>(text[0])))
        return static_cast<uint32_t>(parse_number(text, 0, TOVAN_LED_COUNT - 1, "LED"));
    for (uint32_t led = 0; led < TOVAN_LED_COUNT; ++led) {
        const char *name = tovan::kLedNames[led];
        // name + 4 steps over the LED_ prefix: speaker matches LED_SPEAKER from its fifth
        // character. Each name in the table must therefore have at least four characters.
        if (strcasecmp(text.c_str(), name) == 0 || strcasecmp(text.c_str(), name + 4) == 0)
            return led;
    }
    throw UsageError("LED: unknown LED name '" + text + "'");
}

uint32_t parse_u32(const std::string &text, const char *what)
{
    // The range check makes the cast lossless. Slots and patterns get no narrower limit here: slot
    // 9 is passed on to the library as typed.
    return static_cast<uint32_t>(parse_number(text, 0, UINT32_MAX, what));
}

// The library would refuse the others; the help promises these ranges.
uint32_t parse_pattern(const std::string &text)
{
    return static_cast<uint32_t>(parse_number(text, 0, TOVAN_LED_PATTERNS - 1, "PATTERN"));
}
uint32_t parse_slot(const std::string &text)
{
    return static_cast<uint32_t>(parse_number(text, 0, TOVAN_LED_SLOTS - 1, "SLOT"));
}

void show_led(Output &out, uint32_t led)
{
    uint32_t supported = 0, pattern = 0;
    bool ok = LIBTOVAN(Led_IsSupported)(led, &supported) == 0;
    bool readable = ok && supported && LIBTOVAN(GetLedPattern)(led, &pattern) == 0;
    auto &row = out.data["leds"].emplace_back();
    row["number"] = led;
    row["name"] = tovan::kLedNames[led];
    row["supported"] = ok && supported;
    if (readable) row["pattern"] = pattern;
    else row["pattern"] = nullptr;
    // On the virtual phone, what the pattern looks like there.
    using Look = int (*)(unsigned, char *, size_t, unsigned *, unsigned *);
    static const auto look = reinterpret_cast<Look>(dlsym(RTLD_DEFAULT, "tovansim_led_look"));
    char name[64];
    unsigned on_ms = 0, off_ms = 0;
    if (readable && look && look(pattern, name, sizeof name, &on_ms, &off_ms) == 0)
        row["look"] = {{"name", name}, {"on_ms", on_ms}, {"off_ms", off_ms}};
    char text[80];
    if (readable)
        snprintf(text, sizeof text, "%2u %-20s pattern %u", led, tovan::kLedNames[led], pattern);
    else
        snprintf(text, sizeof text, "%2u %-20s %s", led, tovan::kLedNames[led],
                 ok && supported ? "unreadable" : "absent");
    out.line(text);
}

}  // namespace

void add_led(CLI::App &app, Output &out)
{
    auto *led = app.add_subcommand("led", "the LEDs: patterns, the LED manager, the test mode, the panel");
    led->require_subcommand(1, 0);  // several, in order, share one manager table
    led->footer("LED: a number 0-69 or a name (LED_SPEAKER or speaker). Patterns 0-7, 0 off. "
                "Manager slots 0-8, 0 the highest priority. " + std::string(kNumberRule));

    add_command(*led, out, "set", "SetLedPattern: show PATTERN on LED directly", {"LED", "PATTERN"},
                [&out](const Words &w) -> Call {
                    uint32_t n = parse_led(w[0]), pattern = parse_pattern(w[1]);
                    return [&out, n, pattern] { out.check(LIBTOVAN(SetLedPattern)(n, pattern), "SetLedPattern"); };
                });
    add_command(*led, out, "get", "GetLedPattern: the pattern LED reports", {"LED"}, [&out](const Words &w) -> Call {
        return [&out, n = parse_led(w[0])] {
            uint32_t pattern = 0;
            if (out.check(LIBTOVAN(GetLedPattern)(n, &pattern), "GetLedPattern")) out.value("pattern", pattern);
        };
    });
    add_command(*led, out, "supported", "Led_IsSupported: whether this phone has LED", {"LED"},
                [&out](const Words &w) -> Call {
                    return [&out, n = parse_led(w[0])] {
                        uint32_t supported = 0;
                        if (out.check(LIBTOVAN(Led_IsSupported)(n, &supported), "Led_IsSupported"))
                            out.value("supported", supported);
                    };
                });
    add_command(*led, out, "all", "SetLedAll: show PATTERN on every LED", {"PATTERN"}, [&out](const Words &w) -> Call {
        return [&out, pattern = parse_pattern(w[0])] {
            int rc = LIBTOVAN(SetLedAll)(pattern);
            out.data["result"] = rc;
            if (rc == 1) {
                out.failed = true;  // some LEDs took the pattern, some did not
                out.line("some LEDs failed");
            } else {
                out.check(rc, "SetLedAll");
            }
        };
    });
    add_command(*led, out, "panel", "every LED of the phone and the pattern it shows", {},
                [&out](const Words &) -> Call {
                    return [&out] {
                        out.data["leds"] = nlohmann::ordered_json::array();
                        for (uint32_t n = 0; n < TOVAN_LED_COUNT; ++n) show_led(out, n);
                    };
                });
    add_command(*led, out, "slots", "the LED manager's nine slots of LED", {"LED"}, [&out](const Words &w) -> Call {
        return [&out, n = parse_led(w[0])] {
            out.data["led"] = tovan::kLedNames[n];
            out.data["slots"] = nlohmann::ordered_json::array();
            for (uint32_t slot = 0; slot < TOVAN_LED_SLOTS; ++slot) {
                const LedMgrSlot &s = LIBTOVAN(g_ledType)[n].slot[slot];
                out.data["slots"].push_back({{"control", s.control}, {"pattern", s.pattern}});
                char text[64];
                snprintf(text, sizeof text, "slot %u control %u pattern %u", slot, s.control, s.pattern);
                out.line(text);
            }
        };
    });

    // The manager: each call changes one slot and rewrites every LED.
    struct SlotLed {
        const char *name, *function;
        LibFn<int(uint32_t, uint32_t)> fn;
        const char *help;
    };
    for (const SlotLed &c : {SlotLed{"control", TOVANCTL_FN(LedMgrControl), "SLOT takes control of LED"},
                             SlotLed{"release", TOVANCTL_FN(LedMgrRelease), "SLOT gives LED up"}}) {
        add_command(*led, out, c.name, std::string(c.function) + ": " + c.help, {"SLOT", "LED"},
                    [&out, c](const Words &w) -> Call {
            uint32_t slot = parse_slot(w[0]), n = parse_led(w[1]);
            return [&out, c, slot, n] { out.check(c.fn(slot, n), c.function); };
        });
    }
    add_command(*led, out, "pattern", "LedMgrPattern: the pattern SLOT wants LED to show", {"SLOT", "LED", "PATTERN"},
                [&out](const Words &w) -> Call {
                    uint32_t slot = parse_slot(w[0]), n = parse_led(w[1]),
                             pattern = parse_pattern(w[2]);
                    return [&out, slot, n, pattern] {
                        out.check(LIBTOVAN(LedMgrPattern)(slot, n, pattern), "LedMgrPattern");
                    };
                });
    struct SlotOnly {
        const char *name, *function;
        LibFn<int(uint32_t)> fn;
        const char *help;
    };
    for (const SlotOnly &c : {
             SlotOnly{"control-la", TOVANCTL_FN(LedMgrControlLa), "SLOT takes the line-key group"},
             SlotOnly{"release-la", TOVANCTL_FN(LedMgrReleaseLa), "SLOT gives the line-key group up"},
             SlotOnly{"control-pn", TOVANCTL_FN(LedMgrControlPn), "SLOT takes the partner group"},
             SlotOnly{"release-pn", TOVANCTL_FN(LedMgrReleasePn), "SLOT gives the partner group up"},
             SlotOnly{"release-all", TOVANCTL_FN(LedMgrReleaseAll), "SLOT gives every LED up"}}) {
        add_command(*led, out, c.name, std::string(c.function) + ": " + c.help, {"SLOT"},
                    [&out, c](const Words &w) -> Call {
            return [&out, c, slot = parse_slot(w[0])] { out.check(c.fn(slot), c.function); };
        });
    }

    auto *test = led->add_subcommand("test", "the LED test mode over slot 0 of the test LEDs");
    test->require_subcommand(1, 0);
    add_command(*test, out, "enter", "LedTestModeEnter", {}, [&out](const Words &) -> Call {
        return [&out] { out.check(LIBTOVAN(LedTestModeEnter)(), "LedTestModeEnter"); };
    });
    add_command(*test, out, "exit", "LedTestModeExit", {}, [&out](const Words &) -> Call {
        return [&out] { out.check(LIBTOVAN(LedTestModeExit)(), "LedTestModeExit"); };
    });
    add_command(*test, out, "group", "LedTestModeGroup: PATTERN on test group GROUP (0 the first)", {"GROUP", "PATTERN"},
                [&out](const Words &w) -> Call {
                    uint32_t group = parse_u32(w[0], "GROUP"), pattern = parse_pattern(w[1]);
                    return [&out, group, pattern] {
                        out.check(LIBTOVAN(LedTestModeGroup)(group, pattern), "LedTestModeGroup");
                    };
                });
}

}  // namespace tovanctl
