/**
 * @file tovan.h
 * @brief Every family of the phone's hardware-abstraction library.
 *
 * Includes capability.h, fb.h, l2switch.h, led.h, backlight.h, lcd.h, keypad.h, usbhid.h,
 * usb.h, charger.h, power.h and ipv6.h; each states its own contract.
 */
#ifndef TOVAN_TOVAN_H
#define TOVAN_TOVAN_H

#include "tovan/capability.h"
#include "tovan/fb.h"
#include "tovan/l2switch.h"
#include "tovan/led.h"
#include "tovan/backlight.h"
#include "tovan/lcd.h"
#include "tovan/keypad.h"
#include "tovan/usbhid.h"
#include "tovan/charger.h"
#include "tovan/power.h"
#include "tovan/usb.h"
#include "tovan/ipv6.h"

#endif
