// A phone for the USB role and power suites: power-supply attributes, the
// stored PoE selection, and what reached the USB current limit.
#pragma once

#include <string>

#include "phone_test.h"

namespace powertest {

inline const std::string kPowerSupply = "/sys/class/power_supply/power/";
inline const std::string kLimit = "/sys/class/usb/power/limit";
inline const std::string kDeviceTree = "/sys/firmware/devicetree/base/";
constexpr int kStoredSelection = 113;
constexpr uint32_t kUntouched = 77;

inline std::string pwr_line(const char *function, const std::string &message)
{
    return tovansim::lib_line(function, "drvPwrStat.cpp", message);
}
inline std::string usb_line(const char *function, const std::string &message)
{
    return tovansim::lib_line(function, "drvUSB.cpp", message);
}

class PowerPhone : public PhoneTest {
protected:
    PowerPhone() { quiet_load(); }

    // A power-supply attribute as the driver shows it, with its newline.
    void power(const std::string &name, const std::string &value) { phone.file(kPowerSupply + name, value + "\n"); }
    std::string power_path(const std::string &name) const { return kPowerSupply + name; }

    // A PoE phone: the selection in effect, the stored one, and both classes.
    void poe(const std::string &effective, const std::string &stored, unsigned low = 1, unsigned high = 4)
    {
        power("power_source", "poe");
        power("power_poe_class_selection", effective);
        phone.store(kStoredSelection, stored);
        power("power_poe_class_low", std::to_string(low));
        power("power_poe_class_high", std::to_string(high));
    }
};

}  // namespace powertest
