/* A whole program that writes a phone attribute from several threads at
 * once, for the trace's concurrency: trace_probe THREADS COUNT writes
 * "TID:I" (I from 0 to COUNT-1) to /sys/class/usb/power/limit, each thread
 * its own sequence, through one open of its own.
 * trace_probe calls makes the records that the library has no call for:
 * dup, dup2, dup3, fcntl F_DUPFD, and waits on the keypad's event device
 * (poll, ppoll, epoll_wait), each once, then prints "done". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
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

static int calls(void)
{
    int fd = open("/dev/input/event0", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    int copies[] = {dup(fd), dup2(fd, 40), dup3(fd, 41, O_CLOEXEC), fcntl(fd, F_DUPFD, 50)};
    for (unsigned i = 0; i < sizeof copies / sizeof copies[0]; ++i)
        if (copies[i] < 0 || close(copies[i]) != 0) return 1;
    /* Nothing is pressed: each wait times out. */
    struct pollfd p = {fd, POLLIN, 0};
    struct timespec ten_ms = {0, 10000000};
    if (poll(&p, 1, 10) != 0 || ppoll(&p, 1, &ten_ms, NULL) != 0) return 1;
    int ep = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event event = {.events = EPOLLIN};
    if (ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, fd, &event) != 0 || epoll_wait(ep, &event, 1, 10) != 0) return 1;
    close(ep);
    close(fd);
    puts("done");
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "calls") == 0) return calls();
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
