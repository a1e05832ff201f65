/* A whole program that writes a phone attribute from several threads at
 * once, for the trace's concurrency: trace_probe THREADS COUNT writes
 * "TID:I" (I from 0 to COUNT-1) to /sys/class/usb/power/limit, each thread
 * its own sequence, through one open of its own. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int count;

static void *writer(void *unused)
{
    (void)unused;
    int fd = open("/sys/class/usb/power/limit", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return (void *)1;
    for (int i = 0; i < count; ++i) {
        char text[32];
        int n = snprintf(text, sizeof text, "%d:%d", (int)gettid(), i);
        if (pwrite(fd, text, (size_t)n, 0) != n) return (void *)1;
    }
    close(fd);
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    int threads = atoi(argv[1]);
    count = atoi(argv[2]);
    pthread_t ids[64];
    if (threads < 1 || threads > 64) return 2;
    for (int t = 0; t < threads; ++t)
        if (pthread_create(&ids[t], NULL, writer, NULL) != 0) return 1;
    int failed = 0;
    for (int t = 0; t < threads; ++t) {
        void *rc;
        pthread_join(ids[t], &rc);
        failed |= rc != NULL;
    }
    return failed;
}
