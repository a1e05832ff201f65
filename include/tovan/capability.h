/**
 * @file capability.h
 * @brief Hardware capability queries: which hardware this phone model has.
 *
 * Each query writes its answer through its one pointer and returns 0, or
 * returns -1 and writes nothing (Cap_Bluetooth is the one exception, see
 * there). A NULL pointer is rejected first, after one library log line on
 * standard output, and nothing is probed.
 *
 * Most queries are flags over one device-tree node, probed with the platform
 * library's enabled_in_device_tree(): 1 when the node is present and its
 * status is absent, "okay" or "ok", 0 when it is absent or disabled. A
 * successful probe is cached for the life of the process; a failed one is
 * not, so the next call probes again.
 *
 * errno: the library never sets it. After a rejected NULL pointer it is
 * whatever it was before; after a failed probe it is what the failing
 * platform call left, which says little (the probe also fails for
 * conditions that set no errno of their own).
 *
 * Threads: no query takes a lock. A cache is a plain variable, so two
 * threads making a cached query for the first time at once race on it; once
 * it holds an answer, calls only read it. The library's load makes the first
 * call of Cap_ButtonModuleSlave(), Cap_ButtonModule() and Cap_Ethernet().
 * The uncached queries keep no state and may be called from any thread.
 */
#ifndef TOVAN_CAPABILITY_H
#define TOVAN_CAPABILITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** @name Cached device-tree flags
 * Each returns 0 after writing 1 (present) or 0 (absent or disabled) to
 * `*capable`, or -1 for a NULL pointer or a failed probe, writing nothing.
 * @{ */

/** The button-module slave: device-tree node "button-slave". Without it
 * the library does not open the slave's device.
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_ButtonModuleSlave(uint32_t *capable);
/** The button module: device-tree node "button". Without it the library
 * does not open the module's request device.
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_ButtonModule(uint32_t *capable);
/** Whether the phone has Ethernet: device-tree node "ethernet". Without it
 * the library does not open the network driver device (see Net_fd).
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_Ethernet(uint32_t *capable);
/** The USB host port: device-tree node "usbpower".
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_USBHost(uint32_t *capable);
/** Whether the phone has a handset charger: device-tree node "handset_charger".
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_ChsCharger(uint32_t *capable);
/** The power-status hardware: device-tree node "power".
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_PowerStat(uint32_t *capable);
/** Whether the phone has audio: device-tree node "css".
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_Audio(uint32_t *capable);
/** Whether the phone has a handset amplifier: device-tree node "handset_amp".
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_HandsetAmp(uint32_t *capable);
/** Whether the phone has a headset port: device-tree node "headset".
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_Headset(uint32_t *capable);
/** Whether the phone has a hook switch: device-tree node "hookswitch".
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched */
int Cap_Hookswitch(uint32_t *capable);

/** @} */

/** @name Wireless
 * @{ */

/** The Wi-Fi module presence value (normally 0 or 1).
 *
 * The cached flag "wifi_control" comes first: 0 when disabled, with no
 * further read. When it is enabled, the value is read as an unsigned decimal
 * from /sys/class/wireless/wireless/wifi_presence on every call, unchecked.
 * @param[out] capable receives 0, or the presence value read
 * @return 0, or -1 with `*capable` untouched (NULL pointer, failed probe, or
 *         an attribute that could not be read or held no number; the last
 *         logs a line with the platform call's result and errno) */
int Cap_WiFi(uint32_t *capable);
/** 1 only when the Wi-Fi module is present and the phone has Bluetooth.
 *
 * Runs Cap_WiFi() first, through the same pointer. When its value is not 1,
 * that value is the answer; otherwise the node
 * /proc/device-tree/bluetooth_interface decides, checked on every call.
 * @param[out] capable receives the answer
 * @return 0; or -1 when Cap_WiFi() failed (`*capable` untouched) or the
 *         Bluetooth node could not be checked (`*capable` then already holds
 *         the Wi-Fi value 1) */
int Cap_Bluetooth(uint32_t *capable);
/** Whether the phone has NFC: the node
 * /sys/devices/platform/5d00000.spi/of_node/nfc exists. Checked on every
 * call, nothing cached.
 * @param[out] capable receives 0 or 1
 * @return 0, or -1 with `*capable` untouched when the check itself failed */
int Cap_NFC(uint32_t *capable);

/** @} */

/** @name Screens
 * Checked on every call, nothing cached.
 * @{ */

/** 1 colour display, 0 monochrome display: which of the device-tree nodes
 * color-display and mono-display (under /sys/firmware/devicetree/base)
 * exists.
 * @param[out] capable receives 1 or 0
 * @return 0; or -1 with `*capable` untouched when a check failed or when
 *         both or neither node exists (each logged) */
int Cap_Display(uint32_t *capable);
/** Number of screens: 0, 1 or 2, counting the framebuffers /dev/fb0 and
 * /dev/fb1 up to the first that does not exist.
 * @param[out] num_supported receives the count
 * @return 0, or -1 with `*num_supported` untouched when a check failed */
int Cap_numDisplay(uint32_t *num_supported);

/** @} */

#ifdef __cplusplus
}
#endif

#endif
