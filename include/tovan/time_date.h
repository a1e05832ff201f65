/**
 * @file time_date.h
 * @brief The phone's system clock: setting it from a calendar time, in UTC
 * or in local time, and reading it as UTC.
 *
 * A calendar time is converted with timegm(), which reads its fields as UTC,
 * normalises fields out of range (minute 75 is 01:15 of the next hour) and
 * ignores the daylight-saving flag and the offset fields. The clock is set
 * to whole seconds with settimeofday(). After every successful set the
 * platform's script saves the new time ("/usr/bin/time_update.sh save"); a
 * save that exits with a status above 0 is logged ("'/usr/bin/time_update.sh
 * save' failed with exit status %d") and changes no result.
 *
 * errno: after a refused set it is settimeofday's, as logged.
 *
 * Threads: no lock is taken; of two concurrent sets the later one wins, and
 * each saves.
 */
#ifndef TOVAN_TIME_DATE_H
#define TOVAN_TIME_DATE_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Sets the clock to a calendar time in UTC, then saves it.
 * @param t the time, UTC
 * @return 0; or settimeofday's result (-1) after "time_SetSystemTime:Failed
 *         to set time - %s" with the system's text for errno; nothing is
 *         saved then */
int time_SetSystemTime(struct tm t);

/** Sets the clock to a calendar time in local time, then saves it; prints
 * the unprefixed line "time_SetSystemTimeFromLocalTime: was successfully
 * set" when the clock is set.
 * @param t the time, local
 * @param offset minutes that local time is ahead of UTC (120 two hours east
 *        of Greenwich, daylight saving included); UTC = t - offset
 * @return 0; or settimeofday's result (-1) after
 *         "time_SetSystemTimeFromLocalTime:Failed to set time %s" with the
 *         system's text for errno; nothing is saved then */
int time_SetSystemTimeFromLocalTime(struct tm t, int offset);

/** The current time as a calendar time in UTC.
 * @param[out] out receives the time
 * @return 0; -1 for a NULL pointer ("out is NULL") or a time that cannot be
 *         converted */
int time_GetSystemTime(struct tm *out);

#ifdef __cplusplus
}
#endif

#endif
