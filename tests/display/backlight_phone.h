// A virtual phone with screens, backlights and contrast, for the backlight
// and LCD suites: the attributes, a store curve whose every entry has text
// of its own (so a write tells which entry was read), and the writes to them
// in the order they happened across attributes.
#pragma once

#include <fcntl.h>

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "phone_test.h"
#include "tovan/backlight.h"
#include "tovan/capability.h"
#include "tovan/lcd.h"

namespace displaytest {

inline std::string bl_path(unsigned bl, const std::string &attribute)
{
    return "/sys/class/backlight/dvf9a-bl." + std::to_string(bl) + "/" + attribute;
}
inline std::string fb_path(unsigned fb, const std::string &attribute)
{
    return "/sys/class/graphics/fb" + std::to_string(fb) + "/device/" + attribute;
}
inline const std::string kContrast = "/sys/class/graphics/fb0/device/contrast";

// The store's text of each entry: backlight 0 level l is 100 + l, backlight
// 1 level l is 200 + l, c chevrons are 300 + c.
inline std::string level_text(unsigned bl, unsigned level) { return std::to_string((bl + 1) * 100 + level); }
inline std::string chevron_text(int chevrons) { return std::to_string(300 + chevrons); }

inline std::string bl_line(std::string_view function, std::string_view message)
{
    return tovansim::lib_line(function, "drvBacklight.cpp", message);
}
inline std::string lcd_line(std::string_view function, std::string_view message)
{
    return tovansim::lib_line(function, "drvLCD.cpp", message);
}

class DisplayPhone : public PhoneTest {
protected:
    DisplayPhone() { quiet_load(); }

    void give_screen(unsigned fb) { phone.file("/dev/fb" + std::to_string(fb), ""); }
    void give_backlight(unsigned bl)
    {
        for (const char *attribute : {"brightness", "bl_power", "disabled_brightness"})
            phone.file(bl_path(bl, attribute), "");
        for (unsigned level = 0; level < 8; ++level) phone.store(245 + 16 * bl + level, level_text(bl, level));
    }
    void give_contrast()
    {
        phone.file(kContrast, "");
        for (int c = 1; c <= 15; ++c) phone.store(212 + c, chevron_text(c));
    }
    // A screen with its owner attribute and, optionally, a driver priority.
    void give_fb_device(unsigned fb, bool priority = true)
    {
        phone.file(fb_path(fb, "fbowner"), "");
        if (priority) {
            phone.file(fb_path(fb, "priority"), "");
            phone.file(fb_path(fb, "policy"), "");
        }
    }

    // Every write to a display attribute, "path=text", in the order of the
    // opens that made them; an open whose write never landed shows "path=".
    std::vector<std::string> display_writes() const
    {
        std::map<std::string, size_t> taken;
        std::vector<std::string> out;
        for (auto &o : phone.opens()) {
            if ((o.flags & O_ACCMODE) != O_WRONLY || !is_display(o.path)) continue;
            auto writes = phone.writes(o.path);
            size_t &n = taken[o.path];
            out.push_back(o.path + "=" + (n < writes.size() ? writes[n++] : ""));
        }
        return out;
    }
    bool nothing_written() const { return display_writes().empty(); }

private:
    static bool is_display(const std::string &path)
    {
        return path.starts_with("/sys/class/backlight/") || path.starts_with("/sys/class/graphics/");
    }
};

}  // namespace displaytest
