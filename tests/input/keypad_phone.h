// A virtual phone with the keypad model, for the keypad suites: records as
// bytes, and the library's log lines of drvKEYPAD.cpp.
#pragma once

#include <linux/input.h>

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "phone_test.h"
#include "tovan/keypad.h"
#include "tovansim/keypad.h"

namespace keypadtest {

using tovansim::kKeypadDebounce;
using tovansim::kKeypadDevice;
inline constexpr size_t kRecord = sizeof(input_event);

inline std::string keypad_line(std::string_view function, std::string_view message)
{
    return tovansim::lib_line(function, "drvKEYPAD.cpp", message);
}

inline input_event event(uint16_t type, uint16_t code, int32_t value, long seconds = 0, long micros = 0)
{
    input_event ev = tovansim::key_event(type, code, value);
    ev.input_event_sec = seconds;
    ev.input_event_usec = micros;
    return ev;
}

inline std::string bytes(const std::vector<input_event> &events)
{
    return std::string(reinterpret_cast<const char *>(events.data()), events.size() * kRecord);
}

// What two records compare by: their bytes.
inline std::vector<std::string> each(const std::vector<input_event> &events)
{
    std::vector<std::string> out;
    for (const input_event &ev : events) out.push_back(bytes({ev}));
    return out;
}

inline const std::string kSyn(kRecord, '\0');

class KeypadPhone : public PhoneTest {
protected:
    KeypadPhone() { tovansim::give_keypad(phone, 30); }
};

}  // namespace keypadtest
