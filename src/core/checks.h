// The argument checks the modules share. Each takes the exported function's
// site (TOVAN_SITE), returns true when the value is accepted, and otherwise
// has logged its message under that function's name.
#pragma once

#include <cstdint>

#include "core/log.h"

namespace tovan::check {

// Library line "NAME is NULL".
bool not_null(TOVAN_SITE_PARAMS, const void *pointer, const char *name);
// Library line "Value of NAME (V) is invalid" unless value < limit.
bool below(TOVAN_SITE_PARAMS, uint32_t value, uint32_t limit, const char *name);

// The switch check messages. The range checks compare unsigned, so a
// negative value from a signed caller is out of range; `within` prints it as
// the caller wrote it.
// "NAME is a NULL pointer"
bool pointer(TOVAN_SITE_PARAMS, const char *name, const void *pointer);
// "NAME (V) out of range [0, MAX]"
bool at_most(TOVAN_SITE_PARAMS, const char *name, uint32_t value, uint32_t max);
// "NAME (V) out of range [LO, HI]", unsigned
bool between(TOVAN_SITE_PARAMS, const char *name, uint32_t value, uint32_t lo, uint32_t hi);
// "NAME (V) out of range [LO, HI]", signed
bool within(TOVAN_SITE_PARAMS, const char *name, uint32_t value, uint32_t lo, uint32_t hi);

}  // namespace tovan::check
