/**
 * @file buttonmodule.h
 * @brief The button-module bus: the phone as its master (the `BM_` family)
 * and a device in the chain of modules as a slave (the `BMslave_` family).
 *
 * Master. The phone's button driver exposes the bus lines and the modules'
 * supply as attributes of /sys/class/button/button/, each one unsigned
 * number: `button_request`, `button_grant` and `button_lsync` are
 * active-low lines (the library's 1, asserted, is the attribute's 0; any
 * other attribute value reads as 0), `button_bm_pwr` (supply enable) and
 * `button_bm_pwr_cntl` (supply control) are written as 0 or 1 and read as
 * they are, `lsync_enabled` (the lsync clock) is passed through both ways.
 * The driver reports each change of the request line as a byte on
 * /dev/bmreq, which the library opens when it is loaded on a phone whose
 * device tree has the "button" node (Cap_ButtonModule() of capability.h),
 * and a fault of the modules' supply as a byte on /dev/button_fault. The
 * scheduling policy and priority of the first UART are the signed numbers of
 * /sys/class/dspg-uart/dspg-uart0/policy and `priority`.
 *
 * Slave. The button-slave driver exposes the slave's side of the bus as
 * attributes of /sys/class/button_slave/button_slave/, each one unsigned
 * number passed through unchanged, and reports bus events as the
 * characters 'A' and 'G' on /dev/bm_slave, which the library opens when it
 * is loaded on a device whose device tree has the "button-slave" node
 * (Cap_ButtonModuleSlave()). "Upstream" is the side towards the master.
 *
 * Results: 0 on success and -1 on failure. A getter writes its out-value
 * only on success (BM_GetSerialPriority() is the one exception, see there).
 * A NULL pointer or a refused value is logged as one library line on
 * standard output and nothing is read or written; every failed access is
 * logged as one library line naming the attribute or device. Nothing is
 * retried.
 *
 * errno: the library sets none of its own; after a failed access it is what
 * that access left, as logged.
 *
 * Threads: no lock is taken. The attribute functions keep no state and may
 * be called from any thread. BM_WaitForRequestChange() and
 * BMslave_WaitForEvent() block in a read of a device handle that all their
 * callers share; the attribute functions may be used meanwhile.
 */
