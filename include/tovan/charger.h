/**
 * @file charger.h
 * @brief The wireless handset's charger: switch, state and charger events.
 *
 * The charger driver has the attributes
 * /sys/class/handset/chscharger/enable (written "1" on, "0" off) and
 * /sys/class/handset/chscharger/state (read as an unsigned number), and
 * reports events as single bytes on the character device
 * /dev/chscharger_fault. Whether a phone has the charger is Cap_ChsCharger()
 * of capability.h; these functions do not ask it.
 *
 * Every failure is logged as one library line on standard output and returns
 * -1; nothing is retried.
 *
 * errno: the library sets none of its own; after a failed access it is what
 * that access left, as logged.
 *
 * Threads: no lock is taken. The switch and the state are single attribute
 * accesses, safe from any thread. Chs_Charger_WaitForEvent() opens, reads and
 * closes one device handle that the library keeps for all its callers, so
 * only one thread at a time may wait; the switch and state may be used
 * meanwhile.
 */
#ifndef TOVAN_CHARGER_H
#define TOVAN_CHARGER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Switches the charger on: writes "1" to its `enable` attribute. A write
 * that reports no character written counts as failed.
 * @return 0; or -1 after "Failed to enable, errno=%d" when the write failed
 *         or wrote nothing */
int Chs_Charger_Enable(void);

/** Switches the charger off: writes "0" to its `enable` attribute. A write
 * that reports no character written counts as failed.
 * @return 0; or -1 after "Failed to disable, errno=%d" when the write failed
 *         or wrote nothing */
int Chs_Charger_Disable(void);

/** The charger's state: its `state` attribute read as one unsigned number,
 * passed on unchanged.
 * @param[out] state receives the state
 * @return 0; or -1 for a NULL pointer (logged "state is NULL") or after
 *         "Failed to read %s, rc=%d, errno=%d" when the attribute could not
 *         be read or held no number; `*state` is then untouched */
int Chs_Charger_Get_State(uint32_t *state);

/** Waits for the charger's next event and hands it on: the driver's byte 0
 * is the event 1, its byte 1 the event 0. Blocks until the driver delivers a
 * byte; there is no time-out, so callers wait on a thread of their own.
 *
 * The first call opens /dev/chscharger_fault (read-only, close-on-exec) and
 * the handle stays open for later calls. A failed open is logged and the
 * next call tries again. A failed read, or a read that finds the device at
 * its end, closes the handle, and the next call opens the device afresh. A
 * byte other than 0 and 1 is consumed and logged ("Unknown event read (%d)")
 * and the handle stays open, so the next call reads the byte after it.
 *
 * Signals: a handler installed without SA_RESTART that runs in the waiting
 * thread (pthread_kill() is how a caller stops it) fails the read: -1 with
 * errno EINTR, logged "error reading /dev/chscharger_fault, error no. 4:
 * Interrupted system call"; the handle is closed as after any failed read,
 * and the next call opens the device afresh and gets the next byte. With
 * SA_RESTART the read goes on waiting. A thread cancelled in the wait (the
 * read is a cancellation point) leaves no lock held and the handle open for
 * the next call.
 * @param[out] event receives 1 or 0
 * @return 0; or -1 for a NULL pointer (logged "error: passing a null
 *         pointer for event.", nothing opened), a failed open or read, or an
 *         unknown byte; `*event` is then untouched
 * Threads: one waiting thread at a time (see the file's description). */
int Chs_Charger_WaitForEvent(uint32_t *event);

#ifdef __cplusplus
}
#endif

#endif
