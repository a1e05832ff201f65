// The USB host port: port 1 of the first root hub ("usb1/1-1"). Its supply and current limit, and the
// waiting for plug, unplug and over-current events on a kernel uevent socket and the over-current
// device. Then the USB controllers' roles and a peripheral controller's connection.
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "core/probe.h"
#include "power/usb_internal.h"
#include "tovan/capability.h"
#include "tovan/power.h"
#include "tovan/usb.h"
#include "tovan_device_uapi.h"

namespace {

// Reports port events from two descriptors that stay open between calls, and switches the port's
// supply through sysfs files and a driver script. Usb_WaitForUsbEvent opens the netlink socket and
// the overload device on first use, then sleeps in select on both. A uevent goes through
// receive_usb_event to get_usb_devpath, which filters for the port and lets classify_add tell
// storage interfaces from others. A failure in the wait ends in close_usb_event, so the next call
// opens both afresh. The power calls and Usb_HadPowerFault close what they open before they
// return.
int usbpower_cache = -1;

constexpr char kLimitGpio[] = TOVAN_PROC_DEVICE_TREE "/usbpower/limit_gpio";
constexpr char kLimit[] = "/sys/class/usb/power/limit";
constexpr char kEnabled[] = "/sys/class/usb/power/enabled";
constexpr char kOverload[] = "/dev/usb_overload";
constexpr char kDrivers[] = "/usr/sbin/usb_drivers.sh";
constexpr char kWriteFailed[] = "failed to write usb device: %s error no. %d: %s\n";
constexpr char kOpenFailed[] = "failed to open usb device: %s error no. %d: %s\n";

constexpr size_t kDevpathSize = 256;
constexpr size_t kMessageSize = 2048;
// Matched as a substring of the uevent text, so whatever sits below the port matches too, such as
// the interface ".../usb1/1-1/1-1:1.0" and its disks.
constexpr char kPort[] = "usb1/1-1";

// The waiting function's descriptors, opened and closed together.
int g_netlink = -1;
int g_overcur = -1;
int g_maxfd = -1;
// event->devpath points here after a plug or unplug, so a caller must copy the path before it
// waits again.
char g_devpath[kDevpathSize];

// F_SETFL replaces the whole set of status flags, so the current ones are read first and kept. On
// -1, errno comes from the fcntl call that failed.
int set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Success is 1 here, not 0. The descriptor is stored before the last step that can fail, so after
// -1 the caller must still close *overcurfd if it was set.
int init_usb_over_current(int *overcurfd)
{
    if (!tovan::check::not_null(TOVAN_SITE, overcurfd, "overcurfd")) return -1;
    int fd = open(kOverload, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        TOVAN_LOG("failed to open %s file, error no. %d: %s\n", kOverload, errno, strerror(errno));
        return -1;
    }
    *overcurfd = fd;
    if (set_nonblocking(fd) < 0) {
        TOVAN_LOG("failed to change usb overload file descriptor to non-blocking, error No. %d: %s\n", errno,
                  strerror(errno));
        return -1;
    }
    return 1;
}

// 0 when both descriptors are open; -1 with whatever did open left for the
// caller's closing step.
int init_socket4netlink()
{
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = static_cast<uint32_t>(getpid());
    // A bit mask of multicast groups: bit 0 joins group 1, where the kernel broadcasts its
    // uevents.
    addr.nl_groups = 1;
    g_netlink = socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    if (g_netlink < 0) {
        TOVAN_LOG("failed to open the netlink socket: error no. %d: %s\n", errno, strerror(errno));
        return -1;
    }
    if (bind(g_netlink, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        TOVAN_LOG("failed to bind netlink socket, error no. %d: %s\n", errno, strerror(errno));
        close(g_netlink);
        // Back to -1 so that the closing step does not close the same number a second time.
        g_netlink = -1;
        return -1;
    }
    if (set_nonblocking(g_netlink) < 0) {
        TOVAN_LOG("failed to change netlink file descriptor to non-blocking, error No. %d: %s\n", errno,
                  strerror(errno));
        return -1;
    }
    if (init_usb_over_current(&g_overcur) < 0) return -1;
    // select wants the highest descriptor plus one: with 5 and 6 open this holds 6, and the wait
    // passes 7.
    g_maxfd = g_netlink > g_overcur ? g_netlink : g_overcur;
    return 0;
}

// The closing step, logged under the waiting function.
int close_usb_event(TOVAN_SITE_PARAMS)
{
    // Either descriptor may still be -1 when the opening stopped half way, so each is tested on
    // its own.
    if (g_netlink >= 0 && close(g_netlink) < 0)
        TOVAN_LOG_AT(TOVAN_HERE, "failed to close netlink usb file descriptor, error no.: %d %s\n", errno, strerror(errno));
    if (g_overcur >= 0 && close(g_overcur) < 0)
        TOVAN_LOG_AT(TOVAN_HERE, "failed to close overload current usb file descriptor, error no.: %d %s\n", errno,
                  strerror(errno));
    // Reset even if a close failed: the wait opens new descriptors only when both are -1. The
    // constant -1 result lets a failing caller close and return in one statement.
    g_netlink = g_overcur = g_maxfd = -1;
    return -1;
}

// The interface class in the attribute at `path`; -1 when it could not be read.
long get_usb_device_number(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        TOVAN_LOG("failed to open the device of %s: error no. %d: %s\n", path, errno, strerror(errno));
        return -1;
    }
    char text[9] = {};
    long number = -1;
    // At most 8 of the 9 zeroed bytes are filled, so the text stays terminated.
    if (read(fd, text, 8) < 0) {
        TOVAN_LOG("failed to read usb interface class, error no. %d: %s %s\n", errno, strerror(errno), path);
    } else {
        errno = 0;
        // strtoll, the one conversion the library imports; eight digits fit either way.
        number = static_cast<long>(strtoll(text, nullptr, 10));
        if (errno != 0) {
            TOVAN_LOG("failed to convert the string into the number. error no. %d: %s\n", errno, strerror(errno));
            number = -1;
        }
    }
    close(fd);
    return number;
}

// Whether the interface at `interface` is mass storage: 0 yes, 3 no.
int is_usb_bulk_device(const char *interface, size_t length)
{
    char path[kDevpathSize];
    // 4 for "/sys", 17 for "/bInterfaceClass" with its NUL. An interface path of 235 characters
    // needs exactly 256 bytes and still fits; 236 is refused and counts as not storage.
    size_t need = 4 + length + 17;
    if (need > sizeof path) {
        TOVAN_LOG("usb devpath of %d is longer than the max length of the buffer size\n", static_cast<int>(need));
        return 3;
    }
    memcpy(path, "/sys", 4);
    memcpy(path + 4, interface, length);
    memcpy(path + 4 + length, "/bInterfaceClass", 17);
    // Sysfs prints the class as two hex digits, and mass storage is "08", which base 10 also reads
    // as 8. A class such as "ff" stops at the first letter and gives 0. An unreadable attribute
    // gives -1, hence 3 as well.
    return get_usb_device_number(path) == 8 ? 0 : 3;
}

// The event type of an added device from its devpath; -1 fatal. Receiving
// and this lookup are the message handling of get_usb_devpath, and log as it.
int classify_add(const char *devpath)
{
    const char *usb = strstr(devpath, "usb");
    if (usb == nullptr) return 0;
    const char *colon = strchr(usb, ':');
    if (colon == nullptr) {
        // The device itself: give its interfaces time to appear.
        sleep(1);
        return 0;
    }
    const char *slash = strchr(colon, '/');
    size_t length = slash != nullptr ? static_cast<size_t>(slash - devpath) : strlen(devpath);
    char *interface = static_cast<char *>(malloc(length + 1));
    if (interface == nullptr) {
        TOVAN_LOG_AS("get_usb_devpath", "failed to allocate memories with size of %d.\n", static_cast<int>(length + 1));
        return -1;
    }
    memcpy(interface, devpath, length);
    interface[length] = '\0';
    TOVAN_LOG_AS("get_usb_devpath", "composed path is %s\n", interface);
    int type = is_usb_bulk_device(interface, length);
    free(interface);
    return type;
}

}  // namespace

