// The library on a real ARM kernel (scripts/arm-kernel boots it): the keypad
// on a uinput device at /dev/input/event0 (keypad-device, whose process id
// is the argument), the drawing functions on a simple-framebuffer /dev/fb0
// of 800 x 480, the IPv6 parameters and routes of a dummy interface d0
// (2001:db8:5::1/64, default route via fe80::1), the uevents of a USB
// gadget on dummy_hcd (the script gadget plugs it), a telephony HID gadget
// through the real hiddev, and the system clock. Each check prints "ok NAME" or "not ok NAME: ...";
// the exit status is the number that failed.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tovan/fb.h"
#include "tovan/ipv6.h"
#include "tovan/keypad.h"
#include "tovan/time_date.h"
#include "tovan/usb.h"
#include "tovan/usbhid.h"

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

// The first word of a file, or "" when it cannot be read.
static void read_word(const char *path, char *out, size_t size)
{
    out[0] = 0;
    FILE *f = fopen(path, "r");
    if (f == NULL) return;
    if (fgets(out, (int)size, f) == NULL) out[0] = 0;
    out[strcspn(out, " \n")] = 0;
    fclose(f);
}

static void ipv6(void)
{
    int value = -1;
    check(ipv6_get_sysctl_parm("d0", 11, &value) == 0 && value == 64, "ipv6_get_sysctl_parm reads hop_limit 64",
          "not 0 and 64");
    check(ipv6_set_sysctl_parm("d0", 11, 33) == 0, "ipv6_set_sysctl_parm", "it returned -1");
    char word[64];
    read_word("/proc/sys/net/ipv6/conf/d0/hop_limit", word, sizeof word);
    check(strcmp(word, "33") == 0, "the kernel's hop_limit reads 33", word);
    check(ipv6_get_sysctl_parm("d0", 11, &value) == 0 && value == 33, "ipv6_get_sysctl_parm reads it back",
          "not 0 and 33");
    check(ipv6_get_sysctl_parm("nosuch0", 11, &value) == -1, "a missing interface's parameter fails",
          "it returned 0");
    char secret[64] = "untouched";
    check(ipv6_get_sysctl_strparm("d0", 19, secret, sizeof secret) == -1,
          "an unset stable_secret cannot be read (the kernel refuses)", secret);
    check(ipv6_set_sysctl_strparm("d0", 19, "2001:db8::42") == 0 &&
              ipv6_get_sysctl_strparm("d0", 19, secret, sizeof secret) == 0 && strcmp(secret, "2001:0db8:0000:0000:0000:0000:0000:0042") == 0,
          "stable_secret set, and read back in the kernel's unabbreviated form", secret);

    Ipv6Prefix prefixes[16];
    int count = ipv6_router_prefix_get("d0", 16, prefixes);
    int listed = ipv6_get_router_prefix_count("d0");
    char detail[64];
    snprintf(detail, sizeof detail, "%d routes, counted %d", count, listed);
    check(count > 0 && count <= 16 && count == listed, "ipv6_router_prefix_get and the count agree", detail);
    unsigned char net[16], none[16] = {0};
    inet_pton(AF_INET6, "2001:db8:5::", net);
    int have_net = 0, have_default = 0;
    for (int i = 0; i < count && i < 16; i++) {
        if (memcmp(prefixes[i].prefix, net, 16) == 0 && prefixes[i].prefixLength == 64) have_net = 1;
        if (memcmp(prefixes[i].prefix, none, 16) == 0 && prefixes[i].prefixLength == 0) have_default = 1;
    }
    check(have_net, "the routes hold 2001:db8:5::/64", detail);
    check(have_default, "the routes hold the default route ::/0", detail);

    char device[16];
    uint8_t router[16], want[16];
    memset(device, 'x', sizeof device);
    inet_pton(AF_INET6, "fe80::1", want);
    int routers = ipv6_get_default_route_ll_addr(device, router);
    snprintf(detail, sizeof detail, "%d routers, device %.15s", routers, device);
    check(routers == 1 && strcmp(device, "d0") == 0 && memcmp(router, want, 16) == 0,
          "ipv6_get_default_route_ll_addr gives d0 via fe80::1", detail);
}

// The events of the port while a mass-storage gadget is plugged into
// dummy_hcd's port 1 (after the first wait has opened the socket) and pulled
// out again; the waits end when the device's own remove comes, or at the
// alarm.
static void usb(void)
{
    pid_t plug = fork();
    if (plug == 0) {
        sleep(2);  // the first wait opens the socket meanwhile
        if (system("gadget bind") != 0) _exit(1);
        sleep(3);
        _exit(system("gadget unbind") == 0 ? 0 : 1);
    }
    enum { kMax = 32 };
    int types[kMax];
    char paths[kMax][256];
    int n = 0;
    alarm(12);
    while (n < kMax) {
        UsbEvent event;
        if (Usb_WaitForUsbEvent(&event) != 0) break;
        types[n] = event.type;
        snprintf(paths[n], sizeof paths[n], "%s", event.devpath ? event.devpath : "(null)");
        printf("# event %d %s\n", types[n], paths[n]);
        n++;
        if (event.type == USB_EVENT_REMOVE && strcmp(paths[n - 1], "/devices/platform/dummy_hcd.0/usb1/1-1") == 0)
            break;
    }
    alarm(0);
    int status = -1;
    waitpid(plug, &status, 0);
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the gadget was plugged and pulled", "gadget failed");
    // The kernel's order: the device, its interface (no driver takes it
    // here), the device's bind; on the pull the interface, the unbind, the
    // device.
    static const struct { int type; const char *devpath; } want[] = {
        {USB_EVENT_ADD, "/usb1/1-1"},   {USB_EVENT_ADD, "/usb1/1-1/1-1:1.0"},    {USB_EVENT_OTHER, "/usb1/1-1"},
        {USB_EVENT_REMOVE, "/usb1/1-1/1-1:1.0"}, {USB_EVENT_OTHER, "/usb1/1-1"}, {USB_EVENT_REMOVE, "/usb1/1-1"},
    };
    const int count = (int)(sizeof want / sizeof want[0]);
    char detail[64];
    snprintf(detail, sizeof detail, "%d events, want %d", n, count);
    check(n == count, "six events of the port, each once", detail);
    for (int i = 0; i < n && i < count; i++) {
        char path[96], name[128];
        snprintf(path, sizeof path, "/devices/platform/dummy_hcd.0%s", want[i].devpath);
        snprintf(name, sizeof name, "event %d is type %d of %s", i, want[i].type, path);
        check(types[i] == want[i].type && strcmp(paths[i], path) == 0, name, paths[i]);
    }
}

