// What drvUSB shares with its neighbours inside the library (and with the
// uevent fuzz target); none of it is exported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tovan/usb.h"

// The outcome of one uevent message.
enum UsbMessage { kFatal = -1, kNotRelevant = 0, kRelevant = 1 };

extern "C" {
// The cached "usbpower" device-tree flag; `capable` must be valid.
int get_usbpower_flag(uint32_t *capable);
// The number of current-limit GPIOs (0 without the property), or -1.
int get_usb_num_limit_gpio();
// Walks one uevent message of `length` bytes, which must be followed by a
// NUL at message[length]; fills `event` and the 256-byte `devpath` buffer.
int get_usb_devpath(const char *message, size_t length, UsbEvent *event, char *devpath);
}
