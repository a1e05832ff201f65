// A scenario's control lines, delivered in a process the phone is live in:
// through the entry points tovanctl uses, so that each is a record of the
// trace as any other control.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include <configdata.h>

#include "run.h"

extern "C" {
// deliver() reads the results of these calls alike: a negative one is a failure, described in
// error where the call takes that buffer. For keys and HID usages 0 has a meaning of its own, that
// nobody read the input.
int tovansim_key(unsigned code, int value, int tap, char *error, size_t size);
int tovansim_hid(const unsigned *codes, const int *values, size_t count, char *error, size_t size);
int tovansim_bytes(const char *device, const char *bytes, size_t count, char *error, size_t size);
int tovansim_switch(const char *which, unsigned value, char *error, size_t size);
int tovansim_usb(const char *action, const char *device);
}

namespace tovansim::scenario {

// Returns "" when the control was delivered, else a text. A text that starts with kNobodyReads
// makes Runner::run try the same line again; other texts fail the step there.
std::string deliver(const std::string &line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    char error[256] = "";
    int rc = -1;
    if (verb == "key" || verb == "tap") {
        unsigned code = 0;
        // A tap line carries no value, so 1 goes along with the tap flag. In a key line the second
        // number replaces it: "key 28 0" releases key 28.
        int value = 1;
        words >> code;
        if (verb == "key") words >> value;
        rc = tovansim_key(code, value, verb == "tap", error, sizeof error);
        if (rc == 0) return std::string(kNobodyReads) + "the keypad";
    } else if (verb == "switch") {
        std::string which;
        unsigned value = 0;
        words >> which >> value;
        rc = tovansim_switch(which.c_str(), value, error, sizeof error);
    } else if (verb == "bytes") {
        // Each word after the device is one byte in hexadecimal, so "01" becomes a single byte of
        // value 1. The size is passed on since a byte may be 0.
        std::string device, hex, bytes;
        words >> device;
        while (words >> hex) bytes += static_cast<char>(std::stoul(hex, nullptr, 16));
        rc = tovansim_bytes(device.c_str(), bytes.data(), bytes.size(), error, sizeof error);
    } else if (verb == "hid") {
        std::vector<unsigned> codes;
        std::vector<int> values;
        for (std::string usage; words >> usage;) {
            // Each usage is CODE=VALUE in decimal. The two vectors grow in step, so one count
            // serves both.
            size_t eq = usage.find('=');
            codes.push_back(static_cast<unsigned>(std::stoul(usage.substr(0, eq))));
            values.push_back(std::stoi(usage.substr(eq + 1)));
        }
        rc = tovansim_hid(codes.data(), values.data(), codes.size(), error, sizeof error);
        if (rc == 0) return std::string(kNobodyReads) + "the HID device";
    } else if (verb == "usb") {
        std::string action, device;
        words >> action >> device;
        // The kernel drops uevents that no socket gets.
        const char *state = getenv("TOVANSIM_STATE");
        // Without a state directory there is no list of listeners to look in, so the event counts
        // as heard.
        bool heard = state == nullptr;
        // With an error code the iterator does not throw: a missing directory is an empty loop,
        // and heard stays false.
        std::error_code none;
        // A listener is an entry of this directory whose name does not start with a dot.
        for (const auto &socket :
             std::filesystem::directory_iterator(std::string(state ? state : "") + "/.sim/listeners/netlink/uevent", none))
            heard |= socket.path().filename().string()[0] != '.';
        if (!heard) return std::string(kNobodyReads) + "the USB port's uevents";
        if (tovansim_usb(action.c_str(), device.c_str()) >= 0) return "";
        return "the phone could not " + action + " the USB " + device + " (a phone without a USB host port?)";
    } else if (verb == "store-set" || verb == "store-get") {
        int entry = -1;
        words >> entry;
        std::string value;
        // The value is the rest of the line, so spaces inside it survive; with nothing after the
        // number it stays empty.
        std::getline(words >> std::ws, value);
        if (verb == "store-set") {
            // The store answers 0 or a negative errno, hence the sign change for strerror.
            int stored = ConfigData_WriteCommit(entry, value.c_str());
            return stored == 0 ? "" : "the store refused entry " + std::to_string(entry) + ": " + strerror(-stored);
        }
        char text[256];
        int length = ConfigData_Read(entry, text, sizeof text);
        if (length < 0) return "entry " + std::to_string(entry) + " unreadable: " + strerror(-length);
        // The leading = tells a value from an error text, and an empty entry ("=") from the "" of
        // a delivered control.
        return "=" + std::string(text, static_cast<size_t>(length));
    } else {
        return "unknown control '" + line + "'";
    }
    return rc >= 0 ? "" : error;
}

}  // namespace tovansim::scenario
