// The screens' backlights: levels from the configuration store, raw
// brightness, on/off, and the start-up that LcdInit runs.
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <configdata.h>
#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/export.h"
#include "core/guard.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/backlight.h"
#include "tovan/capability.h"

namespace {

// Sizes the level and entry tables and is the bound in valid_index. Cap_numDisplay counts no
// further than 2, so the loop in Backlight_Init stays within it.
constexpr uint32_t kBacklights = 2;
constexpr uint32_t kStartLevel = 6;
// Raw brightness of a level: entry base + level, one curve per backlight.
constexpr int kLevelEntry[kBacklights] = {245, 261};
// ReadBacklightSetting takes a reference to an array of exactly this size, so a shorter buffer
// does not compile.
constexpr size_t kValueSize = 32;

constexpr size_t kPathSize = 128;
constexpr char kPathFormat[] = "/sys/class/backlight/dvf9a-bl.%01d/%s";
constexpr char kBrightness[] = "brightness";
constexpr char kBlPower[] = "bl_power";
constexpr char kDisabledBrightness[] = "disabled_brightness";
constexpr char kPresence[] = "/sys/class/backlight/dvf9a-bl.0/brightness";
// Indices are checked before a path is made, so the longest always fits.
static_assert(sizeof "/sys/class/backlight/dvf9a-bl.1/disabled_brightness" <= kPathSize);

// The level last set per backlight; -1 once its brightness was found missing.
int g_level[kBacklights];

// Guards g_level and keeps a level's brightness write, power switch and record together.
// BacklightOnOff_n runs while this is held and must not lock it itself, because a default mutex is
// not recursive. The raw brightness functions do not take it.
pthread_mutex_t g_backlightMutex = PTHREAD_MUTEX_INITIALIZER;

// The path of one attribute of backlight `bl_index` (already checked).
struct Attribute {
    // The text lives inside the object. A temporary Attribute lasts until the end of the full
    // expression, long enough for the call it is passed to, but a pointer to its path must not be
    // kept.
    char path[kPathSize];
    Attribute(uint32_t bl_index, const char *name)
    {
        snprintf(path, sizeof path, kPathFormat, static_cast<int>(bl_index), name);
    }
};

bool valid_index(TOVAN_SITE_PARAMS, uint32_t bl_index)
{
    // The comparison is unsigned, so -1 from a signed caller is refused as well; the message
    // prints it as -1 again.
    if (bl_index < kBacklights) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "invalid bl_index %01d\n", static_cast<int>(bl_index));
    return false;
}

// The raw brightness text of one level, from the store.
int ReadBacklightSetting(uint32_t bl_index, uint32_t level, char (&value)[kValueSize])
{
    // Level 6 of backlight 1 is entry 261 + 6 = 267, and level 0 of backlight 0 is entry 245.
    // Neither argument is checked here, so callers must pass a valid index and a level no higher
    // than BACK_BRIGHT.
    int entry = kLevelEntry[bl_index] + static_cast<int>(level);
    int rc = ConfigData_Read(entry, value, sizeof value);
    if (rc < 0) {
        TOVAN_LOG("Failed to read configdata (index = %d), rc=%d\n", entry, rc);
        return -1;
    }
    return 0;
}

// Level 0's value as the driver's disabled brightness, then level 6, on.
int Backlight_Init_n(uint32_t bl_index)
{
    const int index = static_cast<int>(bl_index);
    char value[kValueSize];
    if (ReadBacklightSetting(bl_index, 0, value) != 0) {
        TOVAN_LOG("Call to ReadBacklightSetting failed for bl_index %01d\n", index);
        return -1;
    }
    // The stored text goes to the driver unparsed. This step comes before the light is raised, so
    // a failure here leaves brightness and power as they were.
    if (write_formatted(Attribute(bl_index, kDisabledBrightness).path, "%s", value) < 0) {
        TOVAN_LOG("Failed to update disabled_brightness for bl_index %01d, errno=%d\n", index, errno);
        return -1;
    }
    // A failed power switch is only logged inside this call and does not make it fail, so start-up
    // succeeds as long as the brightness was written.
    if (GpioSetLcdBacklight_n(bl_index, kStartLevel) != 0) {
        TOVAN_LOG("Call to GpioSetLcdBacklight failed for bl_index %01d\n", index);
        return -1;
    }
    return 0;
}

}  // namespace

// Only backlight 0 is looked up, so the answer says nothing about a second one.
TOVAN_EXPORT int Cap_Backlight(uint32_t *capable) { return tovan::file_flag(TOVAN_SITE, capable, kPresence); }

