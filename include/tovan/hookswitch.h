/**
 * @file hookswitch.h
 * @brief The handset's hook switch and the EHS (electronic hook switch)
 * input, as their drivers show them.
 *
 * The hook switch driver has the attribute
 * /sys/class/hookswitch/hookswitch/state (0 or 1), the EHS driver
 * /sys/class/ehs/ehs/gpio_state (the input's level). Both are read on every
 * call; nothing is cached. Whether the phone has a hook switch is
 * Cap_Hookswitch() of capability.h; these functions do not ask it.
 *
 * Every failure is logged as one library line on standard output and
 * returns -1.
 *
 * errno: the library sets none of its own; after a failed read it is what
 * that read left, as logged.
 *
 * Threads: no state and no lock; any thread may call these functions.
 */
#ifndef TOVAN_HOOKSWITCH_H
#define TOVAN_HOOKSWITCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The hook switch's state as its driver reports it, 0 or 1, as the
 * result itself (not through a pointer).
 * @return 0 or 1; or -1 after "Failed to read state, rc=%d, errno=%d" when
 *         the attribute could not be read or held no number, or after
 *         "Unexpected value for state %d" for any other number */
int Hook_GetState(void);

/** Hook_GetState() under a second name: the same function, whose messages
 * name Hook_GetState.
 * @return as Hook_GetState() */
int SwitchHookStatus(void);

/** The EHS input's level: gpio_state read as one unsigned number, passed on
 * unchecked.
 * @param[out] state receives the level
 * @return 0; or -1 for a NULL pointer ("state is NULL") or after "Failed to
 *         read EHS state, rc=%d, errno=%d" when the attribute could not be
 *         read or held no number; `*state` is then untouched */
int Hook_GetEhsState(uint32_t *state);

/** @name Pull mode and hyperactivity protection
 * The driver's own business: each returns 0 at once, touching nothing and
 * logging nothing.
 * @{ */

/** Would set the hook switch's pull mode.
 * @return 0 */
int Hook_SetPullMode(void);
/** Would read the hook switch's pull mode.
 * @return 0 */
int Hook_GetPullMode(void);
/** Would switch the hook switch's hyperactivity protection on.
 * @return 0 */
int SwitchHookHyperactivityProtectionEnable(void);
/** Would switch the hook switch's hyperactivity protection off.
 * @return 0 */
int SwitchHookHyperactivityProtectionDisable(void);

/** @} */

#ifdef __cplusplus
}
#endif

#endif
