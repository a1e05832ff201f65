// A virtual phone with a LED panel and a library instance booted on it.
#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "phone_test.h"
#include "tovan/led.h"
#include "tovansim/leds.h"

namespace ledtest {

using tovansim::kLedCount;
using LedSet = std::set<unsigned>;
using Table = LedMgrRecord[TOVAN_LED_COUNT];

inline std::string led_line(std::string_view function, std::string_view message)
{
    return tovansim::lib_line(function, "drvLED.cpp", message);
}

// The LED groups by number, as callers know them.
inline const LedSet kLaGroup = {0, 1, 2, 3, 4, 5, 6, 7, 34, 35};
inline const LedSet kPartnerGroup = {10, 11, 12, 13, 14, 15, 16, 17, 69};
inline const LedSet kFirstTestGroup = {0, 1, 2, 3, 4, 5, 6, 7, 8, 34, 35};
inline const LedSet kSecondTestGroup = {9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                        24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 50, 51, 69};

class LedPhone : public PhoneTest {
protected:
    LedPhone() { quiet_load(); }
    Table &table() { return lib->var<Table>("g_ledType"); }

    // Writes that reached each LED since the records were last cleared.
    std::array<std::vector<std::string>, kLedCount> led_writes() const
    {
        std::array<std::vector<std::string>, kLedCount> writes;
        for (unsigned led = 0; led < kLedCount; ++led) writes[led] = tovansim::led_writes(phone, led);
        return writes;
    }
    bool nothing_written() const
    {
        for (auto &w : led_writes())
            if (!w.empty()) return false;
        return true;
    }
    // Exactly one write to each LED of `leds` and none elsewhere; what was written.
    void expect_one_write_each(const LedSet &leds) const
    {
        auto writes = led_writes();
        for (unsigned led = 0; led < kLedCount; ++led)
            EXPECT_EQ(writes[led].size(), leds.count(led) ? 1u : 0u) << "LED " << led;
    }
};

inline LedSet all_leds_but(const LedSet &missing)
{
    LedSet leds;
    for (unsigned led = 0; led < kLedCount; ++led)
        if (!missing.count(led)) leds.insert(led);
    return leds;
}

}  // namespace ledtest
