// The kernel contracts of src/uapi against the tables written out here: the
// library, the virtual phone and the tools all take them from those headers,
// so only an independent copy can notice a changed name or path.
#include <cstdio>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tovan_device_uapi.h"
#include "tovan_led_uapi.h"
#include "tovan_net_uapi.h"

namespace {

// The LED-class device of each LED number, as the phone's kernel names it.
constexpr const char *kSpecifiedLedNames[] = {
    /*  0 */ "LED_LA_1", "LED_LA_2", "LED_LA_3", "LED_LA_4",
    /*  4 */ "LED_LA_5", "LED_LA_6", "LED_LA_7", "LED_LA_8",
    /*  8 */ "LED_MSG_A", "LED_MSG_B", "LED_PARTNER_1", "LED_PARTNER_2",
    /* 12 */ "LED_PARTNER_3", "LED_PARTNER_4", "LED_PARTNER_5", "LED_PARTNER_6",
    /* 16 */ "LED_PARTNER_7", "LED_PARTNER_8", "LED_SPEAKER", "LED_HEADSET",
    /* 20 */ "LED_SEND_TO", "LED_A_MUTE", "LED_CALL_LOG", "LED_PARTNER_SHIFT",
    /* 24 */ "LED_LA_1G", "LED_LA_2G", "LED_LA_3G", "LED_LA_4G",
    /* 28 */ "LED_LA_5G", "LED_LA_6G", "LED_LA_7G", "LED_LA_8G",
    /* 32 */ "LED_FORWARD", "LED_HOLD", "LED_LA_9", "LED_LA_10",
    /* 36 */ "LED_LA_11", "LED_LA_12", "LED_LA_13", "LED_LA_14",
    /* 40 */ "LED_LA_15", "LED_LA_16", "LED_LA_17", "LED_LA_18",
    /* 44 */ "LED_LA_19", "LED_LA_20", "LED_LA_21", "LED_LA_22",
    /* 48 */ "LED_LA_23", "LED_LA_24", "LED_LA_9G", "LED_LA_10G",
    /* 52 */ "LED_LA_11G", "LED_LA_12G", "LED_LA_13G", "LED_LA_14G",
    /* 56 */ "LED_LA_15G", "LED_LA_16G", "LED_LA_17G", "LED_LA_18G",
    /* 60 */ "LED_LA_19G", "LED_LA_20G", "LED_LA_21G", "LED_LA_22G",
    /* 64 */ "LED_LA_23G", "LED_LA_24G", "LED_PAGE_LEFT", "LED_PAGE_MIDDLE",
    /* 68 */ "LED_PAGE_RIGHT", "LED_RC90_REDBLUE_1",
};

// Formatted with the literal format itself, so the compiler checks its
// conversions against the argument the library passes.
std::string led_path(const char *name)
{
    char path[64];
    int n = snprintf(path, sizeof path, TOVAN_LED_PATH_FORMAT, name);
    EXPECT_TRUE(n >= 0 && n < static_cast<int>(sizeof path));
    return path;
}

TEST(Uapi, LedNamesAreTheSpecifiedOnesInLedNumberOrder)
{
    ASSERT_EQ(std::size(tovan::kLedNames), std::size(kSpecifiedLedNames));
    for (size_t led = 0; led < std::size(kSpecifiedLedNames); ++led)
        EXPECT_STREQ(tovan::kLedNames[led], kSpecifiedLedNames[led]) << "LED " << led;
}

TEST(Uapi, LedAttributePaths)
{
    struct Case {
        unsigned led;
        const char *path;
    };
    const Case cases[] = {
        {0, "/sys/class/leds/LED_LA_1/brightness"},
        {18, "/sys/class/leds/LED_SPEAKER/brightness"},
        {69, "/sys/class/leds/LED_RC90_REDBLUE_1/brightness"},  // the longest name
    };
    for (const Case &c : cases)
        EXPECT_EQ(led_path(tovan::kLedNames[c.led]), c.path) << "LED " << c.led;
    char dir[64];
    snprintf(dir, sizeof dir, TOVAN_LED_DIR_FORMAT, "LED_HOLD");
    EXPECT_STREQ(dir, "/sys/class/leds/LED_HOLD");
}

TEST(Uapi, DeviceNodes)
{
    EXPECT_STREQ(TOVAN_NET_DEVICE, "/dev/tovan-net");
    EXPECT_STREQ(TOVAN_KEYPAD_DEVICE, "/dev/input/event0");
    EXPECT_STREQ(TOVAN_USBHID_DEVICE, "/dev/usb/hiddev0");
    EXPECT_STREQ(TOVAN_KEYPAD_DEBOUNCE, "/sys/class/input/input0/device/debounce_delay");
    EXPECT_STREQ(TOVAN_DEVICE_TREE, "/sys/firmware/devicetree/base");
    EXPECT_STREQ(TOVAN_PROC_DEVICE_TREE, "/proc/device-tree");
    char fb[16];
    snprintf(fb, sizeof fb, TOVAN_FB_DEVICE_FORMAT, 1);
    EXPECT_STREQ(fb, "/dev/fb1");
}

}  // namespace
