/* The phone's LEDs: direct patterns, the priority manager and the test mode.
 *
 * LEDs are numbered 0-69 (`eLED`, `y`); each is the LED-class device of the
 * same name under /sys/class/leds, and a LED the model lacks is unsupported.
 * Patterns are 0-7 (`ePattern`, `z`, `groupPattern`), 0 off; the kernel's LED
 * driver gives 1-7 their look. The manager has nine slots per LED (`x`),
 * slot 0 the highest priority: a LED shows the pattern of the lowest-numbered
 * slot that holds control of it, or 0. Every manager and test-mode call
 * rewrites every supported LED from the manager table. */
#ifndef TOVAN_LED_H
#define TOVAN_LED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOVAN_LED_COUNT 70
#define TOVAN_LED_PATTERNS 8
#define TOVAN_LED_SLOTS 9

/* One slot of one LED in the manager table. */
typedef struct LedMgrSlot {
    uint32_t control; /* 1 while the slot holds control of the LED */
    uint32_t pattern; /* what the slot wants the LED to show */
} LedMgrSlot;

typedef struct LedMgrRecord {
    LedMgrSlot slot[TOVAN_LED_SLOTS];
} LedMgrRecord;

/* The manager table, by LED number. It changes only under the library's LED
 * lock, inside the manager and test-mode calls. */
extern LedMgrRecord g_ledType[TOVAN_LED_COUNT];

/* Does nothing: the LEDs are opened when the library is loaded. Returns 0. */
int LedInit(void);
/* Writes the pattern to the LED directly, bypassing the manager until its
 * next call. 0 when the whole pattern was written, otherwise -1. */
int SetLedPattern(uint32_t eLED, uint32_t ePattern);
/* Reads back the value the LED reports (not limited to 0-7). */
int GetLedPattern(uint32_t eLED, uint32_t *pePattern);
/* Sets every writable LED: 0 all set, 1 some set and some failed, -1 an
 * invalid pattern or none set. */
int SetLedAll(uint32_t ePattern);
/* *supported becomes 1 when the LED can be read on this model, else 0. */
int Led_IsSupported(uint32_t eLED, uint32_t *supported);

/* The manager: each call changes slot x of the table, then rewrites every
 * supported LED. 0, or -1 for invalid arguments or a failed LED write. */
int LedMgrControl(uint32_t x, uint32_t y);
int LedMgrRelease(uint32_t x, uint32_t y);
int LedMgrPattern(uint32_t x, uint32_t y, uint32_t z);
/* The LA group: LEDs 0-7, 34 and 35 ("LED_LA_1" to "LED_LA_10"). */
int LedMgrControlLa(uint32_t x);
int LedMgrReleaseLa(uint32_t x);
/* The partner group: LEDs 10-17 and 69 ("LED_PARTNER_1" to "LED_PARTNER_8",
 * "LED_RC90_REDBLUE_1"). */
int LedMgrControlPn(uint32_t x);
int LedMgrReleasePn(uint32_t x);
/* Releases slot x on all 70 LEDs. */
int LedMgrReleaseAll(uint32_t x);

/* The test mode takes slot 0 of the 38 LEDs of its two test groups: the
 * first 0-8, 34, 35; the second 9-22, 24-33, 50, 51, 69. Enter turns them
 * off, Group shows groupPattern on the first group (group 0) or on the
 * second (any other value) and 0 on the other, Exit gives them back to the
 * lower slots. Each returns 0, or -1 when a LED write failed (or for an
 * invalid groupPattern). */
int LedTestModeEnter(void);
int LedTestModeExit(void);
int LedTestModeGroup(uint32_t group, uint32_t groupPattern);

#ifdef __cplusplus
}
#endif

#endif
