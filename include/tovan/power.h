/**
 * @file power.h
 * @brief USB controller roles and limits, the power source, PoE class and
 * budget, and the USB host port's current limit.
 *
 * The power facts are the attributes of /sys/class/power_supply/power/:
 * `power_source` ("local", anything else is PoE), `power_poe_class_selection`
 * (the selection in effect, "low" or "high"), `power_poe_class_low` and
 * `power_poe_class_high` (the PoE class 0-4 of each selection),
 * `power_consumption` (three numbers) and `power_capacity`. The stored
 * selection is configuration store entry 113.
 *
 * Arguments are checked in parameter order; a rejected one is logged as one
 * library line on standard output and the call reads nothing and writes no
 * out-value. Every failure is logged as one library line.
 *
 * errno: a rejected argument sets none; after a failed attribute or store
 * access it is that access's errno, as logged.
 *
 * Threads: no function takes a lock or keeps state beyond the two
 * controller caches of Cap_USB() (plain integers; two first callers may
 * both probe), so every function may be called from any thread.
 */
#ifndef TOVAN_POWER_H
#define TOVAN_POWER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The USB controllers and their roles: bits 0-1 the role code of
 * controller 1 ("300000.usb", its `dr_mode` "host" 1, "peripheral" 2,
 * "otg" 3), bits 2-3 that of controller 2 ("400000.usb", its big-endian
 * `mode` cell 1-3), bit 4 (16) the USB host power control ("usbpower").
 * A disabled controller adds 0. The controllers' enabled states and the
 * power control flag are cached once asked successfully; the roles are read
 * on every call.
 * @param[out] caps receives the mask
 * @return 0; or -1 for a NULL pointer ("caps is NULL"), a device-tree
 *         question that cannot be answered (silent, asked again next call),
 *         or a role that cannot be read or is unknown (logged); `*caps`
 *         then holds the bits found so far and must not be used */
int Cap_USB(uint32_t *caps);

/** Whether a host is connected to a controller working as a peripheral,
 * from its `connection` attribute (index 0
 * /sys/kernel/debug/300000.usb/connection, index 1
 * /sys/devices/platform/400000.usb/musb-fdrc/connection).
 * @param index controller 0 or 1, checked before the pointer
 * @param[out] status receives 1 (a non-zero number read) or 0
 * @return 0; or -1 with `*status` untouched for a bad index, a NULL
 *         pointer, or an attribute that does not hold a number */
int Usb_Port_Get_Peripheral_Status(uint32_t index, uint32_t *status);

/** The number of current-limit GPIOs of the USB host port: the size of
 * /proc/device-tree/usbpower/limit_gpio divided by 16 (0 without it).
 * @param[out] num_gpios receives the count
 * @return 0; or -1 with `*num_gpios` untouched for a NULL pointer or a
 *         property that cannot be looked at */
int Cap_numUSBLimitGPIO(uint32_t *num_gpios);

/** The power source, from `power_source`.
 * @return 'L' (76) when it reads exactly "local", 'P' (80) otherwise, or -1
 *         when it cannot be read */
int GpioPowerTypeDetect(void);

/** The PoE class of the stored selection (entry 113, "low" or "high"), read
 * from that selection's class attribute.
 * @return the class 0-4; or -1 for an unreadable store or attribute, a
 *         stored text other than "low" or "high", or a class above 4 */
int GpioPoePowerClassDetect(void);

/** The selection in effect (`power_poe_class_selection`) and its PoE class.
 * @param[out] selection receives 0 ("low") or 1 ("high"), as soon as the
 *        selection is recognised: also when its class then fails
 * @param[out] poe receives the class 0-4
 * @return 0; or -1 for a NULL pointer, an unreadable or unknown selection,
 *         an unreadable class or one above 4 (`*poe` untouched) */
int GpioPoePowerClassDetectRaw(uint32_t *selection, uint32_t *poe);

/** The phone's power budget in hundredths of a watt: `power_capacity` under
 * local power; under PoE (or when the source cannot be read) the budget of
 * the stored selection's class: 1294, 384, 649, 1295 or 2550 for classes 0-4.
 * @return the budget, or -1 when it cannot be told */
int get_power_source(void);

/** The power figures: the three numbers of `power_consumption` last to
 * first, then `power_capacity`.
 * @param[out] phone_power four values, written only when both attributes
 *        were read
 * @return 0; or -1 for a NULL pointer, fewer than three consumption
 *         numbers, or an unreadable capacity */
int get_phone_power(uint32_t *phone_power);

/** Whether the selection in effect differs from the stored one (an exact
 * comparison of the two texts, whatever they hold).
 * @param[out] changed receives 1 (they differ) or 0
 * @return 0; or -1 with `*changed` untouched for a NULL pointer or an
 *         unreadable attribute or store */
int Power_PoeSelectionHasChanged(uint32_t *changed);

/** Sets the USB host port's current limit for the power source: high ('1')
 * under local power, under PoE high for the selection in effect "high" and
 * low ('0') otherwise, through Usb_Port1_SetMaxSrcPower(). Then prints
 * "ConfigureUsbPower: USB current limit set to high" (or "low") without the
 * library prefix.
 * @return 0; or -1 when the selection cannot be read or the limit not set */
int ConfigureUsbPower(void);

/** Start-up: on a board with USB host power control (Cap_USBHost()) sets
 * the current limit with ConfigureUsbPower(); otherwise does nothing.
 * @return 0; or -1 when the capability cannot be told or the limit not set */
int GpioInit2(void);

/** Does nothing.
 * @return 0 */
int GpioInit(void);
/** Does nothing.
 * @return 0 */
int GpioExit(void);

#ifdef __cplusplus
}
#endif

#endif
