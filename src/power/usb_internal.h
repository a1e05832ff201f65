// The uevent walk of drvUSB, for the uevent fuzz target; none of it is
// exported.
#pragma once

#include <cstddef>

#include "tovan/usb.h"

// The outcome of one uevent message.
enum UsbMessage { kFatal = -1, kNotRelevant = 0, kRelevant = 1 };

extern "C" {
// Walks one uevent message of `length` bytes, which must be followed by a
// NUL at message[length]; fills `event` and the 256-byte `devpath` buffer.
int get_usb_devpath(const char *message, size_t length, UsbEvent *event, char *devpath);
}
