// tovanctl: the command-line tool over the library's public functions.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "library.h"

namespace tovanctl {

// A library call with its arguments taken and checked, waiting to run.
using Call = std::function<void()>;

// What a command leaves behind: the text or JSON it prints, and whether the
// library reported a failure (its own log line is on standard output already,
// or in the JSON).
struct Output {
    bool json = false;
    bool failed = false;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    std::string text;
    // The calls of the command line, in its order; they run only once all of
    // it has parsed, so that bad usage anywhere in a chain changes nothing.
    std::vector<Call> calls;
    // A command that needs no library runs alone, and its result is the exit status.
    std::function<int()> standalone;

    // Records a library call's result; false when it failed.
    bool check(int result, const char *function);
    void line(const std::string &text_line) { text += text_line + "\n"; }
    // A named result: "name value" as text, a member in JSON.
    void value(const std::string &name, uint64_t v)
    {
        data[name] = v;
        line(name + " " + std::to_string(v));
    }
};

// Bad usage that CLI11 itself does not see, e.g. an unknown LED name: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What parse_number takes, for the help.
inline constexpr const char *kNumberRule =
    "Numbers are decimal, without a leading zero, sign or space, or 0x hexadecimal.";
// The exit statuses, for the help.
inline constexpr const char *kStatusRule =
    "Exit status: 0 done; 1 a library call failed, or there is no phone or library to run it on; "
    "2 bad usage, and then nothing ran.";
// The tool's commands and options, on app, filling out as they parse.
void add_commands(CLI::App &app, Output &out);
// Parses a command line with app: -1 when it parsed, else the exit status
// (help printed, or bad usage told).
int parse_command_line(CLI::App &app, int argc, char **argv);
// A number as kNumberRule says, that fits [lo, hi].
uint64_t parse_number(const std::string &text, uint64_t lo, uint64_t hi, const std::string &what);

// A control of the virtual phone (tovansim_* of its preload, see
// tovansim/controls.h) for `command`; null, with the failure recorded, when
// this is not the virtual phone: on a real phone a hand has to do it.
void *sim_control(Output &out, const char *symbol, const std::string &command);
// A control's result: "readers N" when it was delivered, else its reason.
void control_done(Output &out, int readers, const char *error, const std::string &command);

using Words = std::vector<std::string>;
// A subcommand of parent whose PARAMS are required positional words. As soon
// as its own words are parsed, make checks them and returns the call, which
// is queued on out. So each use of the subcommand in a chain keeps its own
// words, and a repeat is allowed; with variables bound to shared options and
// callbacks run at the end, every command saw the last words given.
CLI::App *add_command(CLI::App &parent, Output &out, const std::string &name, const std::string &help,
                      const Words &params, std::function<Call(const Words &)> make);

// The virtual phone's control of a line or switch WHICH (hook, ehs,
// bm-request) to `value`.
void switch_control(Output &out, const char *which, unsigned value, const std::string &command);
// A subcommand of parent that sends event bytes to the byte-stream DEVICE of
// the virtual phone (kept there while no program has it open, as its driver
// keeps them): the bytes that `bytes` makes of the words of PARAMS.
void add_event_control(CLI::App &parent, Output &out, const std::string &name, const std::string &help,
                       const std::string &device, const Words &params,
                       std::function<std::string(const Words &)> bytes);

// A library call that blocks until its device delivers something, with the
// out-value it fills (fn ignores the pointer when it has none).
struct WaitCall {
    const char *function;
    std::function<int(uint32_t *)> fn;
    std::string what;   // "no WHAT within N s" after a time-out
    std::string value;  // the out-value's name, empty for none
};
// A subcommand of parent that runs the call on a thread of its own and gives
// up after its word `timeout` (seconds) with exit status 1.
void add_wait(CLI::App &parent, Output &out, const std::string &name, WaitCall wait_call);

void add_caps(CLI::App &app, Output &out);
void add_trace(CLI::App &app, Output &out);
void add_switch(CLI::App &app, Output &out);
void add_eth(CLI::App &app, Output &out);
void add_firewall(CLI::App &app, Output &out);
void add_net(CLI::App &app, Output &out);
void add_led(CLI::App &app, Output &out);
void add_fb(CLI::App &app, Output &out);
void add_backlight(CLI::App &app, Output &out);
void add_lcd(CLI::App &app, Output &out);
void add_keypad(CLI::App &app, Output &out);
void add_usbhid(CLI::App &app, Output &out);
void add_charger(CLI::App &app, Output &out);
void add_power(CLI::App &app, Output &out);
void add_usb(CLI::App &app, Output &out);
void add_media(CLI::App &app, Output &out);
void add_hook(CLI::App &app, Output &out);
void add_bm(CLI::App &app, Output &out);
void add_bmslave(CLI::App &app, Output &out);
void add_eeprom(CLI::App &app, Output &out);
void add_time(CLI::App &app, Output &out);
void add_logs(CLI::App &app, Output &out);
void add_ipv6(CLI::App &app, Output &out);
void add_fault(CLI::App &app, Output &out);

}  // namespace tovanctl
