// Start-up of the power-related GPIOs: the USB host port's current limit.
#include <cstdint>

#include "core/export.h"
#include "core/log.h"
#include "tovan/capability.h"
#include "tovan/power.h"

TOVAN_EXPORT int GpioInit2(void)
{
    uint32_t host;
    if (Cap_USBHost(&host) < 0) {
        TOVAN_LOG("Call to Cap_USBHost failed\n");
        return -1;
    }
    if (host == 0) return 0;
    if (ConfigureUsbPower() < 0) {
        TOVAN_LOG("Call to ConfigureUsbPower failed\n");
        return -1;
    }
    return 0;
}

// Nothing to set up or tear down: the kernel owns the GPIOs. One body.
TOVAN_EXPORT int GpioInit(void) { return 0; }
TOVAN_EXPORT int GpioExit(void) __attribute__((alias("GpioInit")));
