// The power source, the PoE class of the low and high selections, the power
// budget and figures, and the USB current limit that suits the source.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <configdata.h>
#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/capability.h"
#include "tovan/power.h"
#include "tovan/usb.h"
#include "tovan_device_uapi.h"

TOVAN_CACHED_FLAG_QUERY(Cap_PowerStat, "power")


namespace {

#define POWER_SUPPLY TOVAN_POWER_SUPPLY
constexpr char kSource[] = TOVAN_POWER_SOURCE;
constexpr char kSelection[] = TOVAN_POE_CLASS_SELECTION;
constexpr char kConsumption[] = POWER_SUPPLY "power_consumption";
constexpr char kCapacity[] = POWER_SUPPLY "power_capacity";
// The class attribute of selection 0 ("low") and 1 ("high").
// Two arrays of characters, not pointers: no relocation at load.
constexpr char kClass[2][sizeof POWER_SUPPLY "power_poe_class_high"] = {POWER_SUPPLY "power_poe_class_low",
                                                                         POWER_SUPPLY "power_poe_class_high"};

// The stored selection, "low" or "high".
constexpr int kStoredSelection = 113;
constexpr size_t kValueSize = 32;

constexpr uint32_t kMaxClass = 4;
// Hundredths of a watt per class; class 0 is 1294 on the phones in the field.
constexpr uint16_t kBudget[kMaxClass + 1] = {1294, 384, 649, 1295, 2550};

int read_selection(TOVAN_SITE_PARAMS, char (&selection)[10])
{
    int rc = read_formatted(kSelection, "%9s", selection);
    if (rc > 0) return 0;
    TOVAN_LOG_AT(TOVAN_HERE, "Failed to read power_poe_class_selection, rc=%d, errno=%d\n", rc, errno);
    return -1;
}

int read_stored_selection(TOVAN_SITE_PARAMS, char (&value)[kValueSize])
{
    int rc = ConfigData_Read(kStoredSelection, value, sizeof value);
    if (rc >= 0) return 0;
    TOVAN_LOG_AT(TOVAN_HERE, "Failed to read configdata, rc=%d\n", rc);
    return -1;
}

// 0 for "low", 1 for "high", otherwise -1 (logged).
int selection_of(TOVAN_SITE_PARAMS, const char *text)
{
    if (strcmp(text, "low") == 0) return 0;
    if (strcmp(text, "high") == 0) return 1;
    TOVAN_LOG_AT(TOVAN_HERE, "Unexpected value for power_poe_class_selection: \"%s\"\n", text);
    return -1;
}

// The class of selection 0 or 1 from its attribute, or -1 (logged).
int read_class(TOVAN_SITE_PARAMS, int selection)
{
    uint32_t poe;
    int rc = read_formatted(kClass[selection], "%u", &poe);
    if (rc <= 0) {
        TOVAN_LOG_AT(TOVAN_HERE, "Failed to read %s, rc=%d, errno=%d\n", kClass[selection], rc, errno);
        return -1;
    }
    if (poe <= kMaxClass) return static_cast<int>(poe);
    TOVAN_LOG_AT(TOVAN_HERE, "Power data incorrectly configured, class=%u\n", poe);
    return -1;
}

}  // namespace

TOVAN_EXPORT int GpioPowerTypeDetect(void)
{
    char source[12];
    int rc = read_formatted(kSource, "%11s", source);
    if (rc <= 0) {
        TOVAN_LOG("Failed to read power_source, rc=%d, errno=%d\n", rc, errno);
        return -1;
    }
    return strcmp(source, "local") == 0 ? 'L' : 'P';
}

TOVAN_EXPORT int GpioPoePowerClassDetect(void)
{
    char value[kValueSize];
    if (read_stored_selection(TOVAN_SITE, value) != 0) return -1;
    int selection = selection_of(TOVAN_SITE, value);
    if (selection < 0) return -1;
    return read_class(TOVAN_SITE, selection);
}

TOVAN_EXPORT int GpioPoePowerClassDetectRaw(uint32_t *selection, uint32_t *poe)
{
    if (!tovan::check::not_null(TOVAN_SITE, selection, "selection")) return -1;
    if (!tovan::check::not_null(TOVAN_SITE, poe, "poe")) return -1;
    char text[10];
    if (read_selection(TOVAN_SITE, text) != 0) return -1;
    int which = selection_of(TOVAN_SITE, text);
    if (which < 0) return -1;
    // The selection is reported even when its class cannot be read.
    *selection = static_cast<uint32_t>(which);
    int poe_class = read_class(TOVAN_SITE, which);
    if (poe_class < 0) return -1;
    *poe = static_cast<uint32_t>(poe_class);
    return 0;
}

TOVAN_EXPORT int get_power_source(void)
{
    if (GpioPowerTypeDetect() == 'L') {
        uint32_t capacity;
        int rc = read_formatted(kCapacity, "%u", &capacity);
        if (rc <= 0) {
            TOVAN_LOG("Failed to read power_capacity, rc=%d, errno=%d\n", rc, errno);
            return -1;
        }
        return static_cast<int>(capacity);
    }
    // An unreadable source counts as PoE.
    int poe_class = GpioPoePowerClassDetect();
    return poe_class < 0 ? -1 : kBudget[poe_class];
}

TOVAN_EXPORT int get_phone_power(uint32_t *phone_power)
{
    if (!tovan::check::not_null(TOVAN_SITE, phone_power, "phone_power")) return -1;
    uint32_t first, second, third;
    int rc = read_formatted(kConsumption, "%u %u %u", &first, &second, &third);
    if (rc < 3) {
        TOVAN_LOG("Failed to read power_consumption, rc=%d, errno=%d\n", rc, errno);
        return -1;
    }
    uint32_t capacity;
    rc = read_formatted(kCapacity, "%u", &capacity);
    if (rc <= 0) {
        TOVAN_LOG("Failed to read power_capacity, rc=%d, errno=%d\n", rc, errno);
        return -1;
    }
    // The applications take the consumption figures last to first.
    phone_power[0] = third;
    phone_power[1] = second;
    phone_power[2] = first;
    phone_power[3] = capacity;
    return 0;
}

TOVAN_EXPORT int Power_PoeSelectionHasChanged(uint32_t *changed)
{
    if (!tovan::check::not_null(TOVAN_SITE, changed, "changed")) return -1;
    char effective[10];
    if (read_selection(TOVAN_SITE, effective) != 0) return -1;
    char stored[kValueSize];
    if (read_stored_selection(TOVAN_SITE, stored) != 0) return -1;
    *changed = strcmp(effective, stored) != 0;
    return 0;
}

TOVAN_EXPORT int ConfigureUsbPower(void)
{
    // Local power affords the high limit; under PoE the selection in effect
    // decides (an unreadable source counts as PoE).
    char level = '1';
    if (GpioPowerTypeDetect() != 'L') {
        char selection[10];
        if (read_selection(TOVAN_SITE, selection) != 0) return -1;
        if (strcmp(selection, "high") != 0) level = '0';
    }
    if (Usb_Port1_SetMaxSrcPower(level) < 0) {
        TOVAN_LOG("Call to Usb_Port1_SetMaxSrcPower failed\n");
        return -1;
    }
    tovan::plain_line(level == '1' ? "%s: USB current limit set to high\n" : "%s: USB current limit set to low\n",
                      __func__);
    return 0;
}
