/* A whole program that uses the keypad's event device as toolkits and evdev
 * libraries do, for the phone's answers to its requests:
 *   requests   each request, its result and what it copied out, one line:
 *              "NAME RESULT [ERRNO] [ANSWER]"
 *   read N MS  reads N records (poll, MS ms at most for each):
 *              "event TYPE CODE VALUE" each, or "timeout" and ends
 *   grab N     grabs the device, reads N records, releases it ("released"),
 *              then reads N more
 *   hold       grabs the device and waits to be killed (a minute at most)
 *   grabbed    tries to grab the device once: "EVIOCGRAB RESULT [ERRNO]"
 * Every mode prints "ready PID" once the device is open (and grabbed).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char *error_name(int e)
{
    switch (e) {
    case EINVAL: return "EINVAL";
    case EBUSY: return "EBUSY";
    case ENOENT: return "ENOENT";
    case ENOSYS: return "ENOSYS";
    case ENOTTY: return "ENOTTY";
    case EFAULT: return "EFAULT";
    default: return strerror(e);
    }
}

/* "NAME RESULT", and the errno when it failed. */
static int report(const char *name, int rc)
{
    printf("%s %d", name, rc);
    if (rc < 0) printf(" %s", error_name(errno));
    return rc;
}

/* The set bits of the first `n` bytes. */
static void bits(const unsigned char *b, int n)
{
    int any = 0;
    for (int i = 0; i < n * 8; ++i)
        if (b[i / 8] & (1u << (i % 8))) {
            printf(" %d", i);
            any = 1;
        }
    if (!any) printf(" none");
}

static void bitmap(const char *name, int fd, unsigned long request)
{
    unsigned char b[128];
    memset(b, 0, sizeof b);
    int rc = report(name, ioctl(fd, request, b));
    if (rc >= 0) bits(b, rc);
    printf("\n");
}

static void text(const char *name, int fd, unsigned long request)
{
    char s[256];
    memset(s, 0, sizeof s);
    int rc = report(name, ioctl(fd, request, s));
    if (rc >= 0) printf(" \"%.*s\"", rc, s);
    printf("\n");
}

