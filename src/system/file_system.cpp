// Clearing the phone's diagnostic data: each group is a fixed sequence of
// shell commands, run under the module lock so two clears never interleave.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <rivevive_vovid.h>

#include "core/export.h"
#include "core/guard.h"
#include "core/log.h"
#include "tovan/file_system.h"

namespace {

#define LOGS "/var/volatile/tmp/logs/"
#define KEPT "/TovanDir/var/log/"

// The commands of every group, one after another in the order they run;
// each group is a run of them. One string, NUL-separated: no pointer table.
// The logging service stops before its logs go and starts again once its
// staging directories are empty.
constexpr char kCommands[] =
    "echo 1 > /sys/class/ramlog/ramlog/clear\0"
    "/css/css_logs_stop.sh\0"
    "rm " LOGS "*.log\0"
    "rm " LOGS "tovan_phone_log_staging/*\0"
    "rm " LOGS "css_log_staging/*\0"
    "rm " LOGS "x4k2_dump_staging/*\0"
    "rm " LOGS "bluetoothd_staging/*\0"
    "rm " LOGS "dbusmon_staging/*\0"
    "rm " LOGS "hcidump_staging/*\0"
    "rm " LOGS "hfpag_staging/*\0"
    "rm " LOGS "cgi_log_staging/*\0"
    "/usr/bin/css_log_start.sh\0"
    "rm " KEPT "*\0"
    "rm /TovanDir/var/crash/*\0"
    "rm " KEPT "tovan_phone.log.before_reboot\0"
    "rm " KEPT "phone_report.tar.*\0"
    "rm " KEPT "wd_crash.*\0";

// A group: the mask bits that select it and how many commands it runs.
struct Group {
    uint8_t bits;
    uint8_t commands;
};
constexpr Group kGroups[] = {
    {1, 1},      // the RAM log, through its driver's clear attribute
    {2, 12},     // volatile logs, their staging directories, the kept logs
    {4 | 8, 1},  // crash dumps
    {8, 3},      // files kept from before the reboot
};

consteval size_t command_count()
{
    size_t n = 0;
    for (char c : std::string_view(kCommands, sizeof kCommands - 1)) n += c == '\0';
    return n;
}
consteval size_t group_total()
{
    size_t n = 0;
    for (const Group &group : kGroups) n += group.commands;
    return n;
}
static_assert(command_count() == group_total(), "every command belongs to one group");

pthread_mutex_t g_fileSystemMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

TOVAN_EXPORT int remove_selected_files(int mask)
{
    TOVAN_MODULE_GUARD(g_fileSystemMutex);
    const char *command = kCommands;
    for (const Group &group : kGroups)
        for (unsigned i = 0; i < group.commands; ++i) {
            // A failed command changes nothing: the next one still runs.
            if ((mask & group.bits) != 0) exec_command("%s", command);
            command += strlen(command) + 1;
        }
    return 0;
}
