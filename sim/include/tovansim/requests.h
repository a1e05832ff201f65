// An ioctl's request and record as the virtual phone's trace shows them:
// by the network driver's table (src/uapi) or the kernel's headers (evdev,
// hiddev, fbdev).
#pragma once

#include <cstddef>
#include <string>

namespace tovansim {

// An ioctl request as the network driver's table or the kernel names it
// (EVIOCGNAME(64), EVIOCGBIT(1, 96)); its number in hex otherwise.
std::string request_name(unsigned long request);
// The bytes of its record behind the argument (0: none, or the argument is
// the value itself).
size_t request_record_size(unsigned long request);
// Its record's fields by name as a JSON object, read from `arg` (or `arg`
// itself, for a request that passes a value); "" where nothing is decoded.
std::string request_fields(unsigned long request, const void *arg);

}  // namespace tovansim
