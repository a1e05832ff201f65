/* Utility library of the phone platform: formatted attribute access, file
 * presence, shell commands and device-tree node queries. */
#ifndef RIVEVIVE_VOVID_H
#define RIVEVIVE_VOVID_H

#ifdef __cplusplus
extern "C" {
#endif

/* Formats the arguments and writes the text to `path` with one write.
 * Returns the number of characters written, or a negative value with errno
 * left as the failing system call set it. */
int write_formatted(const char *path, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* Reads the whole file at `path` and converts it with `format`.
 * Returns the number of items converted; 0 or negative on failure, with errno
 * set when a system call failed. */
int read_formatted(const char *path, const char *format, ...)
    __attribute__((format(scanf, 2, 3)));

/* 1 when `path` exists, 0 when it does not, negative when the check failed. */
int file_exists(const char *path);

/* Formats a shell command line and runs it with /bin/sh -c. Returns its exit
 * status (0 to 255); a command killed by a signal failed with 128 plus the
 * signal's number, as the shell reports it. The status is told also when the
 * caller ignores SIGCHLD. Negative, with errno set, when the command could not
 * be run or its status could not be told (ECHILD). */
int exec_command(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* 1 when the device-tree node `name` is present and enabled, 0 when it is
 * absent or disabled, negative when that cannot be told. */
int enabled_in_device_tree(const char *name);

#ifdef __cplusplus
}
#endif

#endif
