// The LED table: the LED numbers are the callers' interface and do not
// change; each name is the LED's device under /sys/class/leds. The library,
// the virtual phone's LED panel and the tools name LEDs from this one table.
#pragma once

namespace tovan {

inline constexpr const char *kLedNames[] = {
    "LED_LA_1",      "LED_LA_2",      "LED_LA_3",      "LED_LA_4",
    "LED_LA_5",      "LED_LA_6",      "LED_LA_7",      "LED_LA_8",
    "LED_MSG_A",     "LED_MSG_B",     "LED_PARTNER_1", "LED_PARTNER_2",
    "LED_PARTNER_3", "LED_PARTNER_4", "LED_PARTNER_5", "LED_PARTNER_6",
    "LED_PARTNER_7", "LED_PARTNER_8", "LED_SPEAKER",   "LED_HEADSET",
    "LED_SEND_TO",   "LED_A_MUTE",    "LED_CALL_LOG",  "LED_PARTNER_SHIFT",
    "LED_LA_1G",     "LED_LA_2G",     "LED_LA_3G",     "LED_LA_4G",
    "LED_LA_5G",     "LED_LA_6G",     "LED_LA_7G",     "LED_LA_8G",
    "LED_FORWARD",   "LED_HOLD",      "LED_LA_9",      "LED_LA_10",
    "LED_LA_11",     "LED_LA_12",     "LED_LA_13",     "LED_LA_14",
    "LED_LA_15",     "LED_LA_16",     "LED_LA_17",     "LED_LA_18",
    "LED_LA_19",     "LED_LA_20",     "LED_LA_21",     "LED_LA_22",
    "LED_LA_23",     "LED_LA_24",     "LED_LA_9G",     "LED_LA_10G",
    "LED_LA_11G",    "LED_LA_12G",    "LED_LA_13G",    "LED_LA_14G",
    "LED_LA_15G",    "LED_LA_16G",    "LED_LA_17G",    "LED_LA_18G",
    "LED_LA_19G",    "LED_LA_20G",    "LED_LA_21G",    "LED_LA_22G",
    "LED_LA_23G",    "LED_LA_24G",    "LED_PAGE_LEFT", "LED_PAGE_MIDDLE",
    "LED_PAGE_RIGHT", "LED_RC90_REDBLUE_1",
};
static_assert(sizeof kLedNames / sizeof kLedNames[0] == 70, "LED numbers 0 to 69");

}  // namespace tovan

// A LED's device directory and its brightness attribute, from its name.
// Macros, so that a message naming the attribute is still one literal format
// string.
#define TOVAN_LED_DIR_FORMAT "/sys/class/leds/%s"
#define TOVAN_LED_PATH_FORMAT TOVAN_LED_DIR_FORMAT "/brightness"
