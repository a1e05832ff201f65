// The LED panel of a virtual phone. Each LED the phone has is an LED-class
// device whose attribute /sys/class/leds/NAME/brightness keeps the last
// pattern written to it (each write replaces the value, as sysfs does); a
// LED the model lacks has no attribute at all. The attribute's mode decides
// which opens it allows, as sysfs enforces it even for root.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovansim/phone.h"

namespace tovansim {

inline constexpr unsigned kLedCount = 70;

// The phone's LED devices by LED number, named as its kernel names them: views
// of the library's LED table (src/uapi/tovan_led_uapi.h), not a copy of it.
extern const std::array<std::string_view, kLedCount> kLedNames;

std::optional<unsigned> led_number(std::string_view name);
// "/sys/class/leds/NAME/brightness"
std::string led_path(unsigned led);

// Which opens a LED's attribute allows.
enum class LedAccess { ReadWrite, ReadOnly, WriteOnly };

// Gives the phone the LED, showing `pattern` the way the kernel reports it
// ("N\n"). Giving a LED again sets its access and pattern anew.
void give_led(Phone &phone, unsigned led, LedAccess access = LedAccess::ReadWrite,
              unsigned pattern = 0);
void give_all_leds(Phone &phone, LedAccess access = LedAccess::ReadWrite, unsigned pattern = 0);
// Takes the LED's device away: the model lacks it.
void withhold_led(Phone &phone, unsigned led);

struct LedState {
    unsigned number = 0;
    std::string_view name;
    bool present = false;
    bool readable = false;  // the attribute allows opens for reading
    bool writable = false;  // ... and for writing
    std::string text;       // the attribute's value as stored
    std::optional<unsigned> pattern;  // the number the text holds, if it is one
};

LedState led_state(const Phone &phone, unsigned led);
// The pattern a LED shows: nullopt when the phone lacks it or its value is
// not a number.
std::optional<unsigned> led_pattern(const Phone &phone, unsigned led);
std::array<std::optional<unsigned>, kLedCount> led_patterns(const Phone &phone);
// Every value written to the LED's attribute, in order.
std::vector<std::string> led_writes(const Phone &phone, unsigned led);

// The panel as text: a count, then one line per LED the phone has (and one
// per missing LED with `with_absent`), e.g. "  18 LED_SPEAKER         pattern 3".
std::string led_panel(const Phone &phone, bool with_absent = false);

// The same for a phone laid out on disk, e.g. a tovan-sim state directory.
std::vector<LedState> led_states(const std::string &root);
std::string led_panel(const std::string &root, bool with_absent = false);

// Lays out one LED line of a profile (see profile.h) in the sandbox `root`:
//   leds all|none                               every LED present and off, or none
//   led NAME absent|readonly|writeonly|PATTERN  one LED (PATTERN 0-7 keeps its access)
// Returns "" or what is wrong with the line.
std::string lay_out_led_line(const std::string &line, const std::string &root);

// What each pattern looks like on the phone, which is the LED driver's
// business: lit for on_ms, then dark for off_ms (0: steady), repeating.
struct LedLook {
    std::string name;
    unsigned on_ms = 0, off_ms = 0;
};
using LedLooks = std::array<LedLook, 8>;
extern const LedLooks kLedLooks;
// The colour a LED lights in, as "#rrggbb": the line keys' G LEDs green and
// their plain ones red, as the pairs are on the phone.
std::string led_colour(std::string_view name);
// The same for the phone in `root`, with its profile's lines applied:
//   led-look PATTERN ON_MS OFF_MS NAME...   what pattern 1-7 looks like
//   led-colour LED #rrggbb                  the colour one LED lights in
LedLooks led_looks(const std::string &root);
std::string led_colour(const std::string &root, std::string_view name);

}  // namespace tovansim
