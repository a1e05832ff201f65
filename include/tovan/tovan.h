/**
 * @file tovan.h
 * @brief Every family of the phone's hardware-abstraction library.
 *
 * Includes capability.h, fb.h, l2switch.h, eth.h, firewall.h, networking.h, led.h, backlight.h,
 * lcd.h, keypad.h, usbhid.h, usb.h, charger.h, power.h, media.h, hookswitch.h, buttonmodule.h,
 * eeprom.h, time_date.h, file_system.h and ipv6.h; each states its own contract.
 */
#ifndef TOVAN_TOVAN_H
#define TOVAN_TOVAN_H

#include "tovan/capability.h"
#include "tovan/fb.h"
#include "tovan/l2switch.h"
#include "tovan/eth.h"
#include "tovan/firewall.h"
#include "tovan/networking.h"
#include "tovan/led.h"
#include "tovan/backlight.h"
#include "tovan/lcd.h"
#include "tovan/keypad.h"
#include "tovan/usbhid.h"
#include "tovan/charger.h"
#include "tovan/power.h"
#include "tovan/usb.h"
#include "tovan/media.h"
#include "tovan/hookswitch.h"
#include "tovan/buttonmodule.h"
#include "tovan/eeprom.h"
#include "tovan/time_date.h"
#include "tovan/file_system.h"
#include "tovan/ipv6.h"

#endif
