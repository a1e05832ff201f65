#include "core/checks.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/capability.h"

namespace {
int usbpower_cache = -1;
}

// The "usbpower" probe, shared by the USB host and USB role queries; callers
// pass a valid pointer.
extern "C" int get_usbpower_flag(uint32_t *capable)
{
    return tovan::probe_cached(usbpower_cache, "usbpower", capable);
}

TOVAN_EXPORT int Cap_USBHost(uint32_t *capable)
{
    if (!tovan::check::not_null(TOVAN_SITE, capable, "capable")) return -1;
    return get_usbpower_flag(capable);
}
