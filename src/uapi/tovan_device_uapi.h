// The phone's device names that the library opens and that the virtual
// phone's models or tovanctl spell too: device nodes, attributes, the device
// tree. String-literal macros, so that a message naming a device stays one
// format literal that the compiler checks.
#pragma once

#define TOVAN_KEYPAD_DEVICE "/dev/input/event0"
// The keypad driver's debounce delay in milliseconds.
#define TOVAN_KEYPAD_DEBOUNCE "/sys/class/input/input0/device/debounce_delay"
#define TOVAN_USBHID_DEVICE "/dev/usb/hiddev0"
// The framebuffer of screen N (0 or 1).
#define TOVAN_FB_DEVICE_FORMAT "/dev/fb%01d"
// The device tree as the kernel exports it, and the link under /proc to it;
// TOVAN_DEVICE_TREE "/NODE/PROPERTY".
#define TOVAN_DEVICE_TREE "/sys/firmware/devicetree/base"
#define TOVAN_PROC_DEVICE_TREE "/proc/device-tree"
