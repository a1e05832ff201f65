// The phone's device names that the library opens and that the virtual
// phone's models or tovanctl spell too: device nodes, attributes, the device
// tree. String-literal macros, so that a message naming a device stays one
// format literal that the compiler checks.
#pragma once

#define TOVAN_KEYPAD_DEVICE "/dev/input/event0"
// The keypad driver's debounce delay in milliseconds.
#define TOVAN_KEYPAD_DEBOUNCE "/sys/class/input/input0/device/debounce_delay"
// The hook switch (0 on hook, 1 off hook) and the EHS input.
#define TOVAN_HOOK_STATE "/sys/class/hookswitch/hookswitch/state"
#define TOVAN_EHS_STATE "/sys/class/ehs/ehs/gpio_state"
// The button-module bus: a byte on the request device says that the request
// line (the attribute, active low) changed; the modules' supply reports its
// faults on the fault device.
#define TOVAN_BM_REQUEST_DEVICE "/dev/bmreq"
#define TOVAN_BM_REQUEST "/sys/class/button/button/button_request"
#define TOVAN_BM_FAULT_DEVICE "/dev/button_fault"
// The power supply: the source ("poe" or "local"), which of the two PoE
// class attributes ("low", "high") holds the class, and those attributes.
#define TOVAN_POWER_SUPPLY "/sys/class/power_supply/power/"
#define TOVAN_POWER_SOURCE TOVAN_POWER_SUPPLY "power_source"
#define TOVAN_POE_CLASS_SELECTION TOVAN_POWER_SUPPLY "power_poe_class_selection"
#define TOVAN_POE_CLASS_FORMAT TOVAN_POWER_SUPPLY "power_poe_class_%s"
#define TOVAN_USBHID_DEVICE "/dev/usb/hiddev0"
// The framebuffer of screen N (0 or 1).
#define TOVAN_FB_DEVICE_FORMAT "/dev/fb%01d"
// The device tree as the kernel exports it, and the link under /proc to it;
// TOVAN_DEVICE_TREE "/NODE/PROPERTY".
#define TOVAN_DEVICE_TREE "/sys/firmware/devicetree/base"
#define TOVAN_PROC_DEVICE_TREE "/proc/device-tree"
