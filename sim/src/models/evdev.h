// An input-event device as the input core keeps it, shared by every process
// of the phone without a daemon: what the profile declares of it (name, keys,
// autorepeat), the keys down now, the repeat settings, and the grab of one
// open, all in files of the state directory.
//
// - The device's readers are the FIFOs of models/listeners.h. Their
//   directory is also the flock that orders deliveries, grabs and setting
//   changes across processes; a lock held by a killed process dies with it.
// - The keys down and the repeat settings are one small file,
//   ROOT/.sim/evdev/<device path>, replaced by rename: a reader of the state
//   sees the old or the new, never a torn one.
// - A grab is the symlink .grab in the listener directory, naming the
//   grabbing open's FIFO (made with symlink, so that only one open can win).
//   While its reader holds the FIFO, every delivery goes to it alone; a grab
//   whose reader closed it or died is taken for none, as the listener code
//   takes a FIFO nobody holds.
#pragma once

#include <linux/input.h>

#include <cstdint>
#include <string>
#include <vector>

#include "models/listeners.h"

namespace tovansim::detail {

// What the profile declares of an input device.
struct EvdevInfo {
    std::string name = "tovan-keypad";
    std::vector<uint16_t> keys;  // EV_KEY codes, ascending
    bool repeat = false;         // EV_REP: the device repeats held keys
    int rep[2] = {0, 0};         // REP_DELAY and REP_PERIOD it starts with (ms)

    bool has_key(unsigned code) const;
    // The words an attach line carries after the device path: KEYS REPEAT
    // NAME (KEYS comma-separated codes, REPEAT "DELAY,PERIOD", "-" for none).
    std::string words() const;
    // Reads them back; false when they are malformed.
    bool parse(const std::string &words);
};

// The device path and declaration of the keypad of the phone in `root`, as
// its .sim/devices names it; false when the phone has no keypad.
bool phone_keypad(const std::string &root, std::string &device, EvdevInfo &info);

// The code of a KEY_ or BTN_ name of <linux/input-event-codes.h> (exact
// case), or -1; and a name of a key code ("" when it has none).
int key_code(const std::string &name);
std::string key_name(unsigned code);

class EvdevDevice {
public:
    EvdevDevice(const std::string &root, const std::string &device, const EvdevInfo &info);

    // Delivers `count` records: the keys down follow the EV_KEY records of
    // declared keys; then the records go to the grabbing open alone while a
    // live grab holds the device, else to every open. Returns the readers
    // reached.
    int send(const input_event *events, size_t count) const;

    struct Settings {
        uint8_t keys[KEY_CNT / 8];  // bit per key code, the kernel's bitmap layout
        int32_t rep[2];
    };
    Settings settings() const;
    // Sets the repeat delay and period (a negative value leaves its setting).
    void set_repeat(const int32_t (&rep)[2]) const;

    // The grab of the open whose backing fd is `fd`: 0, or the kernel's errno
    // (EBUSY while another open holds a live grab; EINVAL for a release by an
    // open that does not hold it).
    int grab(int fd) const;
    int release(int fd) const;

private:
    class Lock;
    std::string fifo_of(int fd) const;  // the FIFO's name in the listener directory
    std::string grabber() const;        // the live grab's FIFO, or ""
    Settings load() const;
    void store(const Settings &s) const;

    Listeners listeners_;
    EvdevInfo info_;
    std::string state_;  // the settings file
};

}  // namespace tovansim::detail
