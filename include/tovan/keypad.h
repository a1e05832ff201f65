/**
 * @file keypad.h
 * @brief The keypad: key records read from its input-event device, raw
 *        events injected into it, the driver's debounce delay; and the
 *        touch-screen entry points, which always fail.
 *
 * The keypad is the Linux input-event device /dev/input/event0, opened by
 * the library once when it is loaded (read-write, append, close-on-exec,
 * blocking) and never closed or reopened. When that open failed, the load
 * logged "Could not open the keypad device, errno=N" and every call here
 * that uses the device fails with "Keypad device not open".
 *
 * Events on the device are the kernel's `struct input_event` of
 * <linux/input.h> (16 bytes on the phone): time stamp, 16-bit type, 16-bit
 * code, 32-bit value. KeypadRead() turns the next one of non-zero type into
 * a three-byte key record:
 *
 * | event code | byte 0 | byte 1          | byte 2 |
 * |------------|--------|-----------------|--------|
 * | 72         | 'h'    | V               | 0x48   |
 * | 115        | 's'    | 0               | V      |
 * | 9          | 'k'    | V - 1, mod 256  | 'r'    |
 * | any other  | 'k'    | V               | C      |
 *
 * where V is the low byte of the value and C the low byte of the code.
 *
 * The debounce delay is the keypad driver's, in milliseconds, in the
 * attribute /sys/class/input/input0/device/debounce_delay; the library
 * keeps no copy.
 *
 * Arguments are checked in parameter order, before the device; a rejected
 * one is logged as one library line on standard output and the call touches
 * neither the device nor the attribute nor the caller's buffer.
 *
 * errno: a rejected argument or a closed device sets none; after a failed
 * device or attribute access it is that access's errno, as logged.
 *
 * Threads: no lock is taken; each call is one or a few system calls on the
 * caller's thread. KeypadRead() blocks its thread until the device delivers
 * an event; applications call it from a thread of their own. Threads reading
 * at the same time each get whole events, but which thread gets which is not
 * defined.
 */
#ifndef TOVAN_KEYPAD_H
#define TOVAN_KEYPAD_H

#ifdef __cplusplus
extern "C" {
#endif

/** Nothing to do (the device is opened when the library is loaded); kept
 * for callers that start the keypad explicitly. Thread-safe.
 * @return 0, always */
int KeypadInit(void);

/** Waits for the next key event and stores its three-byte key record (see
 * the table above). Synchronisation events (type 0, EV_SYN) are consumed
 * silently; the first event of any other type is translated. Blocks,
 * without a time-out, until the device delivers one.
 *
 * Signals: a handler installed without SA_RESTART that runs in the waiting
 * thread (pthread_kill() is how a caller stops it) ends the wait with -1 and
 * errno EINTR, logged "Could not read keypad device, errno=4"; the device
 * stays open and the next call waits for the next event. With SA_RESTART the
 * read goes on waiting. A thread cancelled in the wait (the read is a
 * cancellation point) leaves no lock held and the device as it was.
 * @param[out] buf_ptr receives the 3 bytes of the record; must not be NULL
 *        ("buf_ptr is NULL")
 * @param len the size of `buf_ptr`, at least 3 ("Value of len (N) is too
 *        small, must be at least 3"); only 3 bytes are ever stored
 * @return 0; or -1 with `buf_ptr` untouched for a rejected argument, a
 *         device not open, a failed read ("Could not read keypad device,
 *         errno=N", errno as the read left it), or a read that returned
 *         less than a whole event, end of file included ("Short read,
 *         len=N"; the partial event is dropped) */
int KeypadRead(unsigned char *buf_ptr, int len);

/** Injects raw events into the keypad device: writes the caller's bytes
 * unchanged in one write, then one synchronisation event of all zero bytes
 * (type EV_SYN, code 0, value 0, time stamp 0). The caller supplies whole
 * `struct input_event` records; the library fills in no field.
 * @param buf_ptr the events; must not be NULL ("buf_ptr is NULL")
 * @param len the number of bytes to write, 0 or more ("Value of len (N) is
 *        too small, must be at least 0"); with 0, only the synchronisation
 *        event is sent
 * @return 0; or -1 for a rejected argument or a device not open (nothing
 *         written); for a failed or short write of the caller's bytes
 *         ("Failed to write to keypad device, errno=N", "Short write,
 *         len=N"), with no synchronisation event sent; or for a failed or
 *         short synchronisation write ("Failed to write EV_SYN to keypad
 *         device, errno=N", "Short write of EV_SYN, len=N"), the caller's
 *         events already delivered */
int KeypadInject(const void *buf_ptr, int len);

/** Reads the keypad driver's debounce delay. Thread-safe.
 * @param[out] delay receives the delay in milliseconds; must not be NULL
 *        ("delay is NULL pointer")
 * @return 0; or -1 for a NULL pointer (`*delay` untouched), or when the
 *         attribute could not be read or held no number ("Failed to read
 *         key debounce delay, rc=N, errno=N") */
int KeypadGetDebounceDelay(unsigned int *delay);

/** Sets the keypad driver's debounce delay: writes it in decimal to the
 * attribute. Thread-safe.
 * @param delay milliseconds, 20 to 100; any other value ("wrong settings
 *        for key debounce delay (valid 20 - 100ms)") is refused without
 *        touching the attribute
 * @return 0; or -1 for a refused value or a failed write ("failed to write
 *         key debounce delay: PATH error no. N: TEXT") */
int KeypadSetDebounceDelay(unsigned int delay);

/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int enable_tsc(void);
/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int disable_tsc(void);
/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int refresh_calibparam(void);
/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int RestoreDefaultPointerCal(void);
/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int inject_event_tsc(void);
/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int start_calibration_tsc(void);
/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int get_calibration_event_tsc(void);
/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int complete_calibration_tsc(void);
/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int cancel_calibration_tsc(void);
/** Touch screen: none on this family. Touches nothing, logs nothing.
 * @return -1, always */
int cleanup_calibration_tsc(void);

#ifdef __cplusplus
}
#endif

#endif
