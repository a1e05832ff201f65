/**
 * @file led.h
 * @brief The phone's LEDs: direct patterns, the priority manager and the
 * test mode.
 *
 * LEDs are numbered 0-69 (`eLED`, `y`); each is the LED-class device of the
 * same name under /sys/class/leds, and a LED the model lacks is unsupported.
 * Its brightness attribute is opened once for reading and once for writing
 * when the library is loaded and never closed; a LED is writable when the
 * write open succeeded and readable when the read open did.
 * Patterns are 0-7 (`ePattern`, `z`, `groupPattern`), 0 off; the kernel's LED
 * driver gives 1-7 their look. The manager has nine slots per LED (`x`),
 * slot 0 the highest priority: a LED shows the pattern of the lowest-numbered
 * slot that holds control of it, or 0. Every manager and test-mode call
 * rewrites every writable LED from the manager table.
 *
 * Arguments are checked in parameter order; a rejected one is logged on
 * standard output and the call changes nothing, neither the table nor a LED
 * nor an out-value.
 *
 * errno: a rejected argument sets none. When a LED's system call failed, it
 * is that call's errno, as logged; the functions that write many LEDs leave
 * the errno of the last write that failed.
 *
 * Threads: the manager and test-mode calls hold the library's LED lock (with
 * thread cancellation disabled) while they change the table and rewrite the
 * LEDs, so they may be called from several threads. SetLedPattern(),
 * SetLedAll(), GetLedPattern() and Led_IsSupported() take no lock: they are
 * safe to call from several threads, but a direct write can interleave with
 * a manager call's rewrite, and the manager's next call overwrites it.
 */
#ifndef TOVAN_LED_H
#define TOVAN_LED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Number of LEDs: LED numbers are 0 to TOVAN_LED_COUNT - 1. */
#define TOVAN_LED_COUNT 70
/** Number of patterns: patterns are 0 (off) to TOVAN_LED_PATTERNS - 1. */
#define TOVAN_LED_PATTERNS 8
/** Number of manager slots per LED: slots are 0 (highest priority) to
 * TOVAN_LED_SLOTS - 1. */
#define TOVAN_LED_SLOTS 9

/** @name LED numbers
 * Each LED's number by the name of its LED-class device under
 * /sys/class/leds. The numbers are the interface and do not change; they
 * are not in name order: LED_LA_1 to LED_LA_8 are 0-7, LED_LA_9 to
 * LED_LA_24 are 34-49, LED_LA_1G to LED_LA_8G are 24-31 and LED_LA_9G to
 * LED_LA_24G are 50-65.
 * @{ */
