// The USB device model of the host port (see tovansim/usb.h).
#include "tovansim/usb.h"

#include <string>

#include "tovansim/phone.h"
#include "tovansim/uevent.h"

namespace tovansim {

namespace {

const std::string kPort = kUsbPortDevpath;
const std::string kInterface = kPort + "/1-1:1.0";

struct Level {
    std::string devpath;
    const char *subsystem;
    const char *devtype;  // "" for none
};

std::vector<Level> levels(UsbDevice device)
{
    if (device == UsbDevice::Stick)
        return {{kPort, "usb", "usb_device"},
                {kInterface, "usb", "usb_interface"},
                {kInterface + "/host0", "scsi", "scsi_host"},
                {kInterface + "/host0/target0:0:0", "scsi", "scsi_target"},
                {kInterface + "/host0/target0:0:0/0:0:0:0", "scsi", "scsi_device"},
                {kInterface + "/host0/target0:0:0/0:0:0:0/block/sda", "block", "disk"}};
    return {{kPort, "usb", "usb_device"},
            {kInterface, "usb", "usb_interface"},
            {kInterface + "/0003:1C4F:0002.0001", "hid", ""},
            {kInterface + "/0003:1C4F:0002.0001/input/input1", "input", ""}};
}

std::string message(const char *action, const Level &l)
{
    std::vector<std::string> extra;
    if (*l.devtype) extra.push_back(std::string("DEVTYPE=") + l.devtype);
    extra.push_back("SEQNUM=1");
    return uevent(action, l.devpath, l.subsystem, extra);
}

}  // namespace

std::vector<std::string> usb_devpaths(UsbDevice device)
{
    std::vector<std::string> paths;
    for (auto &l : levels(device)) paths.push_back(l.devpath);
    return paths;
}

std::vector<std::string> usb_plug(Phone &phone, UsbDevice device)
{
    std::vector<std::string> sent;
    for (auto &l : levels(device)) {
        phone.dir("/sys" + l.devpath);
        if (l.devpath == kInterface)
            phone.file("/sys" + l.devpath + "/bInterfaceClass", device == UsbDevice::Stick ? "08\n" : "03\n");
        sent.push_back(message("add", l));
        send_uevent(sent.back());
    }
    return sent;
}

std::vector<std::string> usb_unplug(Phone &phone, UsbDevice device)
{
    std::vector<std::string> sent;
    auto all = levels(device);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        sent.push_back(message("remove", *it));
        send_uevent(sent.back());
    }
    phone.remove("/sys" + kPort);
    return sent;
}

}  // namespace tovansim
