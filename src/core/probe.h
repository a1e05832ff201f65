// The cached device-tree probe behind the flag capability queries.
#pragma once

#include <cstdint>

#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/export.h"

namespace tovan {

// A negative cache means "not probed yet" or "last probe failed": probe again.
// A successful answer is kept for the life of the process.
inline int probe_cached(int &cache, const char *node, uint32_t *capable)
{
    if (cache < 0) cache = enabled_in_device_tree(node);
    if (cache < 0) return -1;
    *capable = static_cast<uint32_t>(cache);
    return 0;
}

// A flag query answered by a file's presence: 1 present, 0 absent; -1 with
// the flag untouched when the check itself fails. A NULL flag is refused.
int file_flag(TOVAN_SITE_PARAMS, uint32_t *capable, const char *path);

}  // namespace tovan


// Defines an exported flag query over one cached device-tree node.
#define TOVAN_CACHED_FLAG_QUERY(name, node)                                  \
    namespace {                                                              \
    int name##_cache = -1;                                                   \
    }                                                                        \
    TOVAN_EXPORT int name(uint32_t *capable)                                 \
    {                                                                        \
        if (!::tovan::check::not_null(TOVAN_SITE, capable, "capable"))      \
            return -1;                                                       \
        return ::tovan::probe_cached(name##_cache, node, capable);           \
    }