static void requests(int fd)
{
    int version = 0;
    if (report("EVIOCGVERSION", ioctl(fd, EVIOCGVERSION, &version)) == 0) printf(" 0x%06x", version);
    printf("\n");
    struct input_id id;
    if (report("EVIOCGID", ioctl(fd, EVIOCGID, &id)) == 0)
        printf(" bus 0x%04x vendor 0x%04x product 0x%04x version 0x%04x", id.bustype, id.vendor, id.product,
               id.version);
    printf("\n");
    text("EVIOCGNAME(256)", fd, EVIOCGNAME(256));
    text("EVIOCGNAME(4)", fd, EVIOCGNAME(4));
    text("EVIOCGPHYS(256)", fd, EVIOCGPHYS(256));
    text("EVIOCGUNIQ(256)", fd, EVIOCGUNIQ(256));
    bitmap("EVIOCGPROP(128)", fd, EVIOCGPROP(128));
    bitmap("EVIOCGBIT(0,128)", fd, EVIOCGBIT(0, 128));
    bitmap("EVIOCGBIT(EV_KEY,128)", fd, EVIOCGBIT(EV_KEY, 128));
    bitmap("EVIOCGBIT(EV_KEY,1)", fd, EVIOCGBIT(EV_KEY, 1));
    bitmap("EVIOCGBIT(EV_KEY,0)", fd, EVIOCGBIT(EV_KEY, 0));
    bitmap("EVIOCGBIT(EV_SW,128)", fd, EVIOCGBIT(EV_SW, 128));
    bitmap("EVIOCGBIT(EV_ABS,128)", fd, EVIOCGBIT(EV_ABS, 128));
    bitmap("EVIOCGBIT(EV_REP,128)", fd, EVIOCGBIT(EV_REP, 128));
    bitmap("EVIOCGKEY(128)", fd, EVIOCGKEY(128));
    bitmap("EVIOCGLED(128)", fd, EVIOCGLED(128));
    struct input_absinfo abs;
    report("EVIOCGABS(ABS_X)", ioctl(fd, EVIOCGABS(ABS_X), &abs));
    printf("\n");
    report("_IO('Z',0x7e)", ioctl(fd, _IO('Z', 0x7e)));
    printf("\n");

    unsigned int rep[2] = {0, 0};
    if (report("EVIOCGREP", ioctl(fd, EVIOCGREP, rep)) == 0) printf(" %u %u", rep[0], rep[1]);
    printf("\n");
    unsigned int set[2] = {400, 50};
    report("EVIOCSREP(400,50)", ioctl(fd, EVIOCSREP, set));
    printf("\n");
    if (report("EVIOCGREP", ioctl(fd, EVIOCGREP, rep)) == 0) printf(" %u %u", rep[0], rep[1]);
    printf("\n");

    static const struct {
        const char *name;
        int id;
    } clocks[] = {{"CLOCK_REALTIME", CLOCK_REALTIME}, {"CLOCK_MONOTONIC", CLOCK_MONOTONIC}, {"99", 99}};
    for (size_t i = 0; i < sizeof clocks / sizeof clocks[0]; ++i) {
        char name[64];
        snprintf(name, sizeof name, "EVIOCSCLOCKID(%s)", clocks[i].name);
        report(name, ioctl(fd, EVIOCSCLOCKID, &clocks[i].id));
        printf("\n");
    }

    /* Grabs of two opens of this process: one holds it at a time, and only
     * the holder releases it. */
    int other = open("/dev/input/event0", O_RDONLY | O_NONBLOCK);
    static const struct {
        int second;
        int grab;
    } steps[] = {{0, 1}, {1, 1}, {0, 1}, {1, 0}, {0, 0}, {1, 1}};
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        char name[64];
        snprintf(name, sizeof name, "EVIOCGRAB(%s,%d)", steps[i].second ? "second" : "first", steps[i].grab);
        report(name, ioctl(steps[i].second ? other : fd, EVIOCGRAB, (void *)(long)steps[i].grab));
        printf("\n");
    }
    close(other);
    /* The closed open's grab holds nothing. */
    report("EVIOCGRAB(first,1)", ioctl(fd, EVIOCGRAB, (void *)1));
    printf("\n");
}

/* N records, each within `ms`; 1 when one did not come. */
static int read_records(int fd, int n, int ms)
{
    for (int i = 0; i < n; ++i) {
        struct pollfd p = {fd, POLLIN, 0};
        struct input_event ev;
        if (poll(&p, 1, ms) != 1 || read(fd, &ev, sizeof ev) != (ssize_t)sizeof ev) {
            printf("timeout\n");
            fflush(stdout);
            return 1;
        }
        printf("event %u %u %d\n", ev.type, ev.code, ev.value);
        fflush(stdout);
    }
    return 0;
}

static void ready(void)
{
    printf("ready %d\n", (int)getpid());
    fflush(stdout);
}

int main(int argc, char **argv)
{
    int fd = open("/dev/input/event0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        perror("open /dev/input/event0");
        return 1;
    }
    if (argc == 2 && strcmp(argv[1], "requests") == 0) {
        requests(fd);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "read") == 0) {
        ready();
        return read_records(fd, atoi(argv[2]), atoi(argv[3]));
    }
    if (argc == 3 && strcmp(argv[1], "grab") == 0) {
        int n = atoi(argv[2]);
        if (ioctl(fd, EVIOCGRAB, (void *)1) != 0) return 1;
        ready();
        if (read_records(fd, n, 20000)) return 1;
        if (ioctl(fd, EVIOCGRAB, (void *)0) != 0) return 1;
        printf("released\n");
        fflush(stdout);
        return read_records(fd, n, 20000);
    }
    if (argc == 2 && strcmp(argv[1], "hold") == 0) {
        if (ioctl(fd, EVIOCGRAB, (void *)1) != 0) return 1;
        ready();
        sleep(60);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "grabbed") == 0) {
        report("EVIOCGRAB", ioctl(fd, EVIOCGRAB, (void *)1));
        printf("\n");
        return 0;
    }
    fprintf(stderr, "usage: evdev_probe requests | read N MS | grab N | hold | grabbed\n");
    return 2;
}
