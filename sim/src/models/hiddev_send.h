// Input reports of the HID device of a phone on disk, for the model and the
// controls.
#pragma once

#include <linux/hiddev.h>

#include <string>
#include <vector>

namespace tovansim::detail {

// One input report of `events` (usage code, value) to every open of the HID
// device at `device` in every process of the phone at `root`, and the
// usages' values kept; `readers` the opens reached. "" or why it was not
// sent (nothing is then).
std::string hid_send(const std::string &root, const std::string &device, const std::vector<hiddev_event> &events,
                     int &readers);

}  // namespace tovansim::detail
