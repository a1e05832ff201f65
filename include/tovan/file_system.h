/**
 * @file file_system.h
 * @brief Clearing the phone's diagnostic data: the RAM log, the volatile and
 * kept logs, crash dumps, files kept from before the reboot.
 */
#ifndef TOVAN_FILE_SYSTEM_H
#define TOVAN_FILE_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif

/** Removes the groups of files that the mask selects, in a fixed order: the
 * RAM log ("echo 1 > /sys/class/ramlog/ramlog/clear"), the logs (the logging
 * service is stopped with "/css/css_logs_stop.sh", the volatile logs under
 * /var/volatile/tmp/logs and its nine staging directories are emptied, the
 * service is started again with "/usr/bin/css_log_start.sh", then
 * /TovanDir/var/log is emptied), the crash dumps (/TovanDir/var/crash emptied,
 * once for bits 2 and 3 together), the files kept from before the reboot.
 * Each is one shell command; its result is not examined, and a failed one
 * stops nothing. Other bits are ignored.
 * @param mask bit 0 (1) the RAM log, bit 1 (2) the logs, bit 2 (4) the crash
 *        dumps, bit 3 (8) the crash dumps and the files from before the reboot
 * @return 0
 * Threads: concurrent calls run one after another, never interleaved;
 * cancellation is disabled meanwhile. */
int remove_selected_files(int mask);

#ifdef __cplusplus
}
#endif

#endif
