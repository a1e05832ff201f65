/* A whole program's clocks, step by step on the command line:
 *   set SECONDS        settimeofday to SECONDS since the epoch
 *   now                prints "now NS", the wall clock (CLOCK_REALTIME), after
 *                      checking that time, gettimeofday and the coarse clock agree
 *   sleep|usleep|nanosleep|clock_nanosleep|until MS
 *                      sleeps MS ms that way (until: to the wall clock's now
 *                      and MS); prints "slept NAME NS", the time it took on
 *                      the host's monotonic clock
 *   setloop N A B      sets A and B seconds alternately, N times
 *   nowloop N A B      reads N times; every reading is A or B, run on by at most 10 s
 */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static const int64_t second = 1000000000;

static int64_t ns_of(struct timespec ts) { return (int64_t)ts.tv_sec * second + ts.tv_nsec; }

static int64_t read_clock(clockid_t clock)
{
    struct timespec ts;
    if (clock_gettime(clock, &ts) != 0) {
        perror("clock_gettime");
        exit(1);
    }
    return ns_of(ts);
}

static void set_clock(long long seconds)
{
    struct timeval tv = {(time_t)seconds, 0};
    if (settimeofday(&tv, NULL) != 0) {
        perror("settimeofday");
        exit(1);
    }
}

/* The wall clock, read four ways that must agree. */
static int64_t wall_clock(void)
{
    int64_t before = read_clock(CLOCK_REALTIME);
    time_t t = time(NULL);
    struct timeval tv;
    gettimeofday(&tv, NULL);
    int64_t coarse = read_clock(CLOCK_REALTIME_COARSE);
    int64_t after = read_clock(CLOCK_REALTIME);
    int64_t tv_ns = (int64_t)tv.tv_sec * second + tv.tv_usec * 1000;
    /* The coarse clock lags by up to a tick of the host's. */
    if (t < before / second || t > after / second || tv_ns < before / 1000 * 1000 || tv_ns > after ||
        coarse < before - second / 10 || coarse > after || after < before) {
        fprintf(stderr, "clocks disagree: realtime %lld..%lld, time %lld, gettimeofday %lld, coarse %lld\n",
                (long long)before, (long long)after, (long long)t, (long long)tv_ns, (long long)coarse);
        exit(1);
    }
    return before;
}

static void sleep_ms(const char *how, long ms)
{
    struct timespec request = {ms / 1000, ms % 1000 * 1000000L};
    int rc;
    int64_t start = read_clock(CLOCK_MONOTONIC);
    if (strcmp(how, "sleep") == 0) rc = (int)sleep((unsigned)(ms / 1000));
    else if (strcmp(how, "usleep") == 0) rc = usleep((useconds_t)(ms * 1000));
    else if (strcmp(how, "nanosleep") == 0) rc = nanosleep(&request, NULL);
    else if (strcmp(how, "clock_nanosleep") == 0) rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &request, NULL);
    else {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        int64_t ns = ns_of(until) + (int64_t)ms * 1000000;
        until.tv_sec = (time_t)(ns / second);
        until.tv_nsec = (long)(ns % second);
        rc = clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, NULL);
    }
    int64_t took = read_clock(CLOCK_MONOTONIC) - start;
    if (rc != 0) {
        fprintf(stderr, "%s returned %d\n", how, rc);
        exit(1);
    }
    printf("slept %s %lld\n", how, (long long)took);
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *step = argv[i];
        if (strcmp(step, "now") == 0) {
            printf("now %lld\n", (long long)wall_clock());
        } else if (strcmp(step, "set") == 0 && i + 1 < argc) {
            set_clock(atoll(argv[++i]));
        } else if ((strcmp(step, "sleep") == 0 || strcmp(step, "usleep") == 0 || strcmp(step, "nanosleep") == 0 ||
                    strcmp(step, "clock_nanosleep") == 0 || strcmp(step, "until") == 0) &&
                   i + 1 < argc) {
            sleep_ms(step, atol(argv[++i]));
        } else if ((strcmp(step, "setloop") == 0 || strcmp(step, "nowloop") == 0) && i + 3 < argc) {
            long n = atol(argv[i + 1]);
            long long a = atoll(argv[i + 2]), b = atoll(argv[i + 3]);
            i += 3;
            for (long k = 0; k < n; ++k) {
                if (step[0] == 's') {
                    set_clock(k % 2 ? b : a);
                    continue;
                }
                long long s = (long long)(read_clock(CLOCK_REALTIME) / second);
                if ((s < a || s > a + 10) && (s < b || s > b + 10)) {
                    fprintf(stderr, "reading %ld: %lld is neither %lld nor %lld\n", k, s, a, b);
                    return 1;
                }
            }
        } else {
            fprintf(stderr, "usage: clock_probe [set S|now|sleep|usleep|nanosleep|clock_nanosleep|until MS|"
                            "setloop|nowloop N A B]...\n");
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}
