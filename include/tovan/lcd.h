/**
 * @file lcd.h
 * @brief Screen start-up and the first screen's contrast.
 *
 * Contrast is the attribute /sys/class/graphics/fb0/device/contrast of the
 * first screen. It is set in chevrons, 15 user steps 1-15 whose raw values
 * are the text of configuration store entries 213-227 (212 + chevrons),
 * written as the store holds it, or as a raw value. The library keeps the
 * chevrons last set: 0 when it is loaded, the chevrons of the last
 * successful LcdContrastSet(), and -1 once a contrast write found the
 * attribute missing.
 *
 * Start-up (LcdInit()) hands each screen N to the applications (writes
 * "app" to /sys/class/graphics/fbN/device/fbowner), raises the display
 * driver's thread to the real-time policy SCHED_FIFO at the priority of
 * LCDPreInit() (18 unless set) where the driver has a `priority` attribute,
 * sets 8 chevrons where the contrast attribute exists, and runs
 * Backlight_Init() where a backlight exists.
 *
 * Arguments are checked first; a rejected one is logged as one library line
 * on standard output and the call touches nothing.
 *
 * errno: a rejected argument sets none; after a failed attribute access it
 * is that access's errno, as logged.
 *
 * Threads: LcdContrastSet(), LcdRawContrastSet() and LcdContrastGet() hold
 * the library's LCD lock (thread cancellation disabled meanwhile) while
 * they write the contrast and read or update the chevrons kept; the store
 * is read before the lock is taken. LCDPreInit() and LcdInit() take no lock
 * of their own and are meant for start-up: the caller runs LCDPreInit()
 * before LcdInit(), from one thread.
 */
#ifndef TOVAN_LCD_H
#define TOVAN_LCD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Whether the first screen has a contrast control: the attribute
 * /sys/class/graphics/fb0/device/contrast exists. Checked on every call,
 * nothing cached, no lock.
 * @param[out] capable receives 1 (present) or 0 (absent)
 * @return 0; or -1 with `*capable` untouched for a NULL pointer (logged
 *         "capable is NULL") or when presence could not be checked */
int Cap_Contrast(uint32_t *capable);

/** Sets the contrast in chevrons: reads the raw value of entry
 * 212 + chevrons from the store and writes it to the contrast attribute.
 * @param chevrons 1-15
 * @return 0, and the chevrons are kept; or -1 for chevrons out of range, a
 *         failed store read (nothing written) or a failed write: when the
 *         attribute is missing ("not supported on this model") the chevrons
 *         kept become -1, otherwise they stay */
int LcdContrastSet(int chevrons);

/** Sets a raw contrast: writes the value in decimal to the contrast
 * attribute. The chevrons kept are not touched.
 * @param contrast raw contrast
 * @return 0; or -1 when the write failed */
int LcdRawContrastSet(uint32_t contrast);

/** The chevrons kept; the device is not read.
 * @return 1-15 as last set, 0 before any setting, -1 after a contrast write
 *         found the attribute missing */
int LcdContrastGet(void);

/** Sets the real-time priority that the next LcdInit() gives the display
 * driver's thread (18 unless set). No lock: run it before LcdInit().
 * @param priority 1-99
 * @return 0; or -1 for a priority out of range, the old one kept */
int LCDPreInit(int priority);

/** Start-up of the screens, once: counts them with Cap_numDisplay(), asks
 * Cap_Contrast() and Cap_Backlight(), then for each screen in turn writes
 * "app" to its `fbowner` and, where its `priority` attribute exists (or
 * its presence cannot be checked), writes 1 (SCHED_FIFO) to `policy` and
 * then the priority to `priority`; on screen 0 with a contrast attribute it
 * sets 8 chevrons with LcdContrastSet(). Last, with a backlight, it runs
 * Backlight_Init(). The first failure ends it, logged by the failing step
 * and then by LcdInit() naming the step; screens handled before stay as set.
 * @return 0; or -1 after the first failure */
int LcdInit(void);

/** Does nothing.
 * @return 0, always */
int LcdClose(void);

/** Does nothing.
 * @return 0, always */
int LcdReset(void);

#ifdef __cplusplus
}
#endif

#endif
