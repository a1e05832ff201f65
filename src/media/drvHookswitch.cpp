// The handset's hook switch and the EHS input, as their drivers show them in
// sysfs; the switch's pull mode and hyperactivity protection are the
// driver's own business and their entry points do nothing.
#include <cstdint>

#include "core/attribute.h"
#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "tovan/hookswitch.h"
#include "tovan_device_uapi.h"

namespace {

constexpr char kHookState[] = TOVAN_HOOK_STATE;
constexpr char kEhsState[] = TOVAN_EHS_STATE;

}  // namespace

// SwitchHookStatus is this function under a second name, so its messages
// name Hook_GetState.
TOVAN_EXPORT int Hook_GetState(void)
{
    uint32_t state;
    if (tovan::attribute::read_attribute(TOVAN_SITE, kHookState, &state, "state") < 0) return -1;
    if (state > 1) {
        TOVAN_LOG("Unexpected value for state %d\n", static_cast<int>(state));
        return -1;
    }
    return static_cast<int>(state);
}
TOVAN_EXPORT int SwitchHookStatus(void) __attribute__((alias("Hook_GetState")));

TOVAN_EXPORT int Hook_GetEhsState(uint32_t *state)
{
    if (!tovan::check::not_null(TOVAN_SITE, state, "state")) return -1;
    return tovan::attribute::read_attribute(TOVAN_SITE, kEhsState, state, "EHS state");
}

// Nothing to do: one body under the four names.
TOVAN_EXPORT int Hook_SetPullMode(void) { return 0; }
TOVAN_EXPORT int Hook_GetPullMode(void) __attribute__((alias("Hook_SetPullMode")));
TOVAN_EXPORT int SwitchHookHyperactivityProtectionEnable(void) __attribute__((alias("Hook_SetPullMode")));
TOVAN_EXPORT int SwitchHookHyperactivityProtectionDisable(void) __attribute__((alias("Hook_SetPullMode")));
