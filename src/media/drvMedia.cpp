// Audio hardware: capability answers, the handset amplifier's switch, and
// the entry points of audio and DSP controls that this library does not
// implement (the phone's audio software owns that hardware).
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "core/probe.h"
#include "core/attribute.h"
#include "tovan/capability.h"
#include "tovan/media.h"

TOVAN_CACHED_FLAG_QUERY(Cap_Audio, "css")
TOVAN_CACHED_FLAG_QUERY(Cap_HandsetAmp, "handset_amp")
TOVAN_CACHED_FLAG_QUERY(Cap_Headset, "headset")
TOVAN_CACHED_FLAG_QUERY(Cap_Hookswitch, "hookswitch")

namespace {

constexpr char kHandsetType[] = "/sys/class/handset/type/type";
constexpr char kAmpEnable[] = "/sys/class/handset/amp/amp_enable";

// The TDM interfaces' device-tree nodes, bit i of the mask for node i. One
// string with a fixed stride, so the table needs no relocated pointers.
constexpr unsigned kTdmStride = 12;
constexpr char kTdmNodes[] = "5f00000.tdm\0" "6000000.tdm\0" "6600000.tdm";
constexpr unsigned kTdmCount = sizeof kTdmNodes / kTdmStride;
static_assert(sizeof kTdmNodes == kTdmCount * kTdmStride && kTdmCount == 3);
static_assert(kTdmNodes[kTdmStride - 1] == '\0' && kTdmNodes[2 * kTdmStride - 1] == '\0');

// Per node: -1 not asked yet or undetermined (asked again), else the answer.
int g_tdmCache[kTdmCount] = {-1, -1, -1};

// The amplifier functions need the amplifier: without it, or when that
// cannot be told, they log this under their own name.
bool has_amplifier(TOVAN_SITE_PARAMS)
{
    uint32_t amp;
    if (Cap_HandsetAmp(&amp) == 0 && amp != 0) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "Handset Amplifier not supported!\n");
    return false;
}

int not_implemented(TOVAN_SITE_PARAMS)
{
    TOVAN_LOG_AT(TOVAN_HERE, "Not implemented yet!\n");
    return -1;
}

}  // namespace

TOVAN_EXPORT int Cap_HandsetType(uint32_t *capable)
{
    if (!tovan::check::not_null(TOVAN_SITE, capable, "capable")) return -1;
    // Nine bytes for "%8s": a longer word is cut to its first eight letters.
    char word[9];
    *capable = read_formatted(kHandsetType, "%8s", word) >= 1 && strcmp(word, "wireless") == 0;
    return 0;
}

TOVAN_EXPORT int Cap_TDM(uint32_t *tdmifmask)
{
    if (!tovan::check::not_null(TOVAN_SITE, tdmifmask, "tdmifmask")) return -1;
    uint32_t mask = 0;
    for (unsigned i = 0; i < kTdmCount; ++i) {
        int &cache = g_tdmCache[i];
        if (cache < 0) cache = enabled_in_device_tree(kTdmNodes + i * kTdmStride);
        if (cache > 0) mask |= 1u << i;
    }
    *tdmifmask = mask;
    return 0;
}

TOVAN_EXPORT int Media_GetHandsetAmpState(uint32_t *state)
{
    if (!tovan::check::not_null(TOVAN_SITE, state, "state") || !has_amplifier(TOVAN_SITE)) return -1;
    return tovan::attribute::read_attribute(TOVAN_SITE, kAmpEnable, state, "state");
}

TOVAN_EXPORT int Media_SetHandsetAmpState(uint32_t state)
{
    if (state > 1) {
        TOVAN_LOG("invalid handset amp state value to set.\n");
        return -1;
    }
    if (!has_amplifier(TOVAN_SITE)) return -1;
    if (write_formatted(kAmpEnable, "%u", state) < 0) {
        TOVAN_LOG("Failed to write state, errno=%d\n", errno);
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int GpioSetMicHandsetEnable(void) { return not_implemented(TOVAN_SITE); }
TOVAN_EXPORT int GpioSetMicHeadsetEnable(void) { return not_implemented(TOVAN_SITE); }
TOVAN_EXPORT int GpioSetLSAmplifier(void) { return not_implemented(TOVAN_SITE); }

// The DSP control interface: exported, none of it implemented. One body
// under every name that returns a result.
TOVAN_EXPORT int libSharcInit(void) { return -1; }
TOVAN_EXPORT int libSharcGetRegister(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcSetRegister(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcSetRedLed(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcSetBlueLed(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcConfig(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcMicCal(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcKelvorBandwidth(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcKelvorAvtiveInputs(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcKelvorVolume(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcRegisterCallback(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT int libSharcRegisterEvent(void) __attribute__((alias("libSharcInit")));
TOVAN_EXPORT void libSharcTerm(void) {}
