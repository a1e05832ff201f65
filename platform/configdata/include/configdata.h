/* Configuration data store of the phone: numbered text entries kept in a
 * file, committed atomically. */
#ifndef CONFIGDATA_H
#define CONFIGDATA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the value of `entry` into `value` (NUL-terminated).
 * Returns the value's length (0 or more), or a negative errno value. */
int ConfigData_Read(int entry, char *value, size_t size);

/* Stores `value` as the value of `entry` and makes it persistent.
 * Returns 0, or a negative errno value. */
int ConfigData_WriteCommit(int entry, const char *value);

#ifdef __cplusplus
}
#endif

#endif
