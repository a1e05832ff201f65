// One USB HID device through the kernel's hiddev interface: its input
// events as compact records, and single usages read or written by usage
// page and ID, the kernel finding the report and field that hold them.
#include <fcntl.h>
#include <linux/hiddev.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "core/checks.h"
#include "core/export.h"
#include "core/guard.h"
#include "core/log.h"
#include "tovan_device_uapi.h"
#include "tovan/usbhid.h"

namespace {

constexpr char kDevice[] = TOVAN_USBHID_DEVICE;
constexpr unsigned kEvents = 64;  // what the caller's array holds, and one read

// The records are the kernel's; on the phone they and their codes are these.
static_assert(sizeof(UsbhidEvent) == 6);
static_assert(sizeof(void *) != 4 || sizeof(hiddev_event) == 8);
static_assert(sizeof(void *) != 4 || sizeof(hiddev_usage_ref) == 24);
static_assert(sizeof(void *) != 4 || sizeof(hiddev_field_info) == 56);
static_assert(sizeof(void *) != 4 || sizeof(hiddev_report_info) == 12);
static_assert(sizeof(void *) != 4 || HIDIOCINITREPORT == 0x4805);
static_assert(sizeof(void *) != 4 || HIDIOCSREPORT == 0x400C4808);
static_assert(sizeof(void *) != 4 || HIDIOCGFIELDINFO == 0xC038480A);
static_assert(sizeof(void *) != 4 || HIDIOCGUSAGE == 0xC018480B);
static_assert(sizeof(void *) != 4 || HIDIOCSUSAGE == 0x4018480C);

// The device's descriptor, -1 until it is opened. Written only under the
// lock; read without it by the data functions, so it is atomic, and
// published with release so that a thread which sees the number also sees
// the open that made it.
std::atomic<int> g_hid{-1};
// Serialises opening, so racing first calls open the device once.
pthread_mutex_t g_hidMutex = PTHREAD_MUTEX_INITIALIZER;

// UsbhidInit's work, and so its messages, whichever call opens. `lazy`: a
// data call found the device unopened; another thread may have opened it
// since, and then it is not opened again.
int open_device(bool lazy)
{
    tovan::ModuleGuard guard(g_hidMutex, TOVAN_SITE_AS("UsbhidInit"));
    int held = g_hid.load(std::memory_order_relaxed);
    if (lazy && held >= 0) return 0;
    int fd = open(kDevice, O_RDWR | O_APPEND | O_CLOEXEC, 0);
    if (fd >= 0 && held >= 0) {
        // The new open takes the held number: a call in another thread
        // never uses a closed descriptor, or one reused for another file.
        int moved = dup2(fd, held);
        int error = errno;
        close(fd);
        fd = moved;
        errno = error;
    }
    if (fd < 0) {
        TOVAN_LOG_AS("UsbhidInit", "Could not open the usb hid device, errno=%d\n", errno);
        return -1;
    }
    g_hid.store(fd, std::memory_order_release);
    if (ioctl(fd, HIDIOCINITREPORT, 0) < 0) {
        TOVAN_LOG_AS("UsbhidInit", "HIDIOCINITREPORT: errno %d\n", errno);
        return -1;
    }
    return 0;
}

bool unopened() { return g_hid.load(std::memory_order_acquire) < 0; }

// The data functions' opening: false when the device stays unusable.
bool opened() { return !unopened() || open_device(true) == 0; }

bool valid_type(uint16_t report_type) { return report_type >= HID_REPORT_TYPE_MIN && report_type <= HID_REPORT_TYPE_MAX; }

// One request; a failure is logged under its name.
bool issue(TOVAN_SITE_PARAMS, unsigned long request, const char *name, void *record)
{
    if (ioctl(g_hid.load(std::memory_order_acquire), request, record) >= 0) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "%s: errno %d\n", name, errno);
    return false;
}
// A request code and its name, for issue().
#define REQUEST(code) code, #code

