// The wireless handset's charger: its switch and state attributes, and the
// fault device on which its driver reports events as single bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/capability.h"
#include "tovan/charger.h"

namespace {

constexpr char kEnable[] = "/sys/class/handset/chscharger/enable";
constexpr char kState[] = "/sys/class/handset/chscharger/state";
constexpr char kFaultDevice[] = "/dev/chscharger_fault";

// Opened by the first wait and kept; -1 again after a failed read.
int g_eventFd = -1;

// The driver counts characters: a write of none switched nothing.
bool switch_to(unsigned on) { return write_formatted(kEnable, "%u", on) > 0; }

}  // namespace

TOVAN_CACHED_FLAG_QUERY(Cap_ChsCharger, "handset_charger")

TOVAN_EXPORT int Chs_Charger_Enable(void)
{
    if (switch_to(1)) return 0;
    TOVAN_LOG("Failed to enable, errno=%d\n", errno);
    return -1;
}

TOVAN_EXPORT int Chs_Charger_Disable(void)
{
    if (switch_to(0)) return 0;
    TOVAN_LOG("Failed to disable, errno=%d\n", errno);
    return -1;
}

TOVAN_EXPORT int Chs_Charger_Get_State(uint32_t *state)
{
    if (!tovan::check::not_null(TOVAN_SITE, state, "state")) return -1;
    int rc = read_formatted(kState, "%u", state);
    if (rc <= 0) {
        TOVAN_LOG("Failed to read %s, rc=%d, errno=%d\n", kState, rc, errno);
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int Chs_Charger_WaitForEvent(uint32_t *event)
{
    if (event == nullptr) {
        TOVAN_LOG("error: passing a null pointer for event.\n");
        return -1;
    }
    if (g_eventFd == -1) {
        g_eventFd = open(kFaultDevice, O_RDONLY | O_CLOEXEC);
        if (g_eventFd == -1) {
            TOVAN_LOG("failed to open %s file, error no. %d: %s\n", kFaultDevice, errno, strerror(errno));
            return -1;
        }
    }
    unsigned char byte;
    ssize_t n = read(g_eventFd, &byte, 1);
    if (n != 1) {
        // At its end the device has no more to give: open it afresh as after
        // a failed read.
        if (n < 0)
            TOVAN_LOG("error reading %s, error no. %d: %s\n", kFaultDevice, errno, strerror(errno));
        else
            TOVAN_LOG("end of file reading %s\n", kFaultDevice);
        close(g_eventFd);
        g_eventFd = -1;
        return -1;
    }
    if (byte > 1) {
        TOVAN_LOG("Unknown event read (%d)\n", byte);
        return -1;
    }
    *event = byte == 0 ? 1u : 0u;
    return 0;
}