// The walk over one uevent message. The NUL at message[length] ends every
// string inside the bytes received, whatever the datagram held.
extern "C" int get_usb_devpath(const char *message, size_t length, UsbEvent *event, char *devpath)
{
    bool relevant = false, block = false;
    enum { kNone, kAdd, kRemove } action = kNone;
    const char *current = message;
    // `next` is the offset just past the current string. The loop looks at a string only while
    // more bytes follow it, so the string that ends the message is not examined.
    size_t next = strlen(current) + 1;
    while (length > next) {
        // Stays set once the port was seen, so later strings of the same message can still supply
        // the action.
        if (strstr(current, kPort) != nullptr) relevant = true;
        // Recomputed for each string, so after the loop it describes the string that decided the
        // action. A disk's ".../block/sda" keeps type 0 without a look at its interface.
        block = strstr(current, "/block") != nullptr;
        if (relevant) {
            if (strstr(current, "remove") != nullptr) {
                event->type = 1;
                action = kRemove;
            } else if (strstr(current, "add") != nullptr) {
                event->type = 0;
                action = kAdd;
            } else {
                // Neither plug nor unplug so far; the walk goes on, and a later string may still
                // replace this 3.
                event->type = 3;
            }
            if (const char *at = strstr(current, "@/")) {
                // Counts from the slash, so "add@/devices/x" stores "/devices/x". The limit leaves
                // room for the NUL, which is copied along.
                size_t n = strlen(at + 1);
                if (n >= kDevpathSize) {
                    TOVAN_LOG("The length of devpath is %d which is longer than pre-defined max length %d\n",
                                 static_cast<int>(n), static_cast<int>(kDevpathSize));
                    return kFatal;
                }
                memcpy(devpath, at + 1, n + 1);
            }
            event->devpath = devpath;
            if (action != kNone) break;
        }
        current = message + next;
        if (*current == '\0') break;
        next += strlen(current) + 1;
    }
    if (action == kAdd && !block) {
        // Runs only after the walk, when devpath is complete. It may sleep for a second, which
        // delays the waiting caller.
        int type = classify_add(devpath);
        if (type < 0) return kFatal;
        event->type = type;
    }
    return relevant ? kRelevant : kNotRelevant;
}

