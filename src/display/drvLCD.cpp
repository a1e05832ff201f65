// The screens' start-up and the first screen's contrast.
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
#include "tovan/lcd.h"

namespace {

constexpr char kContrast[] = "/sys/class/graphics/fb0/device/contrast";
// Raw contrast of c chevrons: entry 212 + c.
constexpr int kContrastEntry = 212;
constexpr int kMinChevrons = 1;
constexpr int kMaxChevrons = 15;
constexpr int kStartChevrons = 8;
constexpr size_t kValueSize = 32;

constexpr size_t kPathSize = 128;
constexpr char kPathFormat[] = "/sys/class/graphics/fb%01d/device/%s";
constexpr char kFbOwner[] = "fbowner";
constexpr char kPriority[] = "priority";
constexpr char kPolicy[] = "policy";
// Screens are counted up to 2 before a path is made, so the longest fits.
static_assert(sizeof "/sys/class/graphics/fb1/device/priority" <= kPathSize);

// Linux's number of the first-in-first-out real-time policy.
constexpr int kSchedFifo = 1;

// The chevrons last set; -1 once the contrast attribute was found missing.
int g_chevrons;
// The display driver thread's priority for the next LcdInit.
int g_priority = 18;

pthread_mutex_t g_lcdMutex = PTHREAD_MUTEX_INITIALIZER;

// The path of one attribute of screen `screen`.
struct Attribute {
    char path[kPathSize];
    Attribute(uint32_t screen, const char *name)
    {
        snprintf(path, sizeof path, kPathFormat, static_cast<int>(screen), name);
    }
};

// Where the driver has a priority, its thread goes real-time: the policy
// first, as the driver applies the priority to the policy it holds.
int SetThreadPriorityIfApplicable(uint32_t screen, int priority)
{
    const int index = static_cast<int>(screen);
    Attribute priority_path(screen, kPriority);
    // A failed check is no proof of absence: try the writes.
    if (file_exists(priority_path.path) == 0) return 0;
    if (write_formatted(Attribute(screen, kPolicy).path, "%d", kSchedFifo) < 0) {
        TOVAN_LOG("Failed to write policy for LCDindex %01d, errno=%d\n", index, errno);
        return -1;
    }
    if (write_formatted(priority_path.path, "%d", priority) < 0) {
        TOVAN_LOG("Failed to write priority for LCDindex %01d, errno=%d\n", index, errno);
        return -1;
    }
    return 0;
}

}  // namespace

TOVAN_EXPORT int Cap_Contrast(uint32_t *capable) { return tovan::file_flag(TOVAN_SITE, capable, kContrast); }

TOVAN_EXPORT int LcdContrastSet(int chevrons)
{
    if (chevrons < kMinChevrons || chevrons > kMaxChevrons) {
        TOVAN_LOG("chevrons (%d) is outside the range 1-15\n", chevrons);
        return -1;
    }
    // The store is slow: read it before taking the lock.
    int entry = kContrastEntry + chevrons;
    char value[kValueSize];
    int rc = ConfigData_Read(entry, value, sizeof value);
    if (rc < 0) {
        TOVAN_LOG("Failed to read configdata (index = %d), rc=%d\n", entry, rc);
        return -1;
    }
    TOVAN_MODULE_GUARD(g_lcdMutex);
    if (write_formatted(kContrast, "%s", value) < 0) {
        if (errno == ENOENT) {
            TOVAN_LOG("Contrast is not supported on this model\n");
            g_chevrons = -1;
        } else {
            TOVAN_LOG("Failed to write contrast, errno=%d\n", errno);
        }
        return -1;
    }
    g_chevrons = chevrons;
    return 0;
}

TOVAN_EXPORT int LcdRawContrastSet(uint32_t contrast)
{
    TOVAN_MODULE_GUARD(g_lcdMutex);
    if (write_formatted(kContrast, "%u", contrast) < 0) {
        if (errno == ENOENT)
            TOVAN_LOG("Contrast is not supported on this model\n");
        else
            TOVAN_LOG("Failed to write contrast, errno = %d\n", errno);
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int LcdContrastGet(void)
{
    TOVAN_MODULE_GUARD(g_lcdMutex);
    return g_chevrons;
}

TOVAN_EXPORT int LCDPreInit(int priority)
{
    if (priority < 1 || priority > 99) {
        TOVAN_LOG("Priority (%d) outside the range 1-99\n", priority);
        return -1;
    }
    g_priority = priority;
    return 0;
}

TOVAN_EXPORT int LcdInit(void)
{
    uint32_t screens, contrast, backlight;
    if (Cap_numDisplay(&screens) < 0) {
        TOVAN_LOG("Call to Cap_numDisplay failed\n");
        return -1;
    }
    if (Cap_Contrast(&contrast) < 0) {
        TOVAN_LOG("Call to Cap_Contrast failed\n");
        return -1;
    }
    if (Cap_Backlight(&backlight) < 0) {
        TOVAN_LOG("Call to Cap_Backlight failed\n");
        return -1;
    }
    for (uint32_t screen = 0; screen < screens; ++screen) {
        if (write_formatted(Attribute(screen, kFbOwner).path, "app") < 0) {
            TOVAN_LOG("Failed to update fbowner on LCD %01d, errno=%d\n", static_cast<int>(screen), errno);
            return -1;
        }
        if (SetThreadPriorityIfApplicable(screen, g_priority) != 0) {
            TOVAN_LOG("Call to SetThreadPriorityIfApplicable failed\n");
            return -1;
        }
        if (screen == 0 && contrast != 0 && LcdContrastSet(kStartChevrons) != 0) {
            TOVAN_LOG("Call to LcdContrastSet failed\n");
            return -1;
        }
    }
    if (backlight != 0 && Backlight_Init() != 0) {
        TOVAN_LOG("Call to Backlight_Init() failed\n");
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int LcdClose(void) { return 0; }

// Nothing to reset either: one placeholder under both names.
TOVAN_EXPORT int LcdReset(void) __attribute__((alias("LcdClose")));
