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
