// The library on a real ARM kernel (scripts/arm-kernel boots it): the keypad
// on a uinput device at /dev/input/event0 (keypad-device, whose process id
// is the argument) and the drawing functions on a simple-framebuffer
// /dev/fb0 of 800 x 480. Each check prints "ok NAME" or "not ok NAME: ...";
// the exit status is the number that failed.
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tovan/fb.h"
#include "tovan/keypad.h"

static int failed, passed;

static void check(int ok, const char *name, const char *detail)
{
    if (ok) {
        passed++;
        printf("ok %s\n", name);
    } else {
        failed++;
        printf("not ok %s: %s\n", name, detail);
    }
}

static void on_alarm(int sig) { (void)sig; }

// KeypadRead's record, or "-1 errno N" when no key came within 5 s.
static void read_record(char *out, size_t size)
{
    unsigned char b[3] = {0, 0, 0};
    alarm(5);
    int rc = KeypadRead(b, sizeof b);
    alarm(0);
    if (rc == 0)
        snprintf(out, size, "%02x %02x %02x", b[0], b[1], b[2]);
    else
        snprintf(out, size, "%d errno %d", rc, errno);
}

static void expect_record(const char *name, const char *want)
{
    char got[32], detail[96];
    read_record(got, sizeof got);
    snprintf(detail, sizeof detail, "read %s, want %s", got, want);
    check(strcmp(got, want) == 0, name, detail);
}

static void inject(unsigned short code, int value)
{
    struct input_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EV_KEY;
    ev.code = code;
    ev.value = value;
    check(KeypadInject(&ev, sizeof ev) == 0, "KeypadInject returns 0", "it returned -1");
}

static void keypad(pid_t device)
{
    // A key the device pressed itself: the kernel's event and its EV_SYN.
    kill(device, SIGUSR1);
    expect_record("a KEY_1 press of the device reads 6b 01 02", "6b 01 02");
    // Injected events reach every reader of the device, the library's too.
    inject(KEY_9, 1);
    expect_record("an injected KEY_9 press reads 6b 01 0a", "6b 01 0a");
    inject(KEY_8, 1);  // code 9: the value less one, then 'r'
    expect_record("an injected code 9 press reads 6b 00 72", "6b 00 72");
    // The kernel drops a press of a key already down: the release comes next.
    inject(KEY_9, 1);
    inject(KEY_9, 0);
    expect_record("a second press of a held key is dropped by the kernel", "6b 00 0a");
}

// The three bytes of pixel (x, y) on /dev/fb0, as another reader sees them.
static void fb_pixel(int x, int y, char *out, size_t size)
{
    unsigned char b[3];
    int fd = open("/dev/fb0", O_RDONLY);
    ssize_t n = fd < 0 ? -1 : pread(fd, b, 3, ((off_t)y * 800 + x) * 3);
    if (n == 3)
        snprintf(out, size, "%02x %02x %02x", b[0], b[1], b[2]);
    else
        snprintf(out, size, "read failed");
    if (fd >= 0) close(fd);
}

static void framebuffer(void)
{
    check(open_framebuffer_n(0) == 0, "open_framebuffer_n(0) on the simple-framebuffer screen", "it returned -1");
    check(setcolor_n(0, 5, 0xAA112233) == 0, "setcolor_n", "it returned -1");
    check(fillrect_n(0, 12, 21, 10, 20, 5) == 0, "fillrect_n", "it returned -1");
    check(fillrect_n(0, 798, 478, 5000, 5000, 5) == 0, "fillrect_n clipped at the corner", "it returned -1");
    static const struct { int x, y; const char *want; } pixels[] = {
        {10, 20, "33 22 11"}, {12, 21, "33 22 11"}, {11, 20, "33 22 11"},
        {9, 20, "00 00 00"}, {13, 21, "00 00 00"}, {10, 19, "00 00 00"}, {10, 22, "00 00 00"},
        {799, 479, "33 22 11"}, {798, 478, "33 22 11"}, {797, 479, "00 00 00"},
    };
    for (size_t i = 0; i < sizeof pixels / sizeof pixels[0]; i++) {
        char got[32], name[64], detail[64];
        fb_pixel(pixels[i].x, pixels[i].y, got, sizeof got);
        snprintf(name, sizeof name, "pixel (%d, %d) reads %s", pixels[i].x, pixels[i].y, pixels[i].want);
        snprintf(detail, sizeof detail, "it reads %s", got);
        check(strcmp(got, pixels[i].want) == 0, name, detail);
    }
    check(close_framebuffer_n(0) == 0, "close_framebuffer_n", "it returned -1");
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_alarm;  // no SA_RESTART: a missing key ends the read
    sigaction(SIGALRM, &sa, NULL);
    if (argc != 2) {
        fprintf(stderr, "usage: arm_kernel_checks KEYPAD_DEVICE_PID\n");
        return 100;
    }
    keypad((pid_t)atoi(argv[1]));
    framebuffer();
    printf("%d passed, %d failed\n", passed, failed);
    return failed;
}