TOVAN_EXPORT int GpioSetLcdBacklight_n(uint32_t bl_index, uint32_t state)
{
    if (!valid_index(TOVAN_SITE, bl_index)) return -1;
    const int index = static_cast<int>(bl_index);
    // Too high a level is lowered and the call goes on. A negative level from a signed caller
    // becomes a huge unsigned number and so ends at full BACK_BRIGHT, not at off.
    if (state > BACK_BRIGHT) {
        TOVAN_LOG("Value of state (%d) above BACK_BRIGHT\n", static_cast<int>(state));
        state = BACK_BRIGHT;
    }
    // The store is slow: read it before taking the lock.
    char value[kValueSize];
    if (ReadBacklightSetting(bl_index, state, value) != 0) {
        TOVAN_LOG("Call to ReadBacklightSetting failed for bl_index %01d\n", index);
        return -1;
    }
    // The guard is a named object and holds the lock until the function returns, by whichever
    // path.
    TOVAN_MODULE_GUARD(g_backlightMutex);
    if (write_formatted(Attribute(bl_index, kBrightness).path, "%s", value) < 0) {
        // errno is tested before anything is logged, since output may change it. A missing
        // attribute marks the backlight as -1; other errors leave the recorded level alone.
        if (errno == ENOENT) {
            TOVAN_LOG("Backlight %01d is not supported on this model\n", index);
            g_level[bl_index] = -1;
        } else {
            TOVAN_LOG("Failed to update brightness on bl %01d, errno=%d\n", index, errno);
        }
        return -1;
    }
    // The level stands even when the switch fails: its brightness is written.
    if (BacklightOnOff_n(bl_index, state > 0 ? 1 : 0) != 0)
        TOVAN_LOG("Call to BacklightOnOff failed, bl_index %01d\n", index);
    // Recorded only after the brightness write succeeded, and after any clamping: a request above
    // BACK_BRIGHT is remembered as BACK_BRIGHT.
    g_level[bl_index] = static_cast<int>(state);
    return 0;
}

TOVAN_EXPORT int GpioSetLcdBacklight(uint32_t state) { return GpioSetLcdBacklight_n(0, state); }

TOVAN_EXPORT int GpioGetLcdBacklight_n(uint32_t bl_index)
{
    if (!valid_index(TOVAN_SITE, bl_index)) return -1;
    TOVAN_MODULE_GUARD(g_backlightMutex);
    // This is the remembered level, not one read from the driver. It is 0 before the first
    // successful set, because static storage starts at zero. A -1 can mean a missing backlight or
    // a refused index.
    return g_level[bl_index];
}

TOVAN_EXPORT int GpioGetLcdBacklight(void) { return GpioGetLcdBacklight_n(0); }

TOVAN_EXPORT int BacklightOnOff_n(uint32_t bl_index, int bk_lt)
{
    if (!valid_index(TOVAN_SITE, bl_index)) return -1;
    // bl_power is a blanking flag: 0 shows the light.
    int power = 0;
    // The argument is inverted for the driver: 0 writes 1 and 1 writes 0. Other values are logged
    // but still switch the light on, since power keeps its 0.
    if (bk_lt == 0)
        power = 1;
    else if (bk_lt != 1)
        TOVAN_LOG("Invalid value of bk_lt (%d)\n", bk_lt);
    if (write_formatted(Attribute(bl_index, kBlPower).path, "%d", power) < 0) {
        TOVAN_LOG("Failed to update bl_power for bl_index %01d, errno=%d\n", static_cast<int>(bl_index), errno);
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int BacklightOnOff(int bk_lt) { return BacklightOnOff_n(0, bk_lt); }

TOVAN_EXPORT int Backlight_Init(void)
{
    uint32_t screens;
    if (Cap_numDisplay(&screens) < 0) {
        TOVAN_LOG("Call to Cap_numDisplay failed\n");
        return -1;
    }
    // The first failure ends the loop, and backlights already started stay on their start level.
    // With no screens nothing is written and the result is 0.
    for (uint32_t bl_index = 0; bl_index < screens; ++bl_index) {
        if (Backlight_Init_n(bl_index) != 0) {
            TOVAN_LOG("Backlight_Init_n failed for bl_index %01d\n", static_cast<int>(bl_index));
            return -1;
        }
    }
    return 0;
}

// Bypasses the level table: g_level keeps its old value, so GpioGetLcdBacklight_n still reports
// the last level set. bl_power is not touched either.
TOVAN_EXPORT int Backlight_SetRawBrightness_n(uint32_t bl_index, uint32_t brightness)
{
    if (!valid_index(TOVAN_SITE, bl_index)) return -1;
    const int index = static_cast<int>(bl_index);
    // Replaces the level 0 value that Backlight_Init_n stored, and nothing here puts it back. If
    // this write fails, the brightness is left unchanged.
    if (write_formatted(Attribute(bl_index, kDisabledBrightness).path, "0") < 0) {
        TOVAN_LOG("Failed to update disabled_brightness for bl_index %01d, errno=%d\n", index, errno);
        return -1;
    }
    if (write_formatted(Attribute(bl_index, kBrightness).path, "%u", brightness) < 0) {
        TOVAN_LOG("Failed to update brightness for bl_index %01d, errno=%d\n", index, errno);
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int Backlight_SetRawBrightness(uint32_t brightness)
{
    return Backlight_SetRawBrightness_n(0, brightness);
}

TOVAN_EXPORT int Backlight_GetRawBrightness_n(uint32_t bl_index, uint32_t *brightness)
{
    if (!valid_index(TOVAN_SITE, bl_index)) return -1;
    if (!tovan::check::not_null(TOVAN_SITE, brightness, "brightness")) return -1;
    // Asks the driver, so it also sees values set by Backlight_SetRawBrightness_n, which the
    // remembered level does not show. The number is stored directly into the caller's variable.
    int rc = read_formatted(Attribute(bl_index, kBrightness).path, "%u", brightness);
    if (rc <= 0) {
        TOVAN_LOG("Failed to read brightness for bl_index %01d, rc=%d, errno=%d\n", static_cast<int>(bl_index),
                  rc, errno);
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int Backlight_GetRawBrightness(uint32_t *brightness)
{
    return Backlight_GetRawBrightness_n(0, brightness);
}
