/*
 * Turns the result of one formatted write or read into 0 or -1, building the log line only on the
 * failing path. The caller's site is passed down through each helper, so the line names the
 * exported function.
 */
#include "core/attribute.h"

#include <cerrno>
#include <cstring>

#include <rivevive_vovid.h>

namespace tovan::attribute {

// The path must contain a '/', since strrchr returns null without one.
const char *attribute_name(const char *path) { return strrchr(path, '/') + 1; }

int update_failed(TOVAN_SITE_PARAMS, const char *name)
{
    TOVAN_LOG_AT(TOVAN_HERE, "Failed to update %s, errno=%d\n", name, errno);
    return -1;
}

int read_failed(TOVAN_SITE_PARAMS, const char *name, int rc)
{
    TOVAN_LOG_AT(TOVAN_HERE, "Failed to read %s, rc=%d, errno=%d\n", name, rc, errno);
    return -1;
}

int write_attribute(TOVAN_SITE_PARAMS, const char *path, uint32_t value, const char *what)
{
    if (write_formatted(path, "%u", value) >= 0) return 0;
    return update_failed(TOVAN_HERE, what != nullptr ? what : attribute_name(path));
}

int read_attribute(TOVAN_SITE_PARAMS, const char *path, uint32_t *value, const char *what)
{
    uint32_t read = 0;
    int rc = read_formatted(path, "%u", &read);
    // Zero means no number was converted, so it fails like a negative result.
    if (rc <= 0) return read_failed(TOVAN_HERE, what != nullptr ? what : attribute_name(path), rc);
    *value = read;
    return 0;
}

}  // namespace tovan::attribute
