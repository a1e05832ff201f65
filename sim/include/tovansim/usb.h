// A USB device on the phone's host port ("usb1/1-1"): plugging lays out the
// device's sysfs directories with their bInterfaceClass attributes and
// broadcasts the add uevents a kernel sends, in the kernel's order;
// unplugging broadcasts the removes (children first) and takes the
// directories away.
#pragma once

#include <string>
#include <vector>

namespace tovansim {

class Phone;

enum class UsbDevice {
    Stick,     // mass storage: interface class 08 and a disk, sda
    Keyboard,  // HID: interface class 03 and an input device
};

// The devpath of the device on the port.
inline constexpr char kUsbPortDevpath[] = "/devices/platform/soc/300000.usb/usb1/1-1";

// The devpaths of the device's uevents, in the order plug() sends them.
std::vector<std::string> usb_devpaths(UsbDevice device);
// Returns the uevent datagrams sent.
std::vector<std::string> usb_plug(Phone &phone, UsbDevice device);
std::vector<std::string> usb_unplug(Phone &phone, UsbDevice device);

}  // namespace tovansim
