// A virtual phone with screens, backlights and contrast, for the backlight
// and LCD suites: the attributes, a store curve whose every entry has text
// of its own (so a write tells which entry was read), and the writes to them
// in the order they happened across attributes.
#pragma once

#include <fcntl.h>
#include <pthread.h>

#include <cerrno>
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

    // A fault of the calls no path names still armed: the call under test
    // did not ask for the cancellation state or the mutex.
    static bool faults_still_armed()
    {
        int old;
        int cancel_rc = pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        int lock_rc = pthread_mutex_lock(&mutex);
        if (lock_rc == 0) pthread_mutex_unlock(&mutex);
        return cancel_rc == EINVAL && lock_rc == EDEADLK;
    }
    void arm_guard_faults()
    {
        phone.fail_call(tovansim::Call::SetCancelState, EINVAL);
        phone.fail_call(tovansim::Call::MutexLock, EDEADLK);
    }

private:
    static bool is_display(const std::string &path)
    {
        return path.starts_with("/sys/class/backlight/") || path.starts_with("/sys/class/graphics/");
    }
};

// The guard's failures, each logged once under the guarded function's name.
struct GuardFault {
    void (*arm)(tovansim::Phone &);
    const char *message;
};
inline const GuardFault kGuardFaults[] = {
    {[](tovansim::Phone &p) { p.fail_call(tovansim::Call::MutexLock, EINVAL); },
     "Call to pthread_mutex_lock failed, rc=22\n"},
    {[](tovansim::Phone &p) { p.fail_call(tovansim::Call::SetCancelState, EINVAL); },
     "Call to pthread_setcancelstate failed, rc=22\n"},
    // Restoring: the call after the one that disabled cancellation.
    {[](tovansim::Phone &p) { p.fail_call(tovansim::Call::SetCancelState, EAGAIN, 1, 1); },
     "Call to pthread_setcancelstate failed, rc=11\n"},
    {[](tovansim::Phone &p) { p.fail_call(tovansim::Call::MutexUnlock, EPERM); },
     "Call to pthread_mutex_unlock failed, rc=1\n"},
};

}  // namespace displaytest
