// The phone's system clock: set from a calendar time in UTC or in local time,
// saved by the platform's time script after each set, read back as UTC.
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <rivevive_vovid.h>

#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "tovan/time_date.h"

namespace {

#define SAVE_COMMAND "/usr/bin/time_update.sh save"

// The platform keeps the time across restarts; a failed save leaves the
// clock set all the same.
void update_saved_time()
{
    int status = exec_command(SAVE_COMMAND);
    if (status > 0) TOVAN_LOG("'" SAVE_COMMAND "' failed with exit status %d\n", status);
}

// 0, or settimeofday's result with errno telling why.
int set_clock(time_t seconds)
{
    const timeval clock = {seconds, 0};
    return settimeofday(&clock, nullptr);
}

}  // namespace

TOVAN_EXPORT int time_SetSystemTime(struct tm t)
{
    int rc = set_clock(timegm(&t));
    if (rc != 0) {
        TOVAN_LOG("time_SetSystemTime:Failed to set time - %s\n", strerror(errno));
        return rc;
    }
    update_saved_time();
    return 0;
}

TOVAN_EXPORT int time_SetSystemTimeFromLocalTime(struct tm t, int offset)
{
    int rc = set_clock(timegm(&t) - 60 * static_cast<time_t>(offset));
    if (rc != 0) {
        TOVAN_LOG("time_SetSystemTimeFromLocalTime:Failed to set time %s\n", strerror(errno));
        return rc;
    }
    tovan::plain_line("time_SetSystemTimeFromLocalTime: was successfully set\n");
    update_saved_time();
    return 0;
}

TOVAN_EXPORT int time_GetSystemTime(struct tm *out)
{
    if (!tovan::check::not_null(TOVAN_SITE, out, "out")) return -1;
    time_t now = time(nullptr);
    return gmtime_r(&now, out) != nullptr ? 0 : -1;
}