namespace {

int receive_usb_event(UsbEvent *event)
{
    // One byte past the largest datagram stays NUL: a message that fills
    // the buffer or lacks its final NUL still ends inside it.
    char message[kMessageSize + 1];
    ssize_t n = recv(g_netlink, message, kMessageSize, 0);
    if (n <= 0) {
        TOVAN_LOG_AS("get_usb_devpath", "failed to get data from netlink socket, error no.: %d %s\n", errno,
                     strerror(errno));
        return kFatal;
    }
    message[n] = '\0';
    memset(g_devpath, 0, sizeof g_devpath);
    return get_usb_devpath(message, static_cast<size_t>(n), event, g_devpath);
}

// The "usbpower" probe, shared by the USB host and USB role queries; callers
// pass a valid pointer.
int get_usbpower_flag(uint32_t *capable) { return tovan::probe_cached(usbpower_cache, "usbpower", capable); }

// The number of current-limit GPIOs (0 without the property), or -1.
int get_usb_num_limit_gpio()
{
    struct stat st;
    errno = 0;
    if (stat(kLimitGpio, &st) == 0) return static_cast<int>(st.st_size / 16);
    if (errno == ENOENT) return 0;
    TOVAN_LOG("Failed to stat DRVUSB_POWER_LIMIT_PATH\n");
    return -1;
}

}  // namespace

TOVAN_EXPORT int Cap_USBHost(uint32_t *capable)
{
    if (!tovan::check::not_null(TOVAN_SITE, capable, "capable")) return -1;
    return get_usbpower_flag(capable);
}

