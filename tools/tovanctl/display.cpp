#include "call.h"
#include "tovan/backlight.h"
#include "tovan/lcd.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

// A library getter whose result is the value itself (-1 on failure).
void add_value_getter(CLI::App &parent, Output &out, const char *function, int (*fn)(), const char *name)
{
    add_command(parent, out, command_name(function), std::string(function) + "() -> " + name, {},
                [&out, function, fn, name](const Words &) -> Call {
                    return [&out, function, fn, name] {
                        int value = fn();
                        if (value < 0 && !out.check(value, function)) return;
                        out.data[name] = value;
                        out.line(std::string(name) + " " + std::to_string(value));
                    };
                })
        ->alias(function);
}

}  // namespace

void add_backlight(CLI::App &app, Output &out)
{
    auto *bl = app.add_subcommand("backlight", "the screens' backlights: levels 0-7, on/off, raw brightness");
    bl->require_subcommand(1, 0);  // several, in order
    bl->footer(std::string("bl_index is 0 or 1; bk_lt 1 switches the backlight on, 0 off. ") + kNumberRule);
    add_call(*bl, out, TOVANCTL_FN(Cap_Backlight), "capable");
    add_call(*bl, out, TOVANCTL_FN(GpioSetLcdBacklight_n), "bl_index", "state");
    add_command(*bl, out, "get-lcd-backlight-n", "GpioGetLcdBacklight_n(bl_index) -> level", {"bl_index"},
                [&out](const Words &words) -> Call {
                    uint32_t index = static_cast<uint32_t>(parse_number(words.at(0), 0, UINT32_MAX, "bl_index"));
                    return [&out, index] {
                        int level = GpioGetLcdBacklight_n(index);
                        if (level < 0 && !out.check(level, "GpioGetLcdBacklight_n")) return;
                        out.data["level"] = level;
                        out.line("level " + std::to_string(level));
                    };
                })
        ->alias("GpioGetLcdBacklight_n");
    add_call(*bl, out, TOVANCTL_FN(BacklightOnOff_n), "bl_index", "bk_lt");
    add_call(*bl, out, TOVANCTL_FN(Backlight_Init));
    add_call(*bl, out, TOVANCTL_FN(Backlight_SetRawBrightness_n), "bl_index", "brightness");
    add_call(*bl, out, TOVANCTL_FN(Backlight_GetRawBrightness_n), "bl_index", "brightness");
}

void add_lcd(CLI::App &app, Output &out)
{
    auto *lcd = app.add_subcommand("lcd", "screen start-up and contrast");
    lcd->require_subcommand(1, 0);  // several, in order
    lcd->footer(std::string("Contrast is set in chevrons 1-15 or raw. ") + kNumberRule);
    add_call(*lcd, out, TOVANCTL_FN(Cap_Contrast), "capable");
    add_call(*lcd, out, TOVANCTL_FN(LCDPreInit), "priority");
    add_call(*lcd, out, TOVANCTL_FN(LcdInit));
    add_call(*lcd, out, TOVANCTL_FN(LcdContrastSet), "chevrons");
    add_call(*lcd, out, TOVANCTL_FN(LcdRawContrastSet), "contrast");
    add_value_getter(*lcd, out, TOVANCTL_FN(LcdContrastGet), "chevrons");
}

}  // namespace tovanctl
