// The keypad: its input-event device, opened once at load, read as three-byte
// key records and written with raw records; the driver's debounce delay in
// sysfs; and the touch-screen entry points, which this phone family answers
// with a failure.
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/export.h"
#include "core/init.h"
#include "core/log.h"
#include "tovan/keypad.h"
#include "tovan_device_uapi.h"

// The records are the kernel's own; on the 32-bit phone they are 16 bytes.
#if defined(__arm__)
static_assert(sizeof(input_event) == 16);
#endif

namespace {

int keypad_fd = -1;

constexpr char kDebounceDelay[] = TOVAN_KEYPAD_DEBOUNCE;
constexpr unsigned kDebounceMin = 20;
constexpr unsigned kDebounceMax = 100;
constexpr int kKeyRecord = 3;
// One format for both length checks, kept once in the library.
constexpr char kLenTooSmall[] = "Value of len (%d) is too small, must be at least %d\n";

bool device_open(TOVAN_SITE_PARAMS)
{
    if (keypad_fd >= 0) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "Keypad device not open\n");
    return false;
}

}  // namespace

extern "C" void drvKEYPAD_init(void)
{
    keypad_fd = open(TOVAN_KEYPAD_DEVICE, O_RDWR | O_APPEND | O_CLOEXEC, 0);
    if (keypad_fd < 0) TOVAN_LOG("Could not open the keypad device, errno=%d\n", errno);
}

TOVAN_EXPORT int KeypadInit(void) { return 0; }

TOVAN_EXPORT int KeypadRead(unsigned char *buf_ptr, int len)
{
    if (!tovan::check::not_null(TOVAN_SITE, buf_ptr, "buf_ptr")) return -1;
    if (len < kKeyRecord) {
        TOVAN_LOG(kLenTooSmall, len, kKeyRecord);
        return -1;
    }
    if (!device_open(TOVAN_SITE)) return -1;
    input_event ev;
    do {
        ssize_t n = read(keypad_fd, &ev, sizeof ev);
        if (n < 0) {
            TOVAN_LOG("Could not read keypad device, errno=%d\n", errno);
            return -1;
        }
        if (n < static_cast<ssize_t>(sizeof ev)) {
            TOVAN_LOG("Short read, len=%d\n", static_cast<int>(n));
            return -1;
        }
    } while (ev.type == EV_SYN);
    // Code 72 keeps its code, 0x48, in byte 2 as any key does.
    auto v = static_cast<uint8_t>(ev.value);
    unsigned char key[kKeyRecord] = {'k', v, static_cast<uint8_t>(ev.code)};
    if (ev.code == 72) {
        key[0] = 'h';
    } else if (ev.code == 115) {
        key[0] = 's';
        key[1] = 0;
        key[2] = v;
    } else if (ev.code == 9) {
        key[1] = static_cast<uint8_t>(v - 1);
        key[2] = 'r';
    }
    memcpy(buf_ptr, key, sizeof key);
    return 0;
}

TOVAN_EXPORT int KeypadInject(const void *buf_ptr, int len)
{
    if (!tovan::check::not_null(TOVAN_SITE, buf_ptr, "buf_ptr")) return -1;
    // A negative length would reach write() as a huge count and send the
    // memory behind the caller's buffer to the device.
    if (len < 0) {
        TOVAN_LOG(kLenTooSmall, len, 0);
        return -1;
    }
    if (!device_open(TOVAN_SITE)) return -1;
    ssize_t n = write(keypad_fd, buf_ptr, static_cast<size_t>(len));
    if (n < 0) {
        TOVAN_LOG("Failed to write to keypad device, errno=%d\n", errno);
        return -1;
    }
    if (n < len) {
        TOVAN_LOG("Short write, len=%d\n", static_cast<int>(n));
        return -1;
    }
    const input_event syn{};
    n = write(keypad_fd, &syn, sizeof syn);
    if (n < 0) {
        TOVAN_LOG("Failed to write EV_SYN to keypad device, errno=%d\n", errno);
        return -1;
    }
    if (n < static_cast<ssize_t>(sizeof syn)) {
        TOVAN_LOG("Short write of EV_SYN, len=%d\n", static_cast<int>(n));
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int KeypadGetDebounceDelay(unsigned int *delay)
{
    if (delay == nullptr) {
        TOVAN_LOG("delay is NULL pointer\n");
        return -1;
    }
    int rc = read_formatted(kDebounceDelay, "%u", delay);
    if (rc > 0) return 0;
    TOVAN_LOG("Failed to read key debounce delay, rc=%d, errno=%d\n", rc, errno);
    return -1;
}

TOVAN_EXPORT int KeypadSetDebounceDelay(unsigned int delay)
{
    if (delay < kDebounceMin || delay > kDebounceMax) {
        TOVAN_LOG("wrong settings for key debounce delay (valid 20 - 100ms)\n");
        return -1;
    }
    if (write_formatted(kDebounceDelay, "%u", delay) >= 0) return 0;
    int error = errno;
    TOVAN_LOG("failed to write key debounce delay: %s error no. %d: %s\n", kDebounceDelay, error, strerror(error));
    return -1;
}

// Touch screens: none on this family. Each entry point is a function of its
// own, so that each keeps its own address.
TOVAN_EXPORT int enable_tsc(void) { return -1; }
TOVAN_EXPORT int disable_tsc(void) { return -1; }
TOVAN_EXPORT int refresh_calibparam(void) { return -1; }
TOVAN_EXPORT int RestoreDefaultPointerCal(void) { return -1; }
TOVAN_EXPORT int inject_event_tsc(void) { return -1; }
TOVAN_EXPORT int start_calibration_tsc(void) { return -1; }
TOVAN_EXPORT int get_calibration_event_tsc(void) { return -1; }
TOVAN_EXPORT int complete_calibration_tsc(void) { return -1; }
TOVAN_EXPORT int cancel_calibration_tsc(void) { return -1; }
TOVAN_EXPORT int cleanup_calibration_tsc(void) { return -1; }
