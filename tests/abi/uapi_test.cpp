// The kernel contracts of src/uapi against the tables written out here: the
// library, the virtual phone and the tools all take them from those headers,
// so only an independent copy can notice a changed name or path.
#include <cstdio>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tovan/led.h"
#include "tovan_device_uapi.h"
#include "tovan_led_uapi.h"
#include "tovan_net_uapi.h"

namespace {

// The LED-class device of each LED number, as the phone's kernel names it;
// the public header names the numbers the same.
#define SPECIFIED_LEDS(X) \
    X(0, LED_LA_1) X(1, LED_LA_2) X(2, LED_LA_3) X(3, LED_LA_4) \
    X(4, LED_LA_5) X(5, LED_LA_6) X(6, LED_LA_7) X(7, LED_LA_8) \
    X(8, LED_MSG_A) X(9, LED_MSG_B) X(10, LED_PARTNER_1) X(11, LED_PARTNER_2) \
    X(12, LED_PARTNER_3) X(13, LED_PARTNER_4) X(14, LED_PARTNER_5) X(15, LED_PARTNER_6) \
    X(16, LED_PARTNER_7) X(17, LED_PARTNER_8) X(18, LED_SPEAKER) X(19, LED_HEADSET) \
    X(20, LED_SEND_TO) X(21, LED_A_MUTE) X(22, LED_CALL_LOG) X(23, LED_PARTNER_SHIFT) \
    X(24, LED_LA_1G) X(25, LED_LA_2G) X(26, LED_LA_3G) X(27, LED_LA_4G) \
    X(28, LED_LA_5G) X(29, LED_LA_6G) X(30, LED_LA_7G) X(31, LED_LA_8G) \
    X(32, LED_FORWARD) X(33, LED_HOLD) X(34, LED_LA_9) X(35, LED_LA_10) \
    X(36, LED_LA_11) X(37, LED_LA_12) X(38, LED_LA_13) X(39, LED_LA_14) \
    X(40, LED_LA_15) X(41, LED_LA_16) X(42, LED_LA_17) X(43, LED_LA_18) \
    X(44, LED_LA_19) X(45, LED_LA_20) X(46, LED_LA_21) X(47, LED_LA_22) \
    X(48, LED_LA_23) X(49, LED_LA_24) X(50, LED_LA_9G) X(51, LED_LA_10G) \
    X(52, LED_LA_11G) X(53, LED_LA_12G) X(54, LED_LA_13G) X(55, LED_LA_14G) \
    X(56, LED_LA_15G) X(57, LED_LA_16G) X(58, LED_LA_17G) X(59, LED_LA_18G) \
    X(60, LED_LA_19G) X(61, LED_LA_20G) X(62, LED_LA_21G) X(63, LED_LA_22G) \
    X(64, LED_LA_23G) X(65, LED_LA_24G) X(66, LED_PAGE_LEFT) X(67, LED_PAGE_MIDDLE) \
    X(68, LED_PAGE_RIGHT) X(69, LED_RC90_REDBLUE_1)

#define LED_NAME(number, name) #name,
constexpr const char *kSpecifiedLedNames[] = {SPECIFIED_LEDS(LED_NAME)};
#undef LED_NAME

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

// Each name of the table is a constant of tovan/led.h with the LED's number,
// and each pattern 0-7 one with its own.
TEST(Uapi, LedConstantsOfThePublicHeader)
{
    struct Constant {
        unsigned value, specified;
        const char *name;
    };
#define LED_CONSTANT(number, name) {name, number, #name},
    const Constant leds[] = {SPECIFIED_LEDS(LED_CONSTANT)};
#undef LED_CONSTANT
    ASSERT_EQ(std::size(leds), static_cast<size_t>(TOVAN_LED_COUNT));
    for (const Constant &c : leds) EXPECT_EQ(c.value, c.specified) << c.name;
    const Constant patterns[] = {
        {LED_PATTERN_OFF, 0, "LED_PATTERN_OFF"}, {LED_PATTERN_1, 1, "LED_PATTERN_1"},
        {LED_PATTERN_2, 2, "LED_PATTERN_2"},     {LED_PATTERN_3, 3, "LED_PATTERN_3"},
        {LED_PATTERN_4, 4, "LED_PATTERN_4"},     {LED_PATTERN_5, 5, "LED_PATTERN_5"},
        {LED_PATTERN_6, 6, "LED_PATTERN_6"},     {LED_PATTERN_7, 7, "LED_PATTERN_7"},
    };
    ASSERT_EQ(std::size(patterns), static_cast<size_t>(TOVAN_LED_PATTERNS));
    for (const Constant &c : patterns) EXPECT_EQ(c.value, c.specified) << c.name;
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
