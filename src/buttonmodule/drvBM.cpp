// The phone as master of the button-module bus: the bus lines and the modules' supply as attributes of
// the button driver, its request and fault devices, and the scheduling of the UART that carries the bus traffic.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <rivevive_vovid.h>

#include "core/attribute.h"
#include "core/checks.h"
#include "core/export.h"
#include "core/init.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/buttonmodule.h"
#include "tovan/capability.h"
#include "tovan_device_uapi.h"

namespace {

#define BUTTON_ATTRIBUTE(name) "/sys/class/button/button/" name
constexpr char kRequest[] = TOVAN_BM_REQUEST;
constexpr char kGrant[] = BUTTON_ATTRIBUTE("button_grant");
constexpr char kLsync[] = BUTTON_ATTRIBUTE("button_lsync");
constexpr char kLsyncClock[] = BUTTON_ATTRIBUTE("lsync_enabled");
constexpr char kPower[] = BUTTON_ATTRIBUTE("button_bm_pwr");
constexpr char kPowerCtrl[] = BUTTON_ATTRIBUTE("button_bm_pwr_cntl");
#undef BUTTON_ATTRIBUTE
constexpr char kPolicy[] = "/sys/class/dspg-uart/dspg-uart0/policy";
constexpr char kPriority[] = "/sys/class/dspg-uart/dspg-uart0/priority";

// Opened at load on phones with the bus, and kept; negative when not open.
int bmreq_fd = -1;

// How a line's level maps to its attribute's text.
enum class Level : uint8_t {
    ActiveLow,  // asserted (non-zero) is 0, released is 1, both ways
    High,       // written as 0 or 1, read as it is
    Raw,        // the number as it is, both ways
};

int set_line(TOVAN_SITE_PARAMS, const char *path, uint32_t value, Level level)
{
    if (level == Level::ActiveLow)
        value = value == 0;
    else if (level == Level::High)
        value = value != 0;
    return tovan::attribute::write_attribute(TOVAN_HERE, path, value);
}

int get_line(TOVAN_SITE_PARAMS, const char *path, uint32_t *state, Level level)
{
    if (!tovan::check::not_null(TOVAN_HERE, state, "state")) return -1;
    uint32_t value;
    if (tovan::attribute::read_attribute(TOVAN_HERE, path, &value) != 0) return -1;
    *state = level == Level::ActiveLow ? value == 0 : value;
    return 0;
}

// The UART's scheduling values are signed and go to the kernel unchecked.
int write_signed(TOVAN_SITE_PARAMS, const char *path, int32_t value)
{
    if (write_formatted(path, "%d", value) >= 0) return 0;
    return tovan::attribute::update_failed(TOVAN_HERE, tovan::attribute::attribute_name(path));
}

// A null `value` is not asked for: nothing is read.
int read_signed(TOVAN_SITE_PARAMS, const char *path, int32_t *value)
{
    if (value == nullptr) return 0;
    int rc = read_formatted(path, "%d", value);
    if (rc <= 0) return tovan::attribute::read_failed(TOVAN_HERE, tovan::attribute::attribute_name(path), rc);
    return 0;
}

// Opens the fault device for one look: without blocking, so that no pending
// fault is an answer rather than a wait.
int init_bm_power_fault(void)
{
    int fd = open(TOVAN_BM_FAULT_DEVICE, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        TOVAN_LOG("Failed to open %s file, error no. %d: %s\n", TOVAN_BM_FAULT_DEVICE, error, strerror(error));
    }
    return fd;
}

}  // namespace

TOVAN_CACHED_FLAG_QUERY(Cap_ButtonModule, "button")

extern "C" void BM_init(void)
{
    uint32_t present = 0;
    if (Cap_ButtonModule(&present) != 0 || present == 0) return;
    bmreq_fd = open(TOVAN_BM_REQUEST_DEVICE, O_RDONLY | O_CLOEXEC);
    if (bmreq_fd < 0) TOVAN_LOG("Failed to open " TOVAN_BM_REQUEST_DEVICE ", errno=%d\n", errno);
}