// Has the kernel find the report and field of a usage, then describe the
// field.
bool find_usage(TOVAN_SITE_PARAMS, uint16_t report_type, uint16_t usage_page, uint16_t usage_id,
                hiddev_usage_ref &ref, hiddev_field_info &field)
{
    ref = {};
    ref.report_type = report_type;
    ref.report_id = HID_REPORT_ID_UNKNOWN;
    ref.usage_code = uint32_t{usage_page} << 16 | usage_id;
    if (!issue(TOVAN_HERE, REQUEST(HIDIOCGUSAGE), &ref)) return false;
    field = {};
    field.report_type = ref.report_type;
    field.report_id = ref.report_id;
    field.field_index = ref.field_index;
    return issue(TOVAN_HERE, REQUEST(HIDIOCGFIELDINFO), &field);
}

}  // namespace

TOVAN_EXPORT int UsbhidInit(void) { return open_device(false); }

TOVAN_EXPORT int UsbhidRead(UsbhidEvent *events, unsigned int *event_count)
{
    if (!tovan::check::not_null(TOVAN_SITE, events, "hid buffer") ||
        !tovan::check::not_null(TOVAN_SITE, event_count, "event_count"))
        return -1;
    if (!opened()) return -1;
    hiddev_event raw[kEvents];
    ssize_t n = read(g_hid.load(std::memory_order_acquire), raw, sizeof raw);
    if (n < 0) {
        TOVAN_LOG("error reading hid device: errno %d\n", errno);
        return -1;
    }
    // A trailing part of a record is no event.
    unsigned count = static_cast<unsigned>(n) / sizeof raw[0];
    for (unsigned i = 0; i < count; ++i) {
        events[i].usage_page = static_cast<uint16_t>(raw[i].hid >> 16);
        events[i].usage_id = static_cast<uint16_t>(raw[i].hid);
        events[i].value = static_cast<uint8_t>(raw[i].value);
    }
    *event_count = count;
    return 0;
}

TOVAN_EXPORT int UsbhidWriteUsage(uint16_t report_type, uint16_t usage_page, uint16_t usage_id, int value)
{
    if (!valid_type(report_type)) {
        TOVAN_LOG("UsbhidWriteUsage: Invalid report type");
        return -1;
    }
    if (value < 0) {
        TOVAN_LOG("UsbhidWriteUsage: Invalid value");
        return -1;
    }
    if (unopened()) {
        TOVAN_LOG("UsbhidWriteUsage: Invalid hid device Id");
        if (open_device(true) != 0) return -1;
    }
    hiddev_usage_ref ref;
    hiddev_field_info field;
    if (!find_usage(TOVAN_SITE, report_type, usage_page, usage_id, ref, field)) return -1;
    if (value < field.logical_minimum || value > field.logical_maximum) {
        // This refusal has always been a bare line, without the library prefix.
        tovan::plain_line("value %d outside of allowed range (%d-%d)\n", value, field.logical_minimum,
                          field.logical_maximum);
        return -1;
    }
    ref.value = value;
    if (!issue(TOVAN_SITE, REQUEST(HIDIOCSUSAGE), &ref)) return -1;
    hiddev_report_info report{ref.report_type, ref.report_id, 0};
    return issue(TOVAN_SITE, REQUEST(HIDIOCSREPORT), &report) ? 0 : -1;
}

TOVAN_EXPORT int UsbhidReadUsage(uint16_t report_type, uint16_t usage_page, uint16_t usage_id, int *value)
{
    if (!valid_type(report_type)) {
        TOVAN_LOG("UsbhidReadUsage: Invalid report type");
        return -1;
    }
    if (value == nullptr) {
        TOVAN_LOG("UsbhidReadUsage: Null pointer to value");
        return -1;
    }
    if (!opened()) return -1;
    hiddev_usage_ref ref;
    hiddev_field_info field;
    if (!find_usage(TOVAN_SITE, report_type, usage_page, usage_id, ref, field)) return -1;
    // The value the kernel holds; the report is not fetched again.
    if (!issue(TOVAN_SITE, REQUEST(HIDIOCGUSAGE), &ref)) return -1;
    *value = ref.value;
    return 0;
}
