// Driver attributes that hold one unsigned number, written and read as "%u".
// A failure is logged under the exported function's site, naming the
// attribute by the last component of its path unless the caller names it
// otherwise.
#pragma once

#include <cstdint>

#include "core/log.h"

namespace tovan::attribute {

// The attribute's name for the messages: the last component of its path.
const char *attribute_name(const char *path);
// Logs "Failed to update NAME, errno=E" with the errno left by the write
// just failed; returns -1.
int update_failed(TOVAN_SITE_PARAMS, const char *name);
// Logs "Failed to read NAME, rc=RC, errno=E"; returns -1.
int read_failed(TOVAN_SITE_PARAMS, const char *name, int rc);

// Writes `value`; 0, or -1 after "Failed to update WHAT, ..." (WHAT the
// attribute's name when nullptr) for a negative result.
int write_attribute(TOVAN_SITE_PARAMS, const char *path, uint32_t value, const char *what = nullptr);
// Reads the attribute into `*value`, which it leaves untouched on failure;
// 0, or -1 after "Failed to read WHAT, ..." (WHAT as above) when no number
// was converted.
int read_attribute(TOVAN_SITE_PARAMS, const char *path, uint32_t *value, const char *what = nullptr);

}  // namespace tovan::attribute
