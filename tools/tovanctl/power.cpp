#include <cstdint>
#include <string>

#include "call.h"
#include "tovan/power.h"
#include "tovanctl.h"

namespace tovanctl {

void add_power(CLI::App &app, Output &out)
{
    auto *power = app.add_subcommand("power", "USB controller roles and limits, power source, PoE class and budget");
    power->require_subcommand(1, 0);  // several, in order
    power->footer(std::string("caps: bits 0-1 role of controller 1, 2-3 of controller 2 (1 host, 2 peripheral, "
                              "3 otg), 16 USB host power control. Power type 76 ('L') is local, 80 ('P') PoE; "
                              "selection 0 is low, 1 high; budgets are in hundredths of a watt. ") +
                  kNumberRule);
    add_call(*power, out, TOVANCTL_FN(Cap_USB), "caps");
    add_call(*power, out, TOVANCTL_FN(Usb_Port_Get_Peripheral_Status), "index", "status");
    add_call(*power, out, TOVANCTL_FN(Cap_numUSBLimitGPIO), "num_gpios");
    add_value_getter(*power, out, TOVANCTL_FN(GpioPowerTypeDetect), "type");
    add_value_getter(*power, out, TOVANCTL_FN(GpioPoePowerClassDetect), "class");
    add_call(*power, out, TOVANCTL_FN(GpioPoePowerClassDetectRaw), "selection", "poe");
    add_value_getter(*power, out, TOVANCTL_FN(get_power_source), "budget");
    add_command(*power, out, "get-phone-power", "get_phone_power() -> four figures, last consumption first", {},
                [&out](const Words &) -> Call {
                    return [&out] {
                        uint32_t figures[4] = {};
                        if (!out.check(LIBTOVAN(get_phone_power)(figures), "get_phone_power")) return;
                        static const char *const kNames[] = {"consumption3", "consumption2", "consumption1",
                                                             "capacity"};
                        for (int i = 0; i < 4; ++i) out.value(kNames[i], figures[i]);
                    };
                })
        ->alias("get_phone_power");
    add_call(*power, out, TOVANCTL_FN(Power_PoeSelectionHasChanged), "changed");
    add_command(*power, out, "source", "the virtual phone's control: the phone is powered by SOURCE, poe or local",
                {"source"}, [&out](const Words &words) -> Call {
                    const std::string &source = words.at(0);
                    if (source != "poe" && source != "local")
                        throw UsageError("source: '" + source + "' is neither poe nor local");
                    unsigned poe = source == "poe";
                    return [&out, poe] { switch_control(out, "power-source", poe, "power source"); };
                });
    add_command(*power, out, "poe-class", "the virtual phone's control: the PoE class CLASS (0-8), in the class "
                "attribute the class selection names", {"class"}, [&out](const Words &words) -> Call {
                    auto poe_class = static_cast<unsigned>(parse_number(words.at(0), 0, 8, "class"));
                    return [&out, poe_class] { switch_control(out, "poe-class", poe_class, "power poe-class"); };
                });
    add_call(*power, out, TOVANCTL_FN(ConfigureUsbPower));
    add_call(*power, out, TOVANCTL_FN(GpioInit2));
}

}  // namespace tovanctl
