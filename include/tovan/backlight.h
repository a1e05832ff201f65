/**
 * @file backlight.h
 * @brief The screens' backlights: eight levels, on/off and raw brightness.
 *
 * Backlight `bl_index` 0 or 1 is the backlight-class device
 * /sys/class/backlight/dvf9a-bl.N of screen N, with the attributes
 * `brightness` (raw brightness), `bl_power` (0 on, 1 blanked) and
 * `disabled_brightness`. A level (`state`) is 0-7: level 0 is the lowest
 * and blanks the backlight, levels 1-7 switch it on. The raw brightness of a
 * level is the text of configuration store entry 245 + level (backlight 0)
 * or 261 + level (backlight 1), written to `brightness` as the store holds
 * it, so each model has its own curve.
 *
 * The library keeps the level last set on each backlight (its level cache):
 * 0 when the library is loaded, the level of the last successful
 * GpioSetLcdBacklight_n(), and -1 once a level write found the backlight
 * missing, until a later one succeeds. Raw writes and on/off switching leave
 * it as it is.
 *
 * Each function of a pair takes `bl_index` first; its twin without the `_n`
 * suffix is the same call on backlight 0, messages included.
 *
 * Arguments are checked in parameter order; a rejected one is logged as one
 * library line on standard output and the call touches neither a device nor
 * the level cache nor an out-value.
 *
 * errno: a rejected argument sets none; after a failed attribute access it
 * is that access's errno, as logged.
 *
 * Threads: GpioSetLcdBacklight_n() and GpioGetLcdBacklight_n() hold the
 * library's backlight lock (thread cancellation disabled meanwhile) while
 * they write the level and its on/off switch and read or update the level
 * cache; the store is read before the lock is taken. The other functions
 * take no lock: each is one or two attribute accesses, safe from any thread,
 * but one can interleave with a level write on the same backlight.
 */
#ifndef TOVAN_BACKLIGHT_H
#define TOVAN_BACKLIGHT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The highest level, BACK_BRIGHT. */
#define BACK_BRIGHT 7

/** Whether the phone has a backlight: the attribute
 * /sys/class/backlight/dvf9a-bl.0/brightness exists (only the first
 * backlight is looked at). Checked on every call, nothing cached, no lock.
 * @param[out] capable receives 1 (present) or 0 (absent)
 * @return 0; or -1 with `*capable` untouched for a NULL pointer (logged
 *         "capable is NULL") or when presence could not be checked */
int Cap_Backlight(uint32_t *capable);

/** Sets a backlight to a level: reads the level's raw brightness from the
 * store, writes it to `brightness`, then switches the backlight on (level
 * 1-7) or blanks it (level 0) through BacklightOnOff_n(), and keeps the
 * level in the cache. A failed on/off switch is logged and passed over.
 * @param bl_index backlight 0 or 1
 * @param state level 0-7; a larger one (any negative one too, as the value
 *        is unsigned) is logged and taken as 7
 * @return 0; or -1 for a rejected index, a failed store read (nothing
 *         written), or a failed `brightness` write: when that attribute is
 *         missing ("not supported on this model") the level cache becomes
 *         -1, otherwise it is kept */
int GpioSetLcdBacklight_n(uint32_t bl_index, uint32_t state);
/** GpioSetLcdBacklight_n() on backlight 0.
 * @param state level 0-7, see GpioSetLcdBacklight_n()
 * @return as GpioSetLcdBacklight_n() */
int GpioSetLcdBacklight(uint32_t state);

/** The level last set on a backlight, from the level cache; the device is
 * not read.
 * @param bl_index backlight 0 or 1
 * @return the level 0-7 (0 before any setting), -1 after a level write
 *         found the backlight missing, or -1 for a rejected index */
int GpioGetLcdBacklight_n(uint32_t bl_index);
/** GpioGetLcdBacklight_n() on backlight 0.
 * @return as GpioGetLcdBacklight_n() */
int GpioGetLcdBacklight(void);

/** Switches a backlight on or off: writes 0 (on) or 1 (blanked) to
 * `bl_power`. The level cache is not changed.
 * @param bl_index backlight 0 or 1
 * @param bk_lt 1 on, 0 off; any other value is logged and switches on
 * @return 0; or -1 for a rejected index or a failed write */
int BacklightOnOff_n(uint32_t bl_index, int bk_lt);
/** BacklightOnOff_n() on backlight 0.
 * @param bk_lt 1 on, 0 off, see BacklightOnOff_n()
 * @return as BacklightOnOff_n() */
int BacklightOnOff(int bk_lt);

/** Start-up of every screen's backlight (LcdInit() runs it): for each
 * screen that Cap_numDisplay() counts, writes the level-0 raw brightness
 * to `disabled_brightness`, then sets level 6 with GpioSetLcdBacklight_n(),
 * which switches the backlight on. Stops at the first backlight that fails;
 * those before it stay initialised.
 * @return 0 (also with no screen); -1 when the screens could not be
 *         counted or a backlight failed, each step logged */
int Backlight_Init(void);

/** Sets a backlight's raw brightness: writes "0" to `disabled_brightness`,
 * then the value to `brightness`. Neither `bl_power` nor the level cache is
 * touched.
 * @param bl_index backlight 0 or 1
 * @param brightness raw brightness, written in decimal
 * @return 0; or -1 for a rejected index or a failed write (after a failed
 *         `brightness` write, `disabled_brightness` already holds 0) */
int Backlight_SetRawBrightness_n(uint32_t bl_index, uint32_t brightness);
/** Backlight_SetRawBrightness_n() on backlight 0.
 * @param brightness raw brightness
 * @return as Backlight_SetRawBrightness_n() */
int Backlight_SetRawBrightness(uint32_t brightness);

/** Reads a backlight's raw brightness: the decimal number in `brightness`.
 * @param bl_index backlight 0 or 1, checked first
 * @param[out] brightness receives the value; must not be NULL
 * @return 0; or -1 with `*brightness` untouched for a rejected argument or
 *         an attribute that could not be read or held no number */
int Backlight_GetRawBrightness_n(uint32_t bl_index, uint32_t *brightness);
/** Backlight_GetRawBrightness_n() on backlight 0.
 * @param[out] brightness receives the value; must not be NULL
 * @return as Backlight_GetRawBrightness_n() */
int Backlight_GetRawBrightness(uint32_t *brightness);

#ifdef __cplusplus
}
#endif

#endif
