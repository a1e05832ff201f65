// What the two media modules share: one unsigned number read from a driver
// attribute, its failure logged under the exported function that asked.
#pragma once

#include <cstdint>

#include "core/log.h"

namespace tovan {

// Reads `path` with "%u" straight into `*value`. A result of 0 or less logs
// "Failed to read WHAT, rc=R, errno=E" and returns -1; `*value` then holds
// whatever the failed conversion left.
int read_unsigned(TOVAN_SITE_PARAMS, const char *path, uint32_t *value, const char *what);

}  // namespace tovan
