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
// Unlike the kernel, the model stamps no time: records reach readers with
// the time stamp they were delivered or written with, so that tests can
// compare bytes. A reader that lets its queue fill (64 KiB) loses
// the events that do not fit, as a slow evdev client does.
//
// The debounce delay is a plain sysfs attribute: each write replaces the
// value, and the driver applies whatever it is given.
//
// The profile line `keypad PATH [DELAY]` gives a phone on disk the device at
// PATH and the attribute holding DELAY (30 unless given). Every program of a
// tovan-sim session shares the device: an event injected by one program (or
// a control, see tovansim/controls.h) reaches the readers of all of them.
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

// Gives the phone the keypad device at `path` (replacing what was there)
// and, unless `debounce_ms` is negative, the debounce attribute holding it.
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
