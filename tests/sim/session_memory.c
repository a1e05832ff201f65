/* A long-running program on a virtual phone: it sets one LED COUNT times and
 * prints its resident memory (VmRSS, kB) after the first thousand writes and
 * at the end, so that a session's growth per call can be told. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tovan/led.h"

static long rss_kb(void)
{
    char line[256];
    long kb = -1;
    FILE *status = fopen("/proc/self/status", "r");
    if (status == NULL) return -1;
    while (fgets(line, sizeof line, status))
        if (strncmp(line, "VmRSS:", 6) == 0) kb = strtol(line + 6, NULL, 10);
    fclose(status);
    return kb;
}

int main(int argc, char **argv)
{
    long count = argc > 1 ? strtol(argv[1], NULL, 10) : 300000;
    long warm = count < 1000 ? count : 1000;
    long i;
    long before;
    for (i = 0; i < warm; ++i)
        if (SetLedPattern(18, (uint32_t)(i % 8)) != 0) return 1;
    before = rss_kb();
    for (; i < count; ++i)
        if (SetLedPattern(18, (uint32_t)(i % 8)) != 0) return 1;
    printf("%ld %ld\n", before, rss_kb());
    return 0;
}