#ifndef TOVAN_BUTTONMODULE_H
#define TOVAN_BUTTONMODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** @name Bus master: the lines
 * Setters accept any value and log "Failed to update NAME, errno=%d" (NAME
 * the attribute's name) when the write fails. Getters refuse a NULL
 * pointer ("state is NULL") and log "Failed to read NAME, rc=%d, errno=%d"
 * when the attribute cannot be read or holds no number.
 * @{ */

/** Whether a module requests the bus: `button_request`, active-low.
 * @param[out] state receives 1 (requested, the attribute holds 0) or 0
 * @return 0, or -1 with `*state` untouched */
int BM_GetRequest(uint32_t *state);
/** Grants or withdraws the bus: writes `button_grant`, active-low.
 * @param grant non-zero grants (writes 0), zero withdraws (writes 1)
 * @return 0 or -1 */
int BM_SetGrant(uint32_t grant);
/** The grant line: `button_grant`, active-low.
 * @param[out] state receives 1 (granted, the attribute holds 0) or 0
 * @return 0, or -1 with `*state` untouched */
int BM_GetGrant(uint32_t *state);
/** Drives the lsync line: writes `button_lsync`, active-low.
 * @param level non-zero asserts (writes 0), zero releases (writes 1)
 * @return 0 or -1 */
int BM_SetLsync(uint32_t level);
/** The lsync line: `button_lsync`, active-low.
 * @param[out] state receives 1 (asserted, the attribute holds 0) or 0
 * @return 0, or -1 with `*state` untouched */
int BM_GetLsync(uint32_t *state);
/** Sets the lsync clock: writes `value` to `lsync_enabled` unchanged.
 * @param value the number to write
 * @return 0 or -1 */
int BM_SetLsyncClock(uint32_t value);
/** The lsync clock: `lsync_enabled` as it is.
 * @param[out] state receives the attribute's number
 * @return 0, or -1 with `*state` untouched */
int BM_GetLsyncClock(uint32_t *state);
/** Switches the modules' supply: writes `button_bm_pwr`.
 * @param on non-zero writes 1, zero writes 0
 * @return 0 or -1 */
int BM_SetPowerEnable(uint32_t on);
/** The modules' supply switch: `button_bm_pwr` as it is.
 * @param[out] state receives the attribute's number
 * @return 0, or -1 with `*state` untouched */
int BM_GetPowerEnable(uint32_t *state);
/** Sets the modules' supply control: writes `button_bm_pwr_cntl`.
 * @param on non-zero writes 1, zero writes 0
 * @return 0 or -1 */
int BM_SetPowerCtrl(uint32_t on);
/** The modules' supply control: `button_bm_pwr_cntl` as it is.
 * @param[out] state receives the attribute's number
 * @return 0, or -1 with `*state` untouched */
int BM_GetPowerCtrl(uint32_t *state);
/** @} */

/** @name Bus master: events, supply, UART
 * @{ */

/** Waits until the request line changes: reads one byte of /dev/bmreq,
 * blocking without a time-out, so callers wait on a thread of their own.
 * The byte carries nothing; BM_GetRequest() reads the new level.
 * @return 0; or -1 after "/dev/bmreq not open" when the library did not
 *         open the device at load (no button-module bus, or a failed open),
 *         or after "Failed to read /dev/bmreq, rc=%d, errno=%d" for a read
 *         that failed or gave no byte (the device stays open)
 *
 * Signals: a handler installed without SA_RESTART that runs in the waiting
 * thread (pthread_kill() is how a caller stops it) ends the wait with -1 and
 * errno EINTR, logged "Failed to read /dev/bmreq, rc=-1, errno=4"; the device
 * stays open and the next call waits for the next change. With SA_RESTART the
 * read goes on waiting. A thread cancelled in the wait (the read is a
 * cancellation point) leaves no lock held and the device as it was.
 * Threads: all waiting callers share the one handle. */
int BM_WaitForRequestChange(void);

/** Whether the modules' supply has faulted since the last look: opens
 * /dev/button_fault without blocking, reads one byte and closes it again,
 * so a fault byte is consumed by the call that sees it. The byte's value is
 * not looked at.
 * @param[out] fault receives 1 (a byte was pending) or 0 (none)
 * @return 0; or -1 with `*fault` untouched for a NULL pointer ("fault is
 *         NULL"), a failed open (logged with the device, errno and its
 *         text, then "init_bm_power_fault failed"), or a failed read
 *         ("Call to read() failed, errno=%d -- %s", or "read() returned
 *         unexpected value 0") */
int BM_CheckPowerFault(uint32_t *fault);

/** Whether the button driver can switch the modules' supply: whether
 * /sys/class/button/button/button_bm_pwr exists.
 * @param[out] capable receives 1 or 0
 * @return 0; or -1 with `*capable` untouched for a NULL pointer ("capable
 *         is NULL") or when the presence cannot be told (silent) */
int Cap_ButtonModulePowerEnable(uint32_t *capable);
/** Whether the button driver has the supply control: whether
 * /sys/class/button/button/button_bm_pwr_cntl exists.
 * @param[out] capable receives 1 or 0
 * @return 0; or -1 with `*capable` untouched for a NULL pointer ("capable
 *         is NULL") or when the presence cannot be told (silent) */
int Cap_ButtonModulePowerCtrl(uint32_t *capable);

/** Sets the first UART's scheduling: writes `policy`, then `priority`, as
 * signed decimal numbers, unchecked.
 * @param policy the kernel's scheduling policy
 * @param priority the kernel's scheduling priority
 * @return 0; or -1 after "Failed to update policy, errno=%d" (the priority
 *         is then not written) or "Failed to update priority, errno=%d" */
int BM_SetSerialPriority(int32_t policy, int32_t priority);
/** The first UART's scheduling: reads `policy`, then `priority`, each only
 * when its pointer is not NULL.
 * @param[out] policy receives the policy, or NULL
 * @param[out] priority receives the priority, or NULL
 * @return 0; or -1 after "Both policy and priority are NULL", "Failed to
 *         read policy, rc=%d, errno=%d" (the priority is then not read) or
 *         "Failed to read priority, rc=%d, errno=%d"; in the last case
 *         `*policy` already holds the policy read */
int BM_GetSerialPriority(int32_t *policy, int32_t *priority);

/** Resets the module adapter: the modules need nothing from the library
 * for it, so this does nothing.
 * @return 0 */
int GpioAdapterReset(void);
/** @} */

/** @name Bus slave
 * Setters of a flag refuse a value above 1 with their own message and
 * write nothing; a failed write logs "Failed to update ..., errno=%d".
 * Getters pass the attribute's number on unchanged, refuse a NULL pointer
 * ("state is NULL pointer", "mode is NULL pointer") and log "Failed to read
 * NAME, rc=%d, errno=%d" when the attribute cannot be read or holds no
 * number, leaving the out-value untouched.
 * @{ */

/** Tells the driver whether the slave has its bus address: writes
 * `have_address`.
 * @param state 0 or 1, else -1 after "invalid state"
 * @return 0 or -1 */
int BMslave_SetRegistrationState(uint32_t state);
/** Requests the bus: writes 1 to `bus_request`.
 * @return 0, or -1 after "Failed to update bus_request to 1, errno=%d" */
int BMslave_RequestBus(void);
/** Releases the bus: writes 0 to `bus_request`.
 * @return 0, or -1 after "Failed to update bus_request to 0, errno=%d" */
int BMslave_ReleaseBus(void);
/** Sets the driver's test mode: writes `test`.
 * @param mode 0 or 1, else -1 after "invalid mode"
 * @return 0 or -1 */
int BMslave_SetDriverMode(uint32_t mode);
/** The driver's test mode: `test`.
 * @param[out] mode receives the attribute's number
 * @return 0 or -1 */
int BMslave_GetDriverMode(uint32_t *mode);
/** The request arriving from downstream: `downstream_request`.
 * @param[out] state receives the attribute's number
 * @return 0 or -1 */
int BMslave_GetDownstreamRequest(uint32_t *state);
/** Raises or drops the slave's own request upstream: writes
 * `upstream_request`.
 * @param state 0 or 1, else -1 after "invalid state for
 *        BMslave_SetUpstreamRequest"
 * @return 0, or -1 (a failed write logs "Failed to update upstream
 *         request, errno=%d") */
int BMslave_SetUpstreamRequest(uint32_t state);
/** The slave's own request upstream: `upstream_request`.
 * @param[out] state receives the attribute's number
 * @return 0 or -1 */
int BMslave_GetUpstreamRequest(uint32_t *state);
/** The grant arriving from upstream: `upstream_grant`.
 * @param[out] state receives the attribute's number
 * @return 0 or -1 */
int BMslave_GetUpstreamGrant(uint32_t *state);
/** Lets the grant pass on downstream or not: writes `grant_enable`.
 * @param state 0 or 1, else -1 after "invalid state for
 *        BMslave_SetGrantEnable"
 * @return 0 or -1 */
int BMslave_SetGrantEnable(uint32_t state);
/** Whether the grant passes on downstream: `grant_enable`.
 * @param[out] state receives the attribute's number
 * @return 0 or -1 */
int BMslave_GetGrantEnable(uint32_t *state);
/** The lsync line as the slave sees it: `lsync`.
 * @param[out] state receives the attribute's number
 * @return 0 or -1 */
int BMslave_GetLsync(uint32_t *state);

/** Waits for the next bus event: reads one byte of /dev/bm_slave, blocking
 * without a time-out, so callers wait on a thread of their own.
 * @param[out] event receives the event's character code, 65 ('A') or 71
 *        ('G')
 * @return 0; or -1 with `*event` untouched after "error: passing a null
 *         pointer for event" (nothing read), "/dev/bm_slave not open" (the
 *         library did not open the device at load), "Failed to read
 *         /dev/bm_slave, rc=%d, errno=%d", or "Unknown event read (%d)" for
 *         any other byte, which is consumed
 *
 * Signals: a handler installed without SA_RESTART that runs in the waiting
 * thread (pthread_kill() is how a caller stops it) ends the wait with -1 and
 * errno EINTR, logged "Failed to read /dev/bm_slave, rc=-1, errno=4", with
 * `*event` untouched; the device stays open and the next call waits for the
 * next event. With SA_RESTART the read goes on waiting. A thread cancelled in
 * the wait (the read is a cancellation point) leaves no lock held and the
 * device as it was.
 * Threads: all waiting callers share the one handle. */
int BMslave_WaitForEvent(uint32_t *event);
/** @} */

#ifdef __cplusplus
}
#endif

#endif
