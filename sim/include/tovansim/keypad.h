// The keypad model: the phone's keypad input-event device /dev/input/event0
// and its driver's debounce-delay attribute.
//
// As the kernel's evdev does, the device
//   - gives each open a queue of its own: every event delivered reaches every
//     file open on the device at that time (later opens see only later
//     events), in order, as whole `struct input_event` records of
//     <linux/input.h> (24 bytes on a 64-bit host, 16 on the 32-bit phone);
//   - blocks a read until an event is queued (O_NONBLOCK: EAGAIN), and is
//     readable for select/poll exactly when one is: each open is backed by
//     a real FIFO of its own in the phone's state directory, so a reader in
//     one process gets what a writer in any other process of the phone sends;
//   - answers a read of fewer bytes than one record with EINVAL, and any
//     larger one with as many whole records as fit and are queued;
//   - takes a write of whole records as events injected into the input
//     core: each one is delivered to every open file, the writer's own
//     included, and kept in the injected record; a write of fewer bytes
//     than one record fails with EINVAL, trailing bytes that make no whole
//     record are not taken (the result counts only the records), and a
//     write of 0 bytes does nothing and returns 0.
// It answers the evdev requests of the kernel's input core (<linux/input.h>)
// from what the profile declares (see below), on every open:
//   EVIOCGVERSION, EVIOCGID (host bus), EVIOCGNAME, EVIOCGPHYS ("NAME/input0"),
//   EVIOCGUNIQ (ENOENT: none), EVIOCGPROP (none), EVIOCGBIT for type 0 (EV_SYN,
//   EV_KEY, and EV_REP where declared) and for each type that has codes
//   (EV_KEY: the declared keys; EV_REL, EV_ABS, EV_MSC, EV_LED, EV_SND, EV_FF,
//   EV_SW: none; any other type EINVAL), EVIOCGKEY (the keys down now),
//   EVIOCGLED, EVIOCGSND, EVIOCGSW (none), EVIOCGABS (EINVAL: no axes),
//   EVIOCGREP/EVIOCSREP (ENOSYS without EV_REP), EVIOCGRAB, EVIOCSCLOCKID
//   (CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_BOOTTIME; else EINVAL). The
//   requests that carry a length copy at most that many bytes and return the
//   count, bitmaps in whole longs of the program's own ABI; any other request
//   gets EINVAL, as from the input core.
// The keys down, the repeat settings and the grab are the session's, as the
// device's are every process's: the keys follow the EV_KEY records of
// declared keys delivered by any program or control, and while one open
// holds a grab every event goes to it alone, until it releases the grab or
// no process holds that open any more.
// Unlike the kernel, the model stamps no time: records reach readers with
// the time stamp they were delivered or written with, so that tests can
// compare bytes (EVIOCSCLOCKID changes nothing), and it drops no event
// written to it: a KeypadInject of a type or code the device does not
// declare reaches the readers too. It generates no autorepeat. A reader that
// lets its queue fill (64 KiB) loses the events that do not fit, as a slow
// evdev client does.
//
// The debounce delay is a plain sysfs attribute: each write replaces the
// value, and the driver applies whatever it is given.
//
// The profile line `keypad PATH [DELAY] [NAME]` gives a phone on disk the
// device at PATH, named NAME (tovan-keypad unless given), and the attribute
// holding DELAY (30 unless given); `keys KEY...` lines after it declare its
// keys by the kernel's names, and `keyrepeat DELAY PERIOD` its autorepeat.
// The key controls (see tovansim/controls.h) refuse a key it does not
// declare. Every program of a tovan-sim session shares the device: an event
// injected by one program (or a control) reaches the readers of all of them.
#pragma once

#include <linux/input.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tovansim/phone.h"

namespace tovansim {

// The keypad's event device and debounce attribute, as the library names them.
extern const char kKeypadDevice[];
extern const char kKeypadDebounce[];
// The injected record keeps at most this many events, the latest ones.
inline constexpr size_t kKeypadRecordLimit = 4096;

// Gives the phone the keypad device at `path` (replacing what was there),
// named tovan-keypad and declaring no keys, and, unless `debounce_ms` is
// negative, the debounce attribute holding it.
void give_keypad(Phone &phone, int debounce_ms = 30, std::string_view path = kKeypadDevice);

// One record as the driver reports it (time stamp 0).
input_event key_event(uint16_t type, uint16_t code, int32_t value);

// Delivers `events` to every file open on the keypad now, as the driver
// reports them, without blocking. Aborts the test when the phone has no
// keypad at `path`.
void deliver_events(Phone &phone, const std::vector<input_event> &events, std::string_view path = kKeypadDevice);

// A key as the driver reports it: EV_KEY `code` `value` (1 down, 0 up,
// 2 repeat), then the synchronisation record EV_SYN SYN_REPORT 0.
void press_key(Phone &phone, uint16_t code, int32_t value, std::string_view path = kKeypadDevice);

// The events that programs wrote to the device, in order, each record whole
// as written (at most kKeypadRecordLimit, the latest).
std::vector<input_event> injected_events(const Phone &phone, std::string_view path = kKeypadDevice);

// Forgets the injected record.
void clear_injected(Phone &phone, std::string_view path = kKeypadDevice);

}  // namespace tovansim