#define LED_LA_1           0  /**< "LED_LA_1" */
#define LED_LA_2           1  /**< "LED_LA_2" */
#define LED_LA_3           2  /**< "LED_LA_3" */
#define LED_LA_4           3  /**< "LED_LA_4" */
#define LED_LA_5           4  /**< "LED_LA_5" */
#define LED_LA_6           5  /**< "LED_LA_6" */
#define LED_LA_7           6  /**< "LED_LA_7" */
#define LED_LA_8           7  /**< "LED_LA_8" */
#define LED_MSG_A          8  /**< "LED_MSG_A" */
#define LED_MSG_B          9  /**< "LED_MSG_B" */
#define LED_PARTNER_1      10 /**< "LED_PARTNER_1" */
#define LED_PARTNER_2      11 /**< "LED_PARTNER_2" */
#define LED_PARTNER_3      12 /**< "LED_PARTNER_3" */
#define LED_PARTNER_4      13 /**< "LED_PARTNER_4" */
#define LED_PARTNER_5      14 /**< "LED_PARTNER_5" */
#define LED_PARTNER_6      15 /**< "LED_PARTNER_6" */
#define LED_PARTNER_7      16 /**< "LED_PARTNER_7" */
#define LED_PARTNER_8      17 /**< "LED_PARTNER_8" */
#define LED_SPEAKER        18 /**< "LED_SPEAKER" */
#define LED_HEADSET        19 /**< "LED_HEADSET" */
#define LED_SEND_TO        20 /**< "LED_SEND_TO" */
#define LED_A_MUTE         21 /**< "LED_A_MUTE" */
#define LED_CALL_LOG       22 /**< "LED_CALL_LOG" */
#define LED_PARTNER_SHIFT  23 /**< "LED_PARTNER_SHIFT" */
#define LED_LA_1G          24 /**< "LED_LA_1G" */
#define LED_LA_2G          25 /**< "LED_LA_2G" */
#define LED_LA_3G          26 /**< "LED_LA_3G" */
#define LED_LA_4G          27 /**< "LED_LA_4G" */
#define LED_LA_5G          28 /**< "LED_LA_5G" */
#define LED_LA_6G          29 /**< "LED_LA_6G" */
#define LED_LA_7G          30 /**< "LED_LA_7G" */
#define LED_LA_8G          31 /**< "LED_LA_8G" */
#define LED_FORWARD        32 /**< "LED_FORWARD" */
#define LED_HOLD           33 /**< "LED_HOLD" */
#define LED_LA_9           34 /**< "LED_LA_9" */
#define LED_LA_10          35 /**< "LED_LA_10" */
#define LED_LA_11          36 /**< "LED_LA_11" */
#define LED_LA_12          37 /**< "LED_LA_12" */
#define LED_LA_13          38 /**< "LED_LA_13" */
#define LED_LA_14          39 /**< "LED_LA_14" */
#define LED_LA_15          40 /**< "LED_LA_15" */
#define LED_LA_16          41 /**< "LED_LA_16" */
#define LED_LA_17          42 /**< "LED_LA_17" */
#define LED_LA_18          43 /**< "LED_LA_18" */
#define LED_LA_19          44 /**< "LED_LA_19" */
#define LED_LA_20          45 /**< "LED_LA_20" */
#define LED_LA_21          46 /**< "LED_LA_21" */
#define LED_LA_22          47 /**< "LED_LA_22" */
#define LED_LA_23          48 /**< "LED_LA_23" */
#define LED_LA_24          49 /**< "LED_LA_24" */
#define LED_LA_9G          50 /**< "LED_LA_9G" */
#define LED_LA_10G         51 /**< "LED_LA_10G" */
#define LED_LA_11G         52 /**< "LED_LA_11G" */
#define LED_LA_12G         53 /**< "LED_LA_12G" */
#define LED_LA_13G         54 /**< "LED_LA_13G" */
#define LED_LA_14G         55 /**< "LED_LA_14G" */
#define LED_LA_15G         56 /**< "LED_LA_15G" */
#define LED_LA_16G         57 /**< "LED_LA_16G" */
#define LED_LA_17G         58 /**< "LED_LA_17G" */
#define LED_LA_18G         59 /**< "LED_LA_18G" */
#define LED_LA_19G         60 /**< "LED_LA_19G" */
#define LED_LA_20G         61 /**< "LED_LA_20G" */
#define LED_LA_21G         62 /**< "LED_LA_21G" */
#define LED_LA_22G         63 /**< "LED_LA_22G" */
#define LED_LA_23G         64 /**< "LED_LA_23G" */
#define LED_LA_24G         65 /**< "LED_LA_24G" */
#define LED_PAGE_LEFT      66 /**< "LED_PAGE_LEFT" */
#define LED_PAGE_MIDDLE    67 /**< "LED_PAGE_MIDDLE" */
#define LED_PAGE_RIGHT     68 /**< "LED_PAGE_RIGHT" */
#define LED_RC90_REDBLUE_1 69 /**< "LED_RC90_REDBLUE_1" */
/** @} */

/** @name Patterns
 * What a LED shows: 0 off, 1-7 light patterns that the kernel's LED driver
 * carries out (steady or blinking, colour and rate are its business; the
 * library passes the number through).
 * @{ */
#define LED_PATTERN_OFF 0 /**< off (brightness 0) */
#define LED_PATTERN_1   1 /**< light pattern 1 */
#define LED_PATTERN_2   2 /**< light pattern 2 */
#define LED_PATTERN_3   3 /**< light pattern 3 */
#define LED_PATTERN_4   4 /**< light pattern 4 */
#define LED_PATTERN_5   5 /**< light pattern 5 */
#define LED_PATTERN_6   6 /**< light pattern 6 */
#define LED_PATTERN_7   7 /**< light pattern 7 */
/** @} */

/** One slot of one LED in the manager table. */
typedef struct LedMgrSlot {
    uint32_t control; /**< 1 while the slot holds control of the LED */
    uint32_t pattern; /**< what the slot wants the LED to show */
} LedMgrSlot;

/** The manager's record of one LED: its slots by priority. */
typedef struct LedMgrRecord {
    LedMgrSlot slot[TOVAN_LED_SLOTS]; /**< slot 0 first, the highest priority */
} LedMgrRecord;

/** The manager table, by LED number. It is cleared when the library is
 * loaded and changes only under the library's LED lock, inside the manager
 * and test-mode calls. Reading it takes no lock, so a reader racing with
 * those calls may see a record half changed; writing it from outside is not
 * part of the contract. */
extern LedMgrRecord g_ledType[TOVAN_LED_COUNT];

/** @name Direct access
 * @{ */

/** Does nothing: the LEDs are opened when the library is loaded.
 * @return 0, always */
int LedInit(void);
/** Writes the pattern to the LED directly, bypassing the manager until its
 * next call: the pattern as decimal text, in one write.
 * @param eLED LED number 0-69, checked first; then it must be writable
 * @param ePattern pattern 0-7
 * @return 0 when the whole pattern was written; -1 for a rejected argument,
 *         an unwritable LED, a failed write (errno is the write's) or a
 *         short one (errno not meaningful) */
