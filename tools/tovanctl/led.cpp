#include <cstdio>
#include <strings.h>

#include "tovan/led.h"
#include "tovan_led_uapi.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

// A LED by number or by name, as /sys/class/leds names it ("LED_SPEAKER",
// also "speaker").
uint32_t parse_led(const std::string &text)
{
    if (!text.empty() && isdigit(static_cast<unsigned char>(text[0])))
        return static_cast<uint32_t>(parse_number(text, 0, TOVAN_LED_COUNT - 1, "LED"));
    for (uint32_t led = 0; led < TOVAN_LED_COUNT; ++led) {
        const char *name = tovan::kLedNames[led];
        if (strcasecmp(text.c_str(), name) == 0 || strcasecmp(text.c_str(), name + 4) == 0)
            return led;
    }
    throw UsageError("LED: unknown LED name '" + text + "'");
}

uint32_t parse_u32(const std::string &text, const char *what)
{
    return static_cast<uint32_t>(parse_number(text, 0, UINT32_MAX, what));
}

struct Args {
    std::string led, slot, pattern, group;
};

CLI::App *command(CLI::App &parent, const char *name, const char *help, Args &args,
                  std::initializer_list<std::pair<const char *, std::string Args::*>> params)
{
    auto *cmd = parent.add_subcommand(name, help);
    for (auto &[param, member] : params) cmd->add_option(param, args.*member, param)->required();
    return cmd;
}

void show_led(Output &out, uint32_t led)
{
    uint32_t supported = 0, pattern = 0;
    bool ok = Led_IsSupported(led, &supported) == 0;
    bool readable = ok && supported && GetLedPattern(led, &pattern) == 0;
    auto &row = out.data["leds"].emplace_back();
    row["number"] = led;
    row["name"] = tovan::kLedNames[led];
    row["supported"] = ok && supported;
    if (readable) row["pattern"] = pattern;
    else row["pattern"] = nullptr;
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
                "Manager slots 0-8, 0 the highest priority.");
    auto args = std::make_shared<Args>();
    Args &a = *args;

    command(*led, "set", "SetLedPattern: show PATTERN on LED directly", a,
            {{"LED", &Args::led}, {"PATTERN", &Args::pattern}})
        ->callback([&out, args] {
            out.check(SetLedPattern(parse_led(args->led), parse_u32(args->pattern, "PATTERN")),
                      "SetLedPattern");
        });
    command(*led, "get", "GetLedPattern: the pattern LED reports", a, {{"LED", &Args::led}})
        ->callback([&out, args] {
            uint32_t pattern = 0;
            if (out.check(GetLedPattern(parse_led(args->led), &pattern), "GetLedPattern"))
                out.value("pattern", pattern);
        });
    command(*led, "supported", "Led_IsSupported: whether this phone has LED", a, {{"LED", &Args::led}})
        ->callback([&out, args] {
            uint32_t supported = 0;
            if (out.check(Led_IsSupported(parse_led(args->led), &supported), "Led_IsSupported"))
                out.value("supported", supported);
        });
    command(*led, "all", "SetLedAll: show PATTERN on every LED", a, {{"PATTERN", &Args::pattern}})
        ->callback([&out, args] {
            int rc = SetLedAll(parse_u32(args->pattern, "PATTERN"));
            out.data["result"] = rc;
            if (rc == 1) {
                out.failed = true;  // some LEDs took the pattern, some did not
                out.line("some LEDs failed");
            } else {
                out.check(rc, "SetLedAll");
            }
        });
    command(*led, "panel", "every LED of the phone and the pattern it shows", a, {})
        ->callback([&out] {
            out.data["leds"] = nlohmann::ordered_json::array();
            for (uint32_t n = 0; n < TOVAN_LED_COUNT; ++n) show_led(out, n);
        });
    command(*led, "slots", "the LED manager's nine slots of LED", a, {{"LED", &Args::led}})
        ->callback([&out, args] {
            uint32_t n = parse_led(args->led);
            out.data["led"] = tovan::kLedNames[n];
            out.data["slots"] = nlohmann::ordered_json::array();
            for (uint32_t slot = 0; slot < TOVAN_LED_SLOTS; ++slot) {
                const LedMgrSlot &s = g_ledType[n].slot[slot];
                out.data["slots"].push_back({{"control", s.control}, {"pattern", s.pattern}});
                char text[64];
                snprintf(text, sizeof text, "slot %u control %u pattern %u", slot, s.control, s.pattern);
                out.line(text);
            }
        });

    // The manager: each call changes one slot and rewrites every LED.
    struct SlotLed {
        const char *name, *help, *function;
        int (*fn)(uint32_t, uint32_t);
    };
    for (const SlotLed &c : {SlotLed{"control", "LedMgrControl: SLOT takes control of LED", "LedMgrControl", LedMgrControl},
                             SlotLed{"release", "LedMgrRelease: SLOT gives LED up", "LedMgrRelease", LedMgrRelease}}) {
        command(*led, c.name, c.help, a, {{"SLOT", &Args::slot}, {"LED", &Args::led}})
            ->callback([&out, args, c] {
                out.check(c.fn(parse_u32(args->slot, "SLOT"), parse_led(args->led)), c.function);
            });
    }
    command(*led, "pattern", "LedMgrPattern: the pattern SLOT wants LED to show", a,
            {{"SLOT", &Args::slot}, {"LED", &Args::led}, {"PATTERN", &Args::pattern}})
        ->callback([&out, args] {
            out.check(LedMgrPattern(parse_u32(args->slot, "SLOT"), parse_led(args->led),
                                    parse_u32(args->pattern, "PATTERN")),
                      "LedMgrPattern");
        });
    struct SlotOnly {
        const char *name, *help, *function;
        int (*fn)(uint32_t);
    };
    for (const SlotOnly &c : {
             SlotOnly{"control-la", "LedMgrControlLa: SLOT takes the line-key group", "LedMgrControlLa", LedMgrControlLa},
             SlotOnly{"release-la", "LedMgrReleaseLa: SLOT gives the line-key group up", "LedMgrReleaseLa", LedMgrReleaseLa},
             SlotOnly{"control-pn", "LedMgrControlPn: SLOT takes the partner group", "LedMgrControlPn", LedMgrControlPn},
             SlotOnly{"release-pn", "LedMgrReleasePn: SLOT gives the partner group up", "LedMgrReleasePn", LedMgrReleasePn},
             SlotOnly{"release-all", "LedMgrReleaseAll: SLOT gives every LED up", "LedMgrReleaseAll", LedMgrReleaseAll}}) {
        command(*led, c.name, c.help, a, {{"SLOT", &Args::slot}})->callback([&out, args, c] {
            out.check(c.fn(parse_u32(args->slot, "SLOT")), c.function);
        });
    }

    auto *test = led->add_subcommand("test", "the LED test mode over slot 0 of the test LEDs");
    test->require_subcommand(1, 0);
    test->add_subcommand("enter", "LedTestModeEnter")->callback([&out] {
        out.check(LedTestModeEnter(), "LedTestModeEnter");
    });
    test->add_subcommand("exit", "LedTestModeExit")->callback([&out] {
        out.check(LedTestModeExit(), "LedTestModeExit");
    });
    command(*test, "group", "LedTestModeGroup: PATTERN on test group GROUP (0 the first)", a,
            {{"GROUP", &Args::group}, {"PATTERN", &Args::pattern}})
        ->callback([&out, args] {
            out.check(LedTestModeGroup(parse_u32(args->group, "GROUP"), parse_u32(args->pattern, "PATTERN")),
                      "LedTestModeGroup");
        });
}

}  // namespace tovanctl
