/* Configuration data store of the phone: numbered text entries kept in a
 * file, committed atomically. */
#ifndef CONFIGDATA_H
#define CONFIGDATA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The store is the regular file named by the setting TOVAN_CONFIGDATA, else
 * /TovanDir/config/configdata, or the file that a symlink there names. Either
 * call fails with -EISDIR or -EINVAL, without waiting, for a store of another
 * kind (a directory, a FIFO), and with -EBADMSG for a damaged one. */

/* Copies the value of `entry` into `value` (NUL-terminated).
 * Returns the value's length (0 or more), or a negative errno value. */
int ConfigData_Read(int entry, char *value, size_t size);

/* Stores `value` as the value of `entry` and makes it persistent. The store
 * keeps its mode and owner (-EPERM, and no change, when the caller may not
 * give the new file that owner); a symlink stays, and its file is replaced.
 * Returns 0, or a negative errno value. */
int ConfigData_WriteCommit(int entry, const char *value);

#ifdef __cplusplus
}
#endif

#endif
