// The byte-stream model: a character device on which a driver reports events
// as single bytes, such as the charger's fault device /dev/chscharger_fault
// (and the over-current and button fault devices).
//
// The device is a real pipe: what a test sends stays queued, in order, until
// a reader takes it, across the readers' opens and closes. Each open of the
// device is an open of its own, so a blocking open's read waits until bytes
// come (from another thread), one with O_NONBLOCK fails with EAGAIN while
// nothing is queued, and select/poll see the pipe's own readiness. The
// device never reaches its end. Writes to it fail with EINVAL, as on a
// driver without a write operation. A failed read is injected as for any
// path: phone.fail(path, Op::Read, errno).
//
// The profile line `bytestream PATH` (see profile.h) gives a phone on disk
// the same device as a named pipe in its directory, so that every program
// on the phone shares it and a host shell can feed it
// (printf '\000' > STATE/dev/chscharger_fault, which waits for a reader). As
// the driver does, the model keeps bytes sent while no program has the
// device open (up to 4 KiB) and hands them to the next open; the controls
// (tovansim/controls.h) send to it from any program of the session.
#pragma once

#include <cstddef>
#include <string_view>

#include "tovansim/phone.h"

namespace tovansim {

// Gives the phone a byte-stream device at `path`; giving it again replaces
// it, and bytes not read are lost.
void give_byte_stream(Phone &phone, std::string_view path);

// Queues `bytes` for the device's readers; a read blocked on it wakes.
// Aborts the test for a path that is no byte stream or when its pipe is full.
void send_bytes(Phone &phone, std::string_view path, std::string_view bytes);

// How many sent bytes no reader has taken yet.
size_t unread_bytes(const Phone &phone, std::string_view path);

}  // namespace tovansim
