// Scenarios: a file of steps that drives a virtual phone's inputs while a
// program runs on it, waits for and checks what it shows, and ends in a
// verdict for CI. The model (load -> steps -> run) is kept apart from the
// launcher so that anything that writes or runs scenarios can link it.
//
// The file is YAML:
//   name: dial one
//   version: 1
//   profile: desk-colour      (optional; tovan-sim --profile overrides it)
//   timeout: 30s              (optional, 60s when not given)
//   steps:
//     - wait-log: { match: "ready", timeout: 5s }
//     - tap: KEY_1
// A step is a map of one key; its argument a scalar or a map. Durations carry
// a unit: ms, s or min. Anything unknown or malformed is refused at load,
// naming the file and line, so a scenario never half-runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tovansim/hiddev.h"

namespace tovansim::scenario {

using Duration = std::chrono::milliseconds;

enum class Kind {
    // inputs
    Press, Release, Tap, Type, Hook, Ehs, Usb, Power, Charger, Overcurrent, Bm, Hid,
    // preconditions
    SetAttribute, SetStore, Fault,
    // waiting and checking
    Delay, WaitLog, ExpectLog, FailLog, WaitLed, ExpectLed, ExpectAttribute, ExpectCommand, ExpectStore,
    Screenshot,
};

// A rectangle of a screen: x, y, width, height.
struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct Step {
    Kind kind{};
    std::string name;  // the step's key, as written
    int line = 0;      // its line in the file, from 1

    // Inputs: the keys a press, release, tap or type gives, in order.
    std::vector<uint16_t> keys;
    // hook: off; usb: plug; power: PoE; bm: the request line raised.
    bool on = false;
    // ehs state, charger byte, bm fault byte, PoE class, store entry, screen.
    long number = -1;
    // usb: stick or keyboard; power: "source", "class" or both; bm: request, fault or slave.
    std::string what;
    std::vector<HidUsage> usages;

    // The regular expression of a log or command step; the attribute's phone
    // path; the fault line; the value set or expected.
    std::string match;
    std::string path;
    std::string value;
    std::optional<unsigned> pattern;  // an LED's pattern
    unsigned led = 0;
    Duration duration{0};            // delay
    std::optional<Duration> timeout;  // waits and checks

    // screenshot
    std::string save_to, compare_with;
    unsigned tolerance = 0;
    std::vector<Rect> masks;
};

struct Scenario {
    std::string file;  // as given
    std::string name;
    int version = 0;
    std::string profile;
    Duration timeout{60000};
    std::vector<Step> steps;
};

// The scenario of FILE, or an error "FILE:LINE: what is wrong".
struct Loaded {
    std::optional<Scenario> scenario;
    std::string error;
};
Loaded load(const std::string &file);
Loaded parse(const std::string &text, const std::string &file);

// "30s", "500ms", "2min"; nullopt for anything else.
std::optional<Duration> parse_duration(const std::string &text);
std::string format_duration(Duration d);

// Whether a step is a precondition: one at the head of the steps runs before
// the program starts (a fail-log there sees all of its output).
bool is_precondition(Kind kind);
// Whether a step is one of the phone's inputs.
bool is_input(Kind kind);

}  // namespace tovansim::scenario