// The telephony HID gadget on the host side: the library on the real
// /dev/usb/hiddev0, the gadget's end /dev/hidg0 sending and receiving the
// reports.
static void usbhid(void)
{
    check(system("gadget hid") == 0, "the HID gadget is plugged", "gadget failed");
    for (int i = 0; i < 100 && (access("/dev/usb/hiddev0", F_OK) != 0 || access("/dev/hidg0", F_OK) != 0); i++)
        usleep(50000);
    check(UsbhidInit() == 0, "UsbhidInit on /dev/usb/hiddev0", "it returned -1");
    int gadget = open("/dev/hidg0", O_RDWR);
    unsigned char report = 0x01;  // hook switch on
    check(gadget >= 0 && write(gadget, &report, 1) == 1, "the gadget sends an input report", "write failed");
    UsbhidEvent events[64];
    memset(events, 0xEE, sizeof events);
    unsigned int count = 0;
    alarm(5);
    int rc = UsbhidRead(events, &count);
    alarm(0);
    char detail[96];
    snprintf(detail, sizeof detail, "rc %d, %u events, first %04x %04x %02x %02x", rc, count, events[0].usage_page,
             events[0].usage_id, events[0].value, events[0].reserved);
    check(rc == 0 && count == 1 && events[0].usage_page == 0x0B && events[0].usage_id == 0x20 &&
              events[0].value == 1 && events[0].reserved == 0xEE,
          "UsbhidRead: one event, hook switch 000b 0020 value 1, byte 5 untouched", detail);
    int value = -1;
    check(UsbhidReadUsage(1, 0x0B, 0x20, &value) == 0 && value == 1, "UsbhidReadUsage reads the hook switch 1",
          "not 0 and 1");
    check(UsbhidWriteUsage(2, 0x08, 0x17, 1) == 0, "UsbhidWriteUsage sets the off-hook LED", "it returned -1");
    struct pollfd p = {gadget, POLLIN, 0};
    unsigned char got[8] = {0};
    ssize_t n = poll(&p, 1, 5000) == 1 ? read(gadget, got, sizeof got) : -1;
    snprintf(detail, sizeof detail, "%zd bytes, first %02x", n, got[0]);
    check(n == 1 && got[0] == 0x01, "the gadget receives the output report 01", detail);
    check(UsbhidWriteUsage(2, 0x08, 0x17, 2) == -1, "a value outside the LED's range 0-1 is refused",
          "it returned 0");
    if (gadget >= 0) close(gadget);
}

static void clock_(void)
{
    // The platform's save script, recording its argument.
    mkdir("/usr", 0755);
    mkdir("/usr/bin", 0755);
    FILE *f = fopen("/usr/bin/time_update.sh", "w");
    if (f != NULL) {
        fputs("#!/bin/sh\necho \"$1\" > /tmp/time_saved\n", f);
        fclose(f);
        chmod("/usr/bin/time_update.sh", 0755);
    }
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = 2031 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 15;
    t.tm_hour = 12;
    t.tm_min = 75;  // normalised: 13:15
    t.tm_sec = 30;
    check(time_SetSystemTime(t) == 0, "time_SetSystemTime", "it returned -1");
    struct timeval now;
    gettimeofday(&now, NULL);
    long long want = 1939295730LL;  // 2031-06-15 13:15:30 UTC
    char detail[64];
    snprintf(detail, sizeof detail, "the kernel's clock reads %lld", (long long)now.tv_sec);
    check(now.tv_sec >= want && now.tv_sec <= want + 2, "the kernel's clock reads the time set", detail);
    char word[64];
    read_word("/tmp/time_saved", word, sizeof word);
    check(strcmp(word, "save") == 0, "the set time is saved", word);
    struct tm back;
    memset(&back, 0, sizeof back);
    check(time_GetSystemTime(&back) == 0 && back.tm_year == 131 && back.tm_mon == 5 && back.tm_mday == 15 &&
              back.tm_hour == 13 && back.tm_min == 15,
          "time_GetSystemTime reads 2031-06-15 13:15", "another time");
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
    ipv6();
    usb();
    usbhid();
    clock_();
    printf("%d passed, %d failed\n", passed, failed);
    return failed;
}
