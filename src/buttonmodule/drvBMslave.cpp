// A device on the button-module bus as a slave: its side of the bus as
// attributes of the button-slave driver, and the bus events that the driver
// reports as single characters.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/attribute.h"
#include "core/export.h"
#include "core/init.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/buttonmodule.h"
#include "tovan/capability.h"

namespace {

#define TOVAN_BM_SLAVE_DEVICE "/dev/bm_slave"  // a macro: a message naming it stays one literal
// The attribute name is joined to the directory as adjacent literals, so each constant is one
// complete path fixed at compile time.
#define SLAVE_ATTRIBUTE(name) "/sys/class/button_slave/button_slave/" name
constexpr char kHaveAddress[] = SLAVE_ATTRIBUTE("have_address");
constexpr char kBusRequest[] = SLAVE_ATTRIBUTE("bus_request");
constexpr char kTest[] = SLAVE_ATTRIBUTE("test");
constexpr char kDownstreamRequest[] = SLAVE_ATTRIBUTE("downstream_request");
constexpr char kUpstreamRequest[] = SLAVE_ATTRIBUTE("upstream_request");
constexpr char kUpstreamGrant[] = SLAVE_ATTRIBUTE("upstream_grant");
constexpr char kGrantEnable[] = SLAVE_ATTRIBUTE("grant_enable");
constexpr char kLsync[] = SLAVE_ATTRIBUTE("lsync");
#undef SLAVE_ATTRIBUTE

// Opened at load on a slave, and kept; negative when not open.
int bm_slave_fd = -1;

// The slave writes only 0 or 1; anything else is refused before the write.
int set_flag(TOVAN_SITE_PARAMS, const char *path, uint32_t value, const char *invalid,
             const char *what = nullptr)
{
    // The value is unsigned, so a caller's -1 arrives as 4294967295 and is refused here along with
    // 2 and up; the attribute keeps what it had.
    if (value > 1) {
        TOVAN_LOG_AT(TOVAN_HERE, "%s", invalid);
        return -1;
    }
    return tovan::attribute::write_attribute(TOVAN_HERE, path, value, what);
}

// Hands on the number as the attribute gives it, with no inversion for active-low lines as the
// master's get_line has. `name` is the caller's parameter name and serves only the null message.
int get_value(TOVAN_SITE_PARAMS, const char *path, uint32_t *value, const char *name)
{
    if (value == nullptr) {
        TOVAN_LOG_AT(TOVAN_HERE, "%s is NULL pointer\n", name);
        return -1;
    }
    return tovan::attribute::read_attribute(TOVAN_HERE, path, value);
}

}  // namespace

TOVAN_CACHED_FLAG_QUERY(Cap_ButtonModuleSlave, "button-slave")

extern "C" void BMslave_init(void)
{
    uint32_t slave = 0;
    // A failed query counts as not being a slave: either way bm_slave_fd stays -1, and
    // BMslave_WaitForEvent then fails at once instead of reading.
    if (Cap_ButtonModuleSlave(&slave) != 0 || slave == 0) return;
    // Opened without O_NONBLOCK, so that the read in BMslave_WaitForEvent can wait for an event.
    // O_CLOEXEC keeps the descriptor out of programs the process executes.
    bm_slave_fd = open(TOVAN_BM_SLAVE_DEVICE, O_RDONLY | O_CLOEXEC);
    // A failure is only logged. The attribute calls below open nothing through this descriptor and
    // do not depend on it; only waiting for events does.
    if (bm_slave_fd < 0) TOVAN_LOG("Failed to open " TOVAN_BM_SLAVE_DEVICE ", errno=%d\n", errno);
}

TOVAN_EXPORT int BMslave_SetRegistrationState(uint32_t state)
{
    return set_flag(TOVAN_SITE, kHaveAddress, state, "invalid state\n");
}

TOVAN_EXPORT int BMslave_RequestBus(void)
{
    // The value is a constant, so it goes straight to the attribute without set_flag's range
    // check. BMslave_ReleaseBus writes the 0 that undoes it.
    return tovan::attribute::write_attribute(TOVAN_SITE, kBusRequest, 1, "bus_request to 1");
}

TOVAN_EXPORT int BMslave_ReleaseBus(void)
{
    return tovan::attribute::write_attribute(TOVAN_SITE, kBusRequest, 0, "bus_request to 0");
}

TOVAN_EXPORT int BMslave_SetDriverMode(uint32_t mode) { return set_flag(TOVAN_SITE, kTest, mode, "invalid mode\n"); }

TOVAN_EXPORT int BMslave_GetDriverMode(uint32_t *mode) { return get_value(TOVAN_SITE, kTest, mode, "mode"); }

TOVAN_EXPORT int BMslave_GetDownstreamRequest(uint32_t *state)
{
    return get_value(TOVAN_SITE, kDownstreamRequest, state, "state");
}

TOVAN_EXPORT int BMslave_SetUpstreamRequest(uint32_t state)
{
    return set_flag(TOVAN_SITE, kUpstreamRequest, state, "invalid state for BMslave_SetUpstreamRequest\n",
                    "upstream request");
}

TOVAN_EXPORT int BMslave_GetUpstreamRequest(uint32_t *state)
{
    return get_value(TOVAN_SITE, kUpstreamRequest, state, "state");
}

TOVAN_EXPORT int BMslave_GetUpstreamGrant(uint32_t *state)
{
    return get_value(TOVAN_SITE, kUpstreamGrant, state, "state");
}

TOVAN_EXPORT int BMslave_SetGrantEnable(uint32_t state)
{
    return set_flag(TOVAN_SITE, kGrantEnable, state, "invalid state for BMslave_SetGrantEnable\n");
}

TOVAN_EXPORT int BMslave_GetGrantEnable(uint32_t *state)
{
    return get_value(TOVAN_SITE, kGrantEnable, state, "state");
}

TOVAN_EXPORT int BMslave_GetLsync(uint32_t *state) { return get_value(TOVAN_SITE, kLsync, state, "state"); }

// The driver's events are the characters 'A' and 'G', handed on as they are.
TOVAN_EXPORT int BMslave_WaitForEvent(uint32_t *event)
{
    if (event == nullptr) {
        TOVAN_LOG("error: passing a null pointer for event\n");
        return -1;
    }
    if (bm_slave_fd < 0) {
        TOVAN_LOG(TOVAN_BM_SLAVE_DEVICE " not open\n");
        return -1;
    }
    unsigned char byte;
    // Takes one byte per call, so one event per call. A read that ends early, with 0 or with -1 as
    // after a signal, is reported as a failure and not retried here.
    ssize_t n = read(bm_slave_fd, &byte, 1);
    if (n <= 0) {
        TOVAN_LOG("Failed to read " TOVAN_BM_SLAVE_DEVICE ", rc=%d, errno=%d\n", static_cast<int>(n), errno);
        return -1;
    }
    // The byte has been consumed by now, so an unknown one is not seen again by the next call. For
    // 'B' the log shows 66, the result is -1 and *event is untouched; for 'A' *event becomes 65.
    if (byte != 'A' && byte != 'G') {
        TOVAN_LOG("Unknown event read (%d)\n", byte);
        return -1;
    }
    *event = byte;
    return 0;
}
