// The USB controllers' roles, a peripheral controller's connection, and the
// number of current-limit GPIOs of the host port. These belong to drvUSB, so
// their lines name drvUSB.cpp; the port power and events live in that file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "power/usb_internal.h"
#include "tovan/power.h"

// A line of drvUSB, from this file.
#define USB_SITE __func__, ::tovan::where("drvUSB.cpp", __LINE__)
#define USB_LOG(fmt, ...) ::tovan::log_line(USB_SITE, fmt __VA_OPT__(, ) __VA_ARGS__)

extern "C" int get_usbpower_flag(uint32_t *capable);  // drvUSB.cpp

namespace {

int usb1_cache = -1;
int usb2_cache = -1;

#define USB1_DR_MODE "/sys/firmware/devicetree/base/usb@00300000/dr_mode"
#define USB2_MODE "/sys/firmware/devicetree/base/usb@00400000/mode"
constexpr const char *kConnection[] = {
    "/sys/kernel/debug/300000.usb/connection",
    "/sys/devices/platform/400000.usb/musb-fdrc/connection",
};

// A controller's enabled state, asked again while the answer is negative.
int enabled(int &cache, const char *node)
{
    if (cache < 0) cache = enabled_in_device_tree(node);
    return cache;
}

// Controller 1's role code from its "dr_mode" string, or -1 (logged).
int get_usb1_mode()
{
    char word[32] = {};
    int rc = read_formatted(USB1_DR_MODE, "%31s", word);
    if (rc != 1) {
        USB_LOG("Failed to read %s, rc=%d, errno=%d\n", USB1_DR_MODE, rc, errno);
        return -1;
    }
    // Role code = index + 1.
    static constexpr const char *kRoles[] = {"host", "peripheral", "otg"};
    for (int i = 0; i < 3; ++i)
        if (strcmp(word, kRoles[i]) == 0) return i + 1;
    USB_LOG("Read unexpected mode \"%s\"\n", word);
    return -1;
}

// Controller 2's role code from its big-endian "mode" cell, or -1 (logged).
int get_usb2_mode()
{
    int fd = open(USB2_MODE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        USB_LOG("Failed to open %s, errno=%d\n", USB2_MODE, errno);
        return -1;
    }
    uint8_t cell[4];
    ssize_t n = read(fd, cell, sizeof cell);
    int error = errno;
    close(fd);
    if (n != sizeof cell) {
        USB_LOG("Failed to read %s, mode_len=%d, errno=%d\n", USB2_MODE, static_cast<int>(n), error);
        return -1;
    }
    uint32_t mode = uint32_t{cell[0]} << 24 | uint32_t{cell[1]} << 16 | uint32_t{cell[2]} << 8 | cell[3];
    if (mode - 1 < 3) return static_cast<int>(mode);
    USB_LOG("Read unexpected mode %d\n", static_cast<int>(mode));
    return -1;
}

}  // namespace


TOVAN_EXPORT int Cap_USB(uint32_t *caps)
{
    if (!tovan::check::not_null(USB_SITE, caps, "caps")) return -1;
    // Bits found before a failure stay in the mask.
    *caps = 0;
    int on = enabled(usb1_cache, "300000.usb");
    if (on < 0) return -1;
    if (on > 0) {
        int mode = get_usb1_mode();
        if (mode < 0) return -1;
        *caps |= static_cast<uint32_t>(mode);
    }
    on = enabled(usb2_cache, "400000.usb");
    if (on < 0) return -1;
    if (on > 0) {
        int mode = get_usb2_mode();
        if (mode < 0) return -1;
        *caps |= static_cast<uint32_t>(mode) << 2;
    }
    uint32_t power;
    if (get_usbpower_flag(&power) < 0) return -1;
    if (power != 0) *caps |= 16;
    return 0;
}

TOVAN_EXPORT int Usb_Port_Get_Peripheral_Status(uint32_t index, uint32_t *status)
{
    if (index > 1) {
        USB_LOG("index (%u) is invalid (not 0 or 1)\n", index);
        return -1;
    }
    if (!tovan::check::not_null(USB_SITE, status, "status")) return -1;
    uint32_t connected;
    int rc = read_formatted(kConnection[index], "%u", &connected);
    if (rc != 1) {
        USB_LOG("Failed to read %s, rc=%d, errno=%d\n", kConnection[index], rc, errno);
        return -1;
    }
    *status = connected != 0;
    return 0;
}

TOVAN_EXPORT int Cap_numUSBLimitGPIO(uint32_t *num_gpios)
{
    if (!tovan::check::not_null(USB_SITE, num_gpios, "num_gpios")) return -1;
    int count = get_usb_num_limit_gpio();
    if (count < 0) return -1;
    *num_gpios = static_cast<uint32_t>(count);
    return 0;
}
