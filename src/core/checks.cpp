/*
 * Compares one argument with its bounds and, when it does not fit, logs the name and, for numbers,
 * the value. The first two checks use the library line, the others the switch check line. A false
 * result stops nothing by itself, so the caller has to return its own error.
 */
#include "core/checks.h"

namespace tovan::check {

bool not_null(TOVAN_SITE_PARAMS, const void *pointer, const char *name)
{
    if (pointer != nullptr) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "%s is NULL\n", name);
    return false;
}

// The limit is exclusive, unlike the maximum of at_most: 2 is refused here with limit 2 but
// accepted there with max 2.
bool below(TOVAN_SITE_PARAMS, uint32_t value, uint32_t limit, const char *name)
{
    if (value < limit) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "Value of %s (%u) is invalid\n", name, value);
    return false;
}

bool pointer(TOVAN_SITE_PARAMS, const char *name, const void *pointer)
{
    if (pointer != nullptr) return true;
    TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s is a NULL pointer\n", name);
    return false;
}

bool at_most(TOVAN_SITE_PARAMS, const char *name, uint32_t value, uint32_t max)
{
    if (value <= max) return true;
    TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s (%u) out of range [0, %u]\n", name, value, max);
    return false;
}

bool between(TOVAN_SITE_PARAMS, const char *name, uint32_t value, uint32_t lo, uint32_t hi)
{
    if (value >= lo && value <= hi) return true;
    TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s (%u) out of range [%u, %u]\n", name, value, lo, hi);
    return false;
}

bool within(TOVAN_SITE_PARAMS, const char *name, uint32_t value, uint32_t lo, uint32_t hi)
{
    // For [0, 5] a caller's -1 compares as 4294967295, is refused and prints as -1. A range across
    // zero, such as [-1, 5], would accept nothing.
    if (value >= lo && value <= hi) return true;
    TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s (%d) out of range [%d, %d]\n", name, static_cast<int>(value),
                       static_cast<int>(lo), static_cast<int>(hi));
    return false;
}

}  // namespace tovan::check
