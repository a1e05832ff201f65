#include <cstdio>
#include <cerrno>

#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/log.h"
#include "tovan_device_uapi.h"
#include "core/probe.h"
#include "tovan/capability.h"

namespace {

// Negative until a probe succeeds, so a failed probe is repeated by the next call.
int wifi_control_cache = -1;

constexpr const char *kWifiPresence = "/sys/class/wireless/wireless/wifi_presence";
constexpr const char *kBluetoothNode = TOVAN_PROC_DEVICE_TREE "/bluetooth_interface";
constexpr const char *kNfcNode = "/sys/devices/platform/5d00000.spi/of_node/nfc";
constexpr const char *kColorDisplay = TOVAN_DEVICE_TREE "/color-display";
constexpr const char *kMonoDisplay = TOVAN_DEVICE_TREE "/mono-display";

}  // namespace

int tovan::file_flag(TOVAN_SITE_PARAMS, uint32_t *capable, const char *path)
{
    if (!check::not_null(TOVAN_HERE, capable, "capable")) return -1;
    int rc = file_exists(path);
    // Only 0 and 1 are answers from file_exists; other results are failures and must not reach
    // `*capable`.
    if (rc != 0 && rc != 1) return -1;
    *capable = static_cast<uint32_t>(rc);
    return 0;
}

// Cap_WiFi is this function under its exported name, so its messages name it.
extern "C" int wireless_hardware(uint32_t *capable)
{
    if (!tovan::check::not_null(TOVAN_SITE, capable, "capable")) return -1;
    if (wifi_control_cache < 0) wifi_control_cache = enabled_in_device_tree("wifi_control");
    // A device tree without Wi-Fi control settles the answer as 0, and the presence file is not
    // read at all.
    if (wifi_control_cache == 0) {
        *capable = 0;
        return 0;
    }
    if (wifi_control_cache < 0) return -1;
    int rc = read_formatted(kWifiPresence, "%u", capable);
    if (rc <= 0) {
        TOVAN_LOG("Failed to read Wi-Fi module presence, rc=%d, errno=%d\n", rc, errno);
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int Cap_WiFi(uint32_t *capable) __attribute__((alias("wireless_hardware")));

TOVAN_EXPORT int Cap_Bluetooth(uint32_t *capable)
{
    // This call also does the null check, so `*capable` may be read below.
    if (wireless_hardware(capable) == -1) return -1;
    if (*capable != 1) return 0;
    int rc = file_exists(kBluetoothNode);
    // `*capable` still holds the Wi-Fi answer 1 here, so after -1 the caller must not use it.
    if (rc != 0 && rc != 1) return -1;
    *capable = static_cast<uint32_t>(rc);
    return 0;
}

TOVAN_EXPORT int Cap_NFC(uint32_t *capable) { return tovan::file_flag(TOVAN_SITE, capable, kNfcNode); }

TOVAN_EXPORT int Cap_Display(uint32_t *capable)
{
    if (!tovan::check::not_null(TOVAN_SITE, capable, "capable")) return -1;
    int color = file_exists(kColorDisplay);
    if (color < 0) {
        TOVAN_LOG("file_exists API has error checking presence of %s\n", kColorDisplay);
        return -1;
    }
    int mono = file_exists(kMonoDisplay);
    if (mono < 0) {
        TOVAN_LOG("file_exists API has error checking presence of %s\n", kMonoDisplay);
        return -1;
    }
    // Negative results are gone by now, so a sum of 1 means exactly one node exists. Color 1 and
    // mono 0 answer 1; color 0 and mono 1 answer 0. Both or neither is an error.
    switch (color + mono) {
    case 1:
        *capable = color == 1 ? 1 : 0;
        return 0;
    case 2:
        TOVAN_LOG("%s and %s are present in device tree\n", kColorDisplay, kMonoDisplay);
        return -1;
    case 0:
        TOVAN_LOG("%s and %s are absent in device tree\n", kColorDisplay, kMonoDisplay);
        return -1;
    default:
        TOVAN_LOG("Serious issue with file_exists API\n");
        return -1;
    }
}

TOVAN_EXPORT int Cap_numDisplay(uint32_t *num_supported)
{
    if (!tovan::check::not_null(TOVAN_SITE, num_supported, "num_supported")) return -1;
    int n = 0;
    // Counts from device 0 and stops at the first gap or at 2. Device 0 alone gives 1; without
    // device 0 the count is 0, even if device 1 exists.
    while (n < 2) {
        char path[16];
        // snprintf returns the length it needed, so this catches a cut-off path before the wrong
        // file is looked up.
        if (snprintf(path, sizeof path, TOVAN_FB_DEVICE_FORMAT, n) >= static_cast<int>(sizeof path)) return -1;
        int rc = file_exists(path);
        if (rc == 0) break;
        if (rc != 1) return -1;
        ++n;
    }
    *num_supported = static_cast<uint32_t>(n);
    return 0;
}