TOVAN_EXPORT int BM_GetRequest(uint32_t *state) { return get_line(TOVAN_SITE, kRequest, state, Level::ActiveLow); }
TOVAN_EXPORT int BM_SetGrant(uint32_t grant) { return set_line(TOVAN_SITE, kGrant, grant, Level::ActiveLow); }
TOVAN_EXPORT int BM_GetGrant(uint32_t *state) { return get_line(TOVAN_SITE, kGrant, state, Level::ActiveLow); }
TOVAN_EXPORT int BM_SetLsync(uint32_t level) { return set_line(TOVAN_SITE, kLsync, level, Level::ActiveLow); }
TOVAN_EXPORT int BM_GetLsync(uint32_t *state) { return get_line(TOVAN_SITE, kLsync, state, Level::ActiveLow); }
TOVAN_EXPORT int BM_SetLsyncClock(uint32_t value) { return set_line(TOVAN_SITE, kLsyncClock, value, Level::Raw); }
TOVAN_EXPORT int BM_GetLsyncClock(uint32_t *state) { return get_line(TOVAN_SITE, kLsyncClock, state, Level::Raw); }
TOVAN_EXPORT int BM_SetPowerEnable(uint32_t on) { return set_line(TOVAN_SITE, kPower, on, Level::High); }
TOVAN_EXPORT int BM_GetPowerEnable(uint32_t *state) { return get_line(TOVAN_SITE, kPower, state, Level::Raw); }
TOVAN_EXPORT int BM_SetPowerCtrl(uint32_t on) { return set_line(TOVAN_SITE, kPowerCtrl, on, Level::High); }
TOVAN_EXPORT int BM_GetPowerCtrl(uint32_t *state) { return get_line(TOVAN_SITE, kPowerCtrl, state, Level::Raw); }

// The byte only says that the request line changed; BM_GetRequest reads it.
TOVAN_EXPORT int BM_WaitForRequestChange(void)
{
    if (bmreq_fd < 0) {
        TOVAN_LOG(TOVAN_BM_REQUEST_DEVICE " not open\n");
        return -1;
    }
    unsigned char byte;
    ssize_t n = read(bmreq_fd, &byte, 1);
    if (n > 0) return 0;
    TOVAN_LOG("Failed to read " TOVAN_BM_REQUEST_DEVICE ", rc=%d, errno=%d\n", static_cast<int>(n), errno);
    return -1;
}

// Opened and closed per call, so a fault byte is consumed by the call that
// sees it; its value means nothing.
TOVAN_EXPORT int BM_CheckPowerFault(uint32_t *fault)
{
    if (!tovan::check::not_null(TOVAN_SITE, fault, "fault")) return -1;
    int fd = init_bm_power_fault();
    if (fd < 0) {
        TOVAN_LOG("init_bm_power_fault failed\n");
        return -1;
    }
    unsigned char byte;
    ssize_t n = read(fd, &byte, 1);
    int error = errno;
    close(fd);
    if (n == 1 || (n < 0 && error == EAGAIN)) {
        *fault = n == 1;
        return 0;
    }
    if (n < 0)
        TOVAN_LOG("Call to read() failed, errno=%d -- %s\n", error, strerror(error));
    else
        TOVAN_LOG("read() returned unexpected value %d\n", static_cast<int>(n));
    return -1;
}

TOVAN_EXPORT int Cap_ButtonModulePowerEnable(uint32_t *capable)
{
    return tovan::file_flag(TOVAN_SITE, capable, kPower);
}

TOVAN_EXPORT int Cap_ButtonModulePowerCtrl(uint32_t *capable)
{
    return tovan::file_flag(TOVAN_SITE, capable, kPowerCtrl);
}

// Policy first: a refused policy leaves the priority as it was.
TOVAN_EXPORT int BM_SetSerialPriority(int32_t policy, int32_t priority)
{
    if (write_signed(TOVAN_SITE, kPolicy, policy) != 0) return -1;
    return write_signed(TOVAN_SITE, kPriority, priority);
}

TOVAN_EXPORT int BM_GetSerialPriority(int32_t *policy, int32_t *priority)
{
    if (policy == nullptr && priority == nullptr) {
        TOVAN_LOG("Both policy and priority are NULL\n");
        return -1;
    }
    if (read_signed(TOVAN_SITE, kPolicy, policy) != 0) return -1;
    return read_signed(TOVAN_SITE, kPriority, priority);
}

// The modules need no reset from the library.
TOVAN_EXPORT int GpioAdapterReset(void) { return 0; }
