// The USB device model of the host port (see tovansim/usb.h).
#include "tovansim/usb.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "files.h"
#include "state.h"
#include "trace/trace.h"
#include "tovansim/controls.h"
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

// Plugs into or unplugs from the phone laid out at `root`; a kernel sends
// each level's uevent once the level's sysfs directory is there, and the
// removes children first.
std::vector<std::string> change(const std::string &root, UsbDevice device, bool plug)
{
    std::vector<std::string> sent;
    auto all = levels(device);
    if (plug) {
        detail::Internal in;
        for (auto &l : all) {
            detail::make_dirs(root + "/sys" + l.devpath);
            if (l.devpath == kInterface)
                detail::write_file(root + "/sys" + l.devpath + "/bInterfaceClass",
                                   device == UsbDevice::Stick ? "08\n" : "03\n", 0444);
            sent.push_back(message("add", l));
        }
    } else {
        for (auto it = all.rbegin(); it != all.rend(); ++it) sent.push_back(message("remove", *it));
        detail::Internal in;
        detail::remove_tree(root + "/sys" + kPort);
    }
    return sent;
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
    auto sent = change(phone.root(), device, true);
    for (auto &m : sent) send_uevent(m);
    return sent;
}

std::vector<std::string> usb_unplug(Phone &phone, UsbDevice device)
{
    auto sent = change(phone.root(), device, false);
    for (auto &m : sent) send_uevent(m);
    return sent;
}

ControlResult Controls::usb(bool plug, UsbDevice device) const
{
    ControlResult r;
    {
        auto &s = detail::state();
        std::lock_guard lock(s.mu);
        if (root_.empty() || root_ != s.root) r.error = "the phone is not live in this program";
    }
    if (!r.error.empty()) return r;
    for (auto &m : change(root_, device, plug)) {
        int reached = send_uevent(m);
        r.readers = std::max(r.readers, reached);
        if (reached > 0) continue;
        auto &s = detail::state();
        std::lock_guard lock(s.mu);
        s.pending_uevents.push_back(m);
    }
    r.ok = true;
    return r;
}

}  // namespace tovansim

// For a program on the virtual phone (tovanctl usb plug): ACTION "plug" or
// "unplug", DEVICE "stick" or "keyboard". The uevents reach the sockets of
// every program of the phone. A program cannot plug and listen at once, so
// uevents that find no socket open in any of them wait for the next socket
// this program binds (a chain such as tovanctl usb plug stick wait).
// Returns the number of uevents, or -1 for an unknown word or no phone.
extern "C" __attribute__((visibility("default"))) int tovansim_usb(const char *action, const char *device)
{
    using namespace tovansim;
    bool plug = strcmp(action, "plug") == 0;
    if (!plug && strcmp(action, "unplug") != 0) return -1;
    UsbDevice which;
    if (strcmp(device, "stick") == 0) which = UsbDevice::Stick;
    else if (strcmp(device, "keyboard") == 0) which = UsbDevice::Keyboard;
    else return -1;
    if (trace::on()) [[unlikely]] trace::control(action, device);
    ControlResult r = Controls::current().usb(plug, which);
    if (!r) {
        if (trace::on()) [[unlikely]] trace::control_failed(action, device, r.error);
        return -1;
    }
    return static_cast<int>(usb_devpaths(which).size());
}