int SetLedPattern(uint32_t eLED, uint32_t ePattern);
/** Reads back the value the LED reports (not limited to 0-7): up to 10
 * bytes of its attribute from the start, as a decimal number that saturates
 * at the range of int and is then stored as unsigned; text that is no
 * number reads as 0.
 * @param eLED LED number 0-69, checked first; then it must be readable
 * @param[out] pePattern receives the value; checked after the LED
 * @return 0; or -1 with `*pePattern` untouched for a rejected argument, an
 *         unreadable LED, or a failed seek or read (errno is that call's) */
int GetLedPattern(uint32_t eLED, uint32_t *pePattern);
/** Sets every writable LED to one pattern with SetLedPattern(); a failed LED
 * does not stop the others.
 * @param ePattern pattern 0-7
 * @return 0 all set, 1 some set and some failed, -1 an invalid pattern or
 *         none set (also on a model with no writable LED) */
int SetLedAll(uint32_t ePattern);
/** Whether the LED can be read on this model (its attribute opened for
 * reading at load).
 * @param eLED LED number 0-69, checked first
 * @param[out] supported receives 1 when the LED is readable, else 0
 * @return 0; or -1 with `*supported` untouched for a rejected argument */
int Led_IsSupported(uint32_t eLED, uint32_t *supported);

/** @} */

/** @name The manager
 * Each call changes slot `x` of the table, then rewrites every writable LED
 * with the pattern it now shows, under the LED lock. A failed LED write does
 * not stop the others, and the table keeps the change.
 * @{ */

/** Slot x takes control of LED y.
 * @param x slot 0-8
 * @param y LED number 0-69
 * @return 0; or -1 for a rejected argument (nothing changed) or when a LED
 *         write failed */
int LedMgrControl(uint32_t x, uint32_t y);
/** Slot x gives up control of LED y; its pattern is kept.
 * @param x slot 0-8
 * @param y LED number 0-69
 * @return 0; or -1 for a rejected argument (nothing changed) or when a LED
 *         write failed */
int LedMgrRelease(uint32_t x, uint32_t y);
/** Sets the pattern that slot x wants LED y to show; control is unchanged.
 * @param x slot 0-8
 * @param y LED number 0-69
 * @param z pattern 0-7
 * @return 0; or -1 for a rejected argument (nothing changed) or when a LED
 *         write failed */
int LedMgrPattern(uint32_t x, uint32_t y, uint32_t z);
/** Slot x takes control of the LA group: LEDs 0-7, 34 and 35 ("LED_LA_1" to
 * "LED_LA_10").
 * @param x slot 0-8
 * @return 0; or -1 for a rejected argument (nothing changed) or when a LED
 *         write failed */
int LedMgrControlLa(uint32_t x);
/** Slot x gives up control of the LA group (see LedMgrControlLa()).
 * @param x slot 0-8
 * @return 0; or -1 for a rejected argument (nothing changed) or when a LED
 *         write failed */
int LedMgrReleaseLa(uint32_t x);
/** Slot x takes control of the partner group: LEDs 10-17 and 69
 * ("LED_PARTNER_1" to "LED_PARTNER_8", "LED_RC90_REDBLUE_1").
 * @param x slot 0-8
 * @return 0; or -1 for a rejected argument (nothing changed) or when a LED
 *         write failed */
int LedMgrControlPn(uint32_t x);
/** Slot x gives up control of the partner group (see LedMgrControlPn()).
 * @param x slot 0-8
 * @return 0; or -1 for a rejected argument (nothing changed) or when a LED
 *         write failed */
int LedMgrReleasePn(uint32_t x);
/** Releases slot x on all 70 LEDs.
 * @param x slot 0-8
 * @return 0; or -1 for a rejected argument (nothing changed) or when a LED
 *         write failed */
int LedMgrReleaseAll(uint32_t x);

/** @} */

/** @name The test mode
 * The test mode takes slot 0 of the 38 LEDs of its two test groups: the
 * first 0-8, 34, 35; the second 9-22, 24-33, 50, 51, 69. Like the manager
 * calls, each changes the table and rewrites every writable LED under the
 * LED lock; a failed LED write does not stop the others. Slot 0 is the
 * manager's own slot 0: the test mode overrides what a caller put there.
 * @{ */

/** Enters the test mode: slot 0 of both groups takes control with pattern
 * 0, so their LEDs are off.
 * @return 0, or -1 when a LED write failed */
int LedTestModeEnter(void);
/** Leaves the test mode: slot 0 of both groups gives up control and the
 * LEDs show their lower slots again; the slot's patterns are kept.
 * @return 0, or -1 when a LED write failed */
int LedTestModeExit(void);
/** Shows groupPattern on one test group and 0 on the other, through the
 * slot-0 patterns; control is unchanged, so it shows on the LEDs whose
 * slot 0 holds control, as in the test mode.
 * @param group 0 for the first group, any other value for the second
 * @param groupPattern pattern 0-7
 * @return 0; or -1 for an invalid groupPattern (nothing changed) or when a
 *         LED write failed */
int LedTestModeGroup(uint32_t group, uint32_t groupPattern);

/** @} */

#ifdef __cplusplus
}
#endif

#endif
