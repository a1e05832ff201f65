#include <cstdio>
#include <string>

#include "call.h"
#include "tovan/usb.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

// An unlisted type becomes "other"; the caller prints the number beside the name, so the type can
// still be told.
const char *event_name(int type)
{
    switch (type) {
    case USB_EVENT_ADD: return "add";
    case USB_EVENT_REMOVE: return "remove";
    case USB_EVENT_OVERCURRENT: return "over-current";
    default: return "other";
    }
}

// Plugging is the virtual phone's own: its library serves tovansim_usb, a
// real phone has none and a hand has to do it.
void plug(Output &out, const char *action, const std::string &device)
{
    using Hook = int (*)(const char *, const char *);
    auto hook = reinterpret_cast<Hook>(sim_control(out, "tovansim_usb", std::string("usb ") + action));
    if (hook == nullptr) return;
    int events = hook(action, device.c_str());
    if (events < 0) {
        out.failed = true;
        out.data["error"] = std::string(action) + " failed";
        if (!out.json) fprintf(stderr, "tovanctl: usb %s %s failed\n", action, device.c_str());
        return;
    }
    out.value("uevents", static_cast<uint64_t>(events));
}

}  // namespace

void add_usb(CLI::App &app, Output &out)
{
    auto *usb = app.add_subcommand("usb", "the USB host port: supply, current limit, events; plugging on the virtual phone");
    usb->require_subcommand(1, 0);  // several, in order: a wait sees what a plug before it sent
    usb->footer("level is 0 (low), 1 (high) or 2 (medium, boards with two limit GPIOs). "
                "DEVICE is stick (mass storage) or keyboard.");
    add_command(*usb, out, "set-max-src-power", "Usb_Port1_SetMaxSrcPower(level)", {"level"},
                [&out](const Words &words) -> Call {
                    const std::string &level = words.at(0);
                    if (level.size() != 1) throw UsageError("level: '" + level + "' is not one character");
                    char c = level[0];
                    return [&out, c] { out.check(LIBTOVAN(Usb_Port1_SetMaxSrcPower)(c), "Usb_Port1_SetMaxSrcPower"); };
                })
        ->alias("Usb_Port1_SetMaxSrcPower")
        ->alias("limit");
    add_call(*usb, out, TOVANCTL_FN(Usb_Port1_On));
    add_call(*usb, out, TOVANCTL_FN(Usb_Port1_Off));
    add_call(*usb, out, TOVANCTL_FN(Usb_HadPowerFault), "fault");
    add_command(*usb, out, "wait-for-usb-event", "Usb_WaitForUsbEvent() -> type, event, devpath (blocks)", {},
                [&out](const Words &) -> Call {
                    return [&out] {
                        UsbEvent event{};
                        if (!out.check(LIBTOVAN(Usb_WaitForUsbEvent)(&event), "Usb_WaitForUsbEvent")) return;
                        std::string devpath = event.devpath ? event.devpath : "";
                        nlohmann::ordered_json e = {{"type", event.type},
                                                    {"event", event_name(event.type)},
                                                    {"devpath", event.devpath ? nlohmann::ordered_json(devpath) : nullptr}};
                        out.data["events"].push_back(e);
                        out.line("event " + std::to_string(event.type) + " " + event_name(event.type) +
                                 (event.devpath ? " " + devpath : ""));
                    };
                })
        ->alias("Usb_WaitForUsbEvent")
        ->alias("wait");
    add_event_control(*usb, out, "over-current", "the port's supply reports an over-current", "/dev/usb_overload", {},
                      [](const Words &) { return std::string("\x01"); });
    for (const char *action : {"plug", "unplug"})
        add_command(*usb, out, action, std::string(action) + " a DEVICE on the virtual phone's port", {"DEVICE"},
                    [&out, action](const Words &words) -> Call {
                        const std::string &device = words.at(0);
                        if (device != "stick" && device != "keyboard")
                            throw UsageError("DEVICE: '" + device + "' is neither stick nor keyboard");
                        return [&out, action, device] { plug(out, action, device); };
                    });
}

}  // namespace tovanctl
