/**
 * @file usbhid.h
 * @brief One USB human-interface device, through the kernel's hiddev
 * interface: its input events, and single usages read or written.
 *
 * The device is /dev/usb/hiddev0, opened read-write by UsbhidInit() or by
 * the first data call that finds it unopened, and kept open until the
 * process ends. A usage is addressed by its HID usage page and usage ID; the
 * kernel finds the report and field that hold it. A report type is
 * 1 (input), 2 (output) or 3 (feature), HID_REPORT_TYPE_INPUT,
 * HID_REPORT_TYPE_OUTPUT and HID_REPORT_TYPE_FEATURE of <linux/hiddev.h>.
 *
 * Arguments are checked in parameter order; a rejected one is logged as one
 * library line on standard output and the call touches neither the device
 * nor an out-value. Every failure is logged once; each request's failure
 * names the request ("HIDIOCGUSAGE: errno 22").
 *
 * errno: a rejected argument sets none; after a failed open, read or
 * request it is that call's errno, as logged.
 *
 * Threads: every function runs on the caller's thread. Opening the device
 * is serialised: threads that find it unopened at the same moment open it
 * once. The data functions take no lock; UsbhidRead() blocks only its
 * caller until the device has events.
 */
#ifndef TOVAN_USBHID_H
#define TOVAN_USBHID_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** One input event of the device as UsbhidRead() stores it: 6 bytes. */
typedef struct UsbhidEvent {
    uint16_t usage_page; /**< upper 16 bits of the event's usage code */
    uint16_t usage_id;   /**< lower 16 bits of the event's usage code */
    uint8_t value;       /**< low byte of the event's value */
    uint8_t reserved;    /**< never written */
} UsbhidEvent;

/** Opens /dev/usb/hiddev0 and has the kernel fetch the current values of
 * all its reports (HIDIOCINITREPORT). Called again while the device is
 * open, it opens the device anew (a device plugged in again is reached) and
 * the new open takes the place of the one held under the same descriptor,
 * so nothing leaks and a call running in another thread never finds its
 * descriptor closed; a failed reopen keeps the one held. Serialised with
 * the data functions' opening.
 * @return 0; -1 after a failed open ("Could not open the usb hid device,
 *         errno=N"; nothing is held when nothing was before, so the next
 *         data call tries again), or when HIDIOCINITREPORT failed (the
 *         device then stays open and the data functions use it) */
int UsbhidInit(void);

/** Waits for the device's input events and converts those of one read
 * (at most 64) into HID event records. Opens the device first if it is not
 * open (see UsbhidInit(), whose failure it returns).
 *
 * Signals: a handler installed without SA_RESTART that runs in the waiting
 * thread (pthread_kill() is how a caller stops it) ends the wait with -1 and
 * errno EINTR, logged "error reading hid device: errno 4"; the device stays
 * open and the next call waits for the next events. With SA_RESTART the read
 * goes on waiting. A thread cancelled in the wait (the read is a
 * cancellation point) leaves no lock held and the device as it was.
 * @param[out] events room for 64 records; must not be NULL ("hid buffer
 *        is NULL"); of each record written, byte 5 is left as it was
 * @param[out] event_count receives the number of records written, 0 when
 *        the read returned no whole event; must not be NULL
 * @return 0; or -1 for a NULL pointer, a failed opening or a failed read
 *         ("error reading hid device: errno N"), with nothing written */
int UsbhidRead(UsbhidEvent *events, unsigned int *event_count);

/** Sets one usage and sends its report to the device: looks the usage up
 * (HIDIOCGUSAGE), asks for its field's information (HIDIOCGFIELDINFO),
 * refuses a value outside the field's logical range, sets the usage
 * (HIDIOCSUSAGE) and sends the report (HIDIOCSREPORT). Opens the device
 * first if it is not open, after logging "UsbhidWriteUsage: Invalid hid
 * device Id" (without a line end).
 * @param report_type 1, 2 or 3; otherwise "UsbhidWriteUsage: Invalid report
 *        type" (without a line end)
 * @param usage_page HID usage page
 * @param usage_id HID usage ID
 * @param value the value, 0 or more even where the field's logical minimum
 *        is negative: a negative one is refused with "UsbhidWriteUsage:
 *        Invalid value" (without a line end) before the device is touched
 * @return 0; or -1 for a rejected argument, a failed opening or request, or
 *         a value outside the logical range, which prints "value V outside
 *         of allowed range (MIN-MAX)" without the library prefix and sends
 *         nothing */
int UsbhidWriteUsage(uint16_t report_type, uint16_t usage_page, uint16_t usage_id, int value);

/** Reads one usage's value as the kernel last received it from the device
 * (or fetched by HIDIOCINITREPORT); the device is not asked again. Looks
 * the usage up (HIDIOCGUSAGE), asks for its field's information
 * (HIDIOCGFIELDINFO), then reads the usage (HIDIOCGUSAGE). Opens the device
 * first if it is not open.
 * @param report_type 1, 2 or 3; otherwise "UsbhidReadUsage: Invalid report
 *        type" (without a line end)
 * @param usage_page HID usage page
 * @param usage_id HID usage ID
 * @param[out] value receives the value; must not be NULL ("UsbhidReadUsage:
 *        Null pointer to value", without a line end)
 * @return 0; or -1 with `*value` untouched for a rejected argument or a
 *         failed opening or request */
int UsbhidReadUsage(uint16_t report_type, uint16_t usage_page, uint16_t usage_id, int *value);

#ifdef __cplusplus
}
#endif

#endif
