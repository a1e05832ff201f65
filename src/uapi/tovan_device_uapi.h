// The device nodes of the phone's drivers that the library opens by name.
// String-literal macros, so that a message naming a device stays one format
// literal that the compiler checks.
#pragma once

#define TOVAN_KEYPAD_DEVICE "/dev/input/event0"
#define TOVAN_BM_REQUEST_DEVICE "/dev/bmreq"
#define TOVAN_BM_FAULT_DEVICE "/dev/button_fault"
#define TOVAN_BM_SLAVE_DEVICE "/dev/bm_slave"
#define TOVAN_USBHID_DEVICE "/dev/usb/hiddev0"
// The framebuffer of screen N (0 or 1).
#define TOVAN_FB_DEVICE_FORMAT "/dev/fb%01d"