TOVAN_EXPORT int Usb_Port1_SetMaxSrcPower(char level)
{
    // Level '2' needs exactly two GPIOs. Any other count, a failed one included, leaves '0' and
    // '1'. The level is a character, not a number.
    char highest = get_usb_num_limit_gpio() == 2 ? '2' : '1';
    if (level < '0' || level > highest) {
        TOVAN_LOG("wrong settings for usb power limits %c, value should be between '0' and '%c'\n", level, highest);
        TOVAN_LOG("'0' for low power, '1' for high power.  And '2' for med power if supported\n");
        return -1;
    }
    if (write_formatted(kLimit, "%c", level) < 0) {
        TOVAN_LOG(kWriteFailed, kLimit, errno, strerror(errno));
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int Usb_Port1_On(void)
{
    // The drivers come first: if they fail to load, the port is not switched on.
    int status = exec_command("%s load", kDrivers);
    if (status != 0) {
        if (status > 0) TOVAN_LOG("'%s load' failed with exit status %d\n", kDrivers, status);
        return -1;
    }
    int fd = open(kEnabled, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        TOVAN_LOG(kOpenFailed, kEnabled, errno, strerror(errno));
        return -1;
    }
    int rc = 0;
    if (write(fd, "1", 1) == -1) {
        TOVAN_LOG(kWriteFailed, kEnabled, errno, strerror(errno));
        rc = -1;
    }
    close(fd);
    return rc;
}

// Reverse order of Usb_Port1_On: power goes off, then the drivers go. A failed switch-off is
// remembered in rc but does not stop the unload, so both are tried and either failure gives -1.
TOVAN_EXPORT int Usb_Port1_Off(void)
{
    int rc = 0;
    int fd = open(kEnabled, O_WRONLY);
    if (fd < 0) {
        TOVAN_LOG(kOpenFailed, kEnabled, errno, strerror(errno));
        rc = -1;
    } else {
        if (write(fd, "0", 1) == -1) {
            TOVAN_LOG("failed to disable usb device: %s error no. %d: %s\n", kEnabled, errno, strerror(errno));
            rc = -1;
        }
        close(fd);
    }
    int status = exec_command("%s unload", kDrivers);
    if (status == 0) return rc;
    if (status > 0) TOVAN_LOG("'%s unload' failed with exit status %d\n", kDrivers, status);
    return -1;
}

TOVAN_EXPORT int Usb_WaitForUsbEvent(UsbEvent *event)
{
    if (event == nullptr) {
        TOVAN_LOG("error: passing a null pointer for event.\n");
        return close_usb_event(TOVAN_SITE);
    }
    // After a successful event both descriptors stay open, so uevents that arrive between two
    // calls wait in the socket for the next one.
    if (g_netlink == -1 && g_overcur == -1 && init_socket4netlink() < 0) {
        TOVAN_LOG("failed to initialize either netlink socket or usb over current.\n");
        return close_usb_event(TOVAN_SITE);
    }
    for (;;) {
        fd_set readable;
        // select overwrites the set with the ready descriptors, so it is rebuilt on each pass.
        FD_ZERO(&readable);
        FD_SET(g_netlink, &readable);
        FD_SET(g_overcur, &readable);
        if (select(g_maxfd + 1, &readable, nullptr, nullptr, nullptr) < 0) {
            TOVAN_LOG("failed to select file descriptors, error no. %d: %s\n", errno, strerror(errno));
            return close_usb_event(TOVAN_SITE);
        }
        int outcome = kNotRelevant;
        if (FD_ISSET(g_netlink, &readable)) {
            outcome = receive_usb_event(event);
            if (outcome == kFatal) return close_usb_event(TOVAN_SITE);
        }
        // Looked at even when a uevent was just accepted. If both are ready and the byte is 1,
        // over-current wins: type 2 with a null devpath replaces the plug or unplug in `event`.
        if (FD_ISSET(g_overcur, &readable)) {
            unsigned char byte;
            ssize_t n = read(g_overcur, &byte, 1);
            if (n < 0) {
                TOVAN_LOG("failed to read values from usb over load, error no. %d, %s\n", errno, strerror(errno));
                return close_usb_event(TOVAN_SITE);
            }
            // A read of no byte (the driver's end closed) brings nothing new.
            if (n == 1 && byte == 1) {
                event->type = 2;
                event->devpath = nullptr;
                return 0;
            }
            if (n == 1) TOVAN_LOG("warning: unknown values read from usb over load: %c\n", byte);
        }
        // Messages about other devices end here without a result, and the wait goes on.
        if (outcome == kRelevant) return 0;
    }
}

// Polls through a descriptor of its own, apart from the waiting function's. Non-blocking mode
// makes this work: a byte of whatever value means a fault, EAGAIN means none. On -1, *fault is
// left as it was.
TOVAN_EXPORT int Usb_HadPowerFault(uint32_t *fault)
{
    if (!tovan::check::not_null(TOVAN_SITE, fault, "fault")) return -1;
    int fd = -1;
    if (init_usb_over_current(&fd) != 1) {
        TOVAN_LOG("Call to init_usb_over_current failed\n");
        if (fd >= 0) close(fd);
        return -1;
    }
    unsigned char byte;
    ssize_t n = read(fd, &byte, 1);
    int rc = 0;
    if (n == 1) {
        *fault = 1;
    } else if (n < 0 && errno == EAGAIN) {
        *fault = 0;
    } else if (n < 0) {
        TOVAN_LOG("Call to read() failed, errno=%d -- %s\n", errno, strerror(errno));
        rc = -1;
    } else {
        TOVAN_LOG("read() returned unexpected value %d\n", static_cast<int>(n));
        rc = -1;
    }
    close(fd);
    return rc;
}

// ---- The controllers: roles, connection, limit GPIOs -----------------

namespace {

int usb1_cache = -1;
int usb2_cache = -1;

#define USB1_DR_MODE TOVAN_DEVICE_TREE "/usb@00300000/dr_mode"
#define USB2_MODE TOVAN_DEVICE_TREE "/usb@00400000/mode"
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
        TOVAN_LOG("Failed to read %s, rc=%d, errno=%d\n", USB1_DR_MODE, rc, errno);
        return -1;
    }
    // Role code = index + 1.
    static constexpr const char *kRoles[] = {"host", "peripheral", "otg"};
    for (int i = 0; i < 3; ++i)
        if (strcmp(word, kRoles[i]) == 0) return i + 1;
    TOVAN_LOG("Read unexpected mode \"%s\"\n", word);
    return -1;
}

// Controller 2's role code from its big-endian "mode" cell, or -1 (logged).
int get_usb2_mode()
{
    int fd = open(USB2_MODE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        TOVAN_LOG("Failed to open %s, errno=%d\n", USB2_MODE, errno);
        return -1;
    }
    uint8_t cell[4];
    ssize_t n = read(fd, cell, sizeof cell);
    int error = errno;
    close(fd);
    if (n != sizeof cell) {
        TOVAN_LOG("Failed to read %s, mode_len=%d, errno=%d\n", USB2_MODE, static_cast<int>(n), error);
        return -1;
    }
    uint32_t mode = uint32_t{cell[0]} << 24 | uint32_t{cell[1]} << 16 | uint32_t{cell[2]} << 8 | cell[3];
    if (mode - 1 < 3) return static_cast<int>(mode);
    TOVAN_LOG("Read unexpected mode %d\n", static_cast<int>(mode));
    return -1;
}

}  // namespace

TOVAN_EXPORT int Cap_USB(uint32_t *caps)
{
    if (!tovan::check::not_null(TOVAN_SITE, caps, "caps")) return -1;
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
        TOVAN_LOG("index (%u) is invalid (not 0 or 1)\n", index);
        return -1;
    }
    if (!tovan::check::not_null(TOVAN_SITE, status, "status")) return -1;
    uint32_t connected;
    int rc = read_formatted(kConnection[index], "%u", &connected);
    if (rc != 1) {
        TOVAN_LOG("Failed to read %s, rc=%d, errno=%d\n", kConnection[index], rc, errno);
        return -1;
    }
    *status = connected != 0;
    return 0;
}

TOVAN_EXPORT int Cap_numUSBLimitGPIO(uint32_t *num_gpios)
{
    if (!tovan::check::not_null(TOVAN_SITE, num_gpios, "num_gpios")) return -1;
    int count = get_usb_num_limit_gpio();
    if (count < 0) return -1;
    *num_gpios = static_cast<uint32_t>(count);
    return 0;
}
