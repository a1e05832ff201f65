/**
 * @file usb.h
 * @brief The USB host port (port 1 of the first root hub, "usb1/1-1"): its
 * supply, its current limit, and its plug, unplug and over-current events.
 *
 * Every failure is logged as one library line on standard output. errno:
 * after a failed system call it is that call's errno, as logged; a rejected
 * argument sets none.
 *
 * Threads: no lock is taken. Usb_WaitForUsbEvent() keeps its socket, device
 * and devpath buffer at module level, so only one thread may wait at a time;
 * the other functions may be called from any thread, also while one waits.
 */
#ifndef TOVAN_USB_H
#define TOVAN_USB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** A device was added on the port: a mass-storage interface, a block
 * device below the port, or the USB device itself. */
#define USB_EVENT_ADD 0
/** A device on the port was removed. */
#define USB_EVENT_REMOVE 1
/** The port's supply reported an over-current; `devpath` is NULL. */
#define USB_EVENT_OVERCURRENT 2
/** Any other event on the port: another action, or an added interface that
 * is not mass storage or whose class could not be read. */
#define USB_EVENT_OTHER 3

/** One event of the port, as Usb_WaitForUsbEvent() stores it. */
typedef struct UsbEvent {
    /** USB_EVENT_ADD, USB_EVENT_REMOVE, USB_EVENT_OVERCURRENT or
     * USB_EVENT_OTHER. */
    int32_t type;
    /** The kernel devpath of the event (possibly empty), or NULL for an
     * over-current. It points into the library's own buffer, valid until the
     * next call of Usb_WaitForUsbEvent(); do not free it. */
    char *devpath;
} UsbEvent;

/** Limits the current the port may source by writing the level character
 * to /sys/class/usb/power/limit (one byte, no newline). The highest level
 * is '2' on a board with exactly two limit GPIOs
 * (/proc/device-tree/usbpower/limit_gpio is 32 bytes), otherwise '1'.
 * @param level '0' low, '1' high, '2' medium (two-GPIO boards only)
 * @return 0 written; -1 for a level out of range (two lines logged, nothing
 *         written) or a failed write */
int Usb_Port1_SetMaxSrcPower(char level);

/** Loads the host drivers ("/usr/sbin/usb_drivers.sh load"), then enables
 * the port's supply by writing "1" to /sys/class/usb/power/enabled. The
 * supply is not touched when the load fails.
 * @return 0 loaded and enabled, -1 otherwise */
int Usb_Port1_On(void);

/** Disables the port's supply by writing "0" to
 * /sys/class/usb/power/enabled, then unloads the host drivers
 * ("/usr/sbin/usb_drivers.sh unload"), which runs even when disabling failed.
 * @return 0 disabled and unloaded, -1 if either step failed */
int Usb_Port1_Off(void);

/** Blocks, without time-out, until a uevent of the port or an over-current
 * report of /dev/usb_overload arrives. The uevent socket and the device are
 * opened by the first call and stay open; events that arrive between calls
 * are queued for the next one. Other ports' events are passed over. An added
 * interface's class is read from its bInterfaceClass attribute (class 8 is
 * mass storage); the add of the USB device itself pauses for 1 second to let
 * its interfaces appear.
 *
 * Signals: any handler that runs in the waiting thread ends the wait, with
 * SA_RESTART too, since select is never restarted: -1 with errno EINTR,
 * logged "failed to select file descriptors, error no. 4: Interrupted system
 * call". As after every failure both descriptors are then closed, and the
 * next call opens them afresh (uevents sent before it are not seen).
 * pthread_kill() is how a caller stops a waiting thread. A thread cancelled
 * in the wait (select is a cancellation point) leaves no lock held and both
 * descriptors open for the next call.
 * @param[out] event receives the type and devpath; on failure it may hold
 *             parts of an event that was being examined
 * @return 0 an event was stored; -1 on failure (NULL `event`, the socket or
 *         device could not be opened, select, receive or over-current read
 *         failed, a devpath of 256 characters or more, no memory), after
 *         which both descriptors are closed and the next call reopens them */
int Usb_WaitForUsbEvent(UsbEvent *event);

/** Whether an over-current report is pending on /dev/usb_overload, without
 * blocking: opens the device, reads one byte and closes it again.
 * @param[out] fault receives 1 (a report was pending, and is consumed) or 0
 * @return 0; or -1 with `*fault` untouched for a NULL pointer ("fault is
 *         NULL"), a failed open or a failed or empty read */
int Usb_HadPowerFault(uint32_t *fault);

#ifdef __cplusplus
}
#endif

#endif
