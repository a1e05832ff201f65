/* A whole program on the phone's HID device, for reports sent from other
 * processes of its session and for the hiddev requests programs make.
 *   read N        UsbhidInit, "ready PID", then N UsbhidReads: "read COUNT"
 *                 each, and each event's six bytes as the library gives them
 *                 ("bytes 0b 00 20 00 01 ee", the reserved byte untouched)
 *   usage PAGE ID UsbhidReadUsage of the input usage: "value V"
 *   uref          opens the device, sets HIDDEV_FLAG_UREF|HIDDEV_FLAG_REPORT,
 *                 reads the greeting, "ready PID", then reads two
 *                 hiddev_usage_refs: "uref TYPE REPORT FIELD USAGE CODE VALUE"
 *   requests      the hiddev requests, one line each: the request, its result
 *                 or errno, and what it gave
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/hiddev.h>
#include <linux/input.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tovan/usbhid.h"

static const char kDevice[] = "/dev/usb/hiddev0";

static void ready(void)
{
    printf("ready %d\n", (int)getpid());
    fflush(stdout);
}

static const char *error_name(int error)
{
    switch (error) {
    case EINVAL: return "EINVAL";
    case ENOTTY: return "ENOTTY";
    case EFAULT: return "EFAULT";
    default: return strerror(error);
    }
}

/* "NAME RESULT" or "NAME -1 ERRNO"; true when the request succeeded. */
static int show(const char *name, int rc)
{
    if (rc < 0) {
        printf("%s -1 %s\n", name, error_name(errno));
        return 0;
    }
    printf("%s %d", name, rc);
    return 1;
}

/* What HIDIOCGNAME/HIDIOCGPHYS gave: the text, and whether it ends in a NUL. */
static void text_answer(const char *text, int n)
{
    printf(" \"%.*s\" %s\n", (int)strnlen(text, (size_t)n), text, text[n - 1] ? "cut" : "and NUL");
}

static void report_infos(int fd, unsigned type, const char *what)
{
    struct hiddev_report_info info = {type, HID_REPORT_ID_FIRST, 0};
    char name[64];
    for (const char *step = "FIRST";; step = "NEXT") {
        snprintf(name, sizeof name, "HIDIOCGREPORTINFO %s %s", what, step);
        if (!show(name, ioctl(fd, HIDIOCGREPORTINFO, &info))) return;
        printf(" report %u fields %u\n", info.report_id, info.num_fields);
        info.report_id |= HID_REPORT_ID_NEXT;
    }
}

static int requests(void)
{
    int fd = open(kDevice, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    int version = 0;
    if (show("HIDIOCGVERSION", ioctl(fd, HIDIOCGVERSION, &version))) printf(" 0x%06x\n", version);
    struct hiddev_devinfo dev;
    memset(&dev, 0xa5, sizeof dev);
    if (show("HIDIOCGDEVINFO", ioctl(fd, HIDIOCGDEVINFO, &dev)))
        printf(" bus %u busnum %u devnum %u ifnum %u vendor 0x%04x product 0x%04x version 0x%04x applications %u\n",
               dev.bustype, dev.busnum, dev.devnum, dev.ifnum, (uint16_t)dev.vendor, (uint16_t)dev.product,
               (uint16_t)dev.version, dev.num_applications);
    const unsigned lengths[] = {256, 6};
    for (unsigned i = 0; i < 2; ++i) {
        char text[256], name[32];
        memset(text, '#', sizeof text);
        snprintf(name, sizeof name, "HIDIOCGNAME(%u)", lengths[i]);
        int n = ioctl(fd, HIDIOCGNAME(lengths[i]), text);
        if (show(name, n)) text_answer(text, n);
        snprintf(name, sizeof name, "HIDIOCGPHYS(%u)", lengths[i]);
        memset(text, '#', sizeof text);
        n = ioctl(fd, HIDIOCGPHYS(lengths[i]), text);
        if (show(name, n)) text_answer(text, n);
    }
    for (unsigned long index = 0; index < 2; ++index) {
        char name[32];
        snprintf(name, sizeof name, "HIDIOCAPPLICATION(%lu)", index);
        int usage = ioctl(fd, HIDIOCAPPLICATION, index);
        if (show(name, usage)) printf(" usage 0x%08x\n", (unsigned)usage);
        struct hiddev_collection_info c = {(unsigned)index, 9, 9, 9};
        snprintf(name, sizeof name, "HIDIOCGCOLLECTIONINFO(%lu)", index);
        if (show(name, ioctl(fd, HIDIOCGCOLLECTIONINFO, &c)))
            printf(" index %u type %u usage 0x%08x level %u\n", c.index, c.type, c.usage, c.level);
    }
    report_infos(fd, HID_REPORT_TYPE_INPUT, "input");
    report_infos(fd, HID_REPORT_TYPE_OUTPUT, "output");
    report_infos(fd, HID_REPORT_TYPE_FEATURE, "feature");
    struct hiddev_report_info bad[] = {{HID_REPORT_TYPE_INPUT, 7, 0}, {4, HID_REPORT_ID_FIRST, 0},
                                       {HID_REPORT_TYPE_OUTPUT, 2 | HID_REPORT_ID_FIRST | HID_REPORT_ID_NEXT, 0}};
    for (unsigned i = 0; i < 3; ++i) {
        char name[64];
        snprintf(name, sizeof name, "HIDIOCGREPORTINFO type %u id 0x%x", bad[i].report_type, bad[i].report_id);
        if (show(name, ioctl(fd, HIDIOCGREPORTINFO, &bad[i]))) printf("\n");
    }
    /* Report type, ID, field and usage index: the usage's code. */
    const unsigned ucodes[][4] = {{1, 1, 0, 1}, {2, 2, 0, 2}, {1, HID_REPORT_ID_FIRST, 0, 0}, {3, 3, 0, 0},
                                  {1, 1, 0, 2}, {1, 1, 1, 0}, {2, 9, 0, 0}};
    for (unsigned i = 0; i < sizeof ucodes / sizeof ucodes[0]; ++i) {
        struct hiddev_usage_ref ref = {ucodes[i][0], ucodes[i][1], ucodes[i][2], ucodes[i][3], 0, 0};
        char name[64];
        snprintf(name, sizeof name, "HIDIOCGUCODE %u 0x%x %u %u", ucodes[i][0], ucodes[i][1], ucodes[i][2],
                 ucodes[i][3]);
        if (show(name, ioctl(fd, HIDIOCGUCODE, &ref))) printf(" code 0x%08x\n", ref.usage_code);
    }
    struct hiddev_field_info field;
    memset(&field, 0, sizeof field);
    field.report_type = HID_REPORT_TYPE_FEATURE;
    field.report_id = 3;
    if (show("HIDIOCGFIELDINFO 3 3 0", ioctl(fd, HIDIOCGFIELDINFO, &field)))
        printf(" maxusage %u application 0x%08x logical %d..%d\n", field.maxusage, field.application,
               field.logical_minimum, field.logical_maximum);
    int flags = -1;
    if (show("HIDIOCGFLAG", ioctl(fd, HIDIOCGFLAG, &flags))) printf(" flags %d\n", flags);
    const int sets[] = {HIDDEV_FLAG_REPORT, 4, HIDDEV_FLAG_UREF, HIDDEV_FLAG_UREF | HIDDEV_FLAG_REPORT};
    for (unsigned i = 0; i < 4; ++i) {
        char name[32];
        snprintf(name, sizeof name, "HIDIOCSFLAG %d", sets[i]);
        if (show(name, ioctl(fd, HIDIOCSFLAG, &sets[i]))) printf("\n");
    }
    if (show("HIDIOCGFLAG", ioctl(fd, HIDIOCGFLAG, &flags))) printf(" flags %d\n", flags);
    /* Another class's request: no hiddev driver knows it. */
    if (show("EVIOCGVERSION", ioctl(fd, EVIOCGVERSION, &version))) printf("\n");
    close(fd);
    return 0;
}

static int read_events(int n)
{
    if (UsbhidInit() != 0) return 1;
    ready();
    for (int i = 0; i < n; ++i) {
        UsbhidEvent events[64];
        unsigned count = 0;
        memset(events, 0xee, sizeof events);
        if (UsbhidRead(events, &count) != 0) return 1;
        printf("read %u\n", count);
        for (unsigned e = 0; e < count; ++e) {
            const unsigned char *b = (const unsigned char *)&events[e];
            printf("bytes");
            for (unsigned k = 0; k < sizeof events[e]; ++k) printf(" %02x", b[k]);
            printf("\n");
        }
        fflush(stdout);
    }
    return 0;
}

static int uref(void)
{
    int fd = open(kDevice, O_RDONLY | O_CLOEXEC);
    int flags = HIDDEV_FLAG_UREF | HIDDEV_FLAG_REPORT;
    if (fd < 0 || ioctl(fd, HIDIOCSFLAG, &flags) != 0) return 1;
    struct hiddev_usage_ref refs[4];
    if (read(fd, refs, sizeof refs) != sizeof refs[0]) return 1; /* the greeting, no report after it */
    ready();
    ssize_t got = 0;
    while (got < (ssize_t)(2 * sizeof refs[0])) {
        ssize_t n = read(fd, (char *)refs + got, sizeof refs - (size_t)got);
        if (n <= 0) return 1;
        got += n;
    }
    for (unsigned i = 0; i < got / sizeof refs[0]; ++i)
        printf("uref %u %u %u %u 0x%08x %d\n", refs[i].report_type, refs[i].report_id, refs[i].field_index,
               refs[i].usage_index, refs[i].usage_code, refs[i].value);
    return 0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc == 3 && strcmp(argv[1], "read") == 0) return read_events(atoi(argv[2]));
    if (argc == 4 && strcmp(argv[1], "usage") == 0) {
        int value = -1;
        if (UsbhidReadUsage(HID_REPORT_TYPE_INPUT, (uint16_t)strtoul(argv[2], NULL, 16),
                            (uint16_t)strtoul(argv[3], NULL, 16), &value) != 0)
            return 1;
        printf("value %d\n", value);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "uref") == 0) return uref();
    if (argc == 2 && strcmp(argv[1], "requests") == 0) return requests();
    fprintf(stderr, "usage: hid_probe read N | usage PAGE ID | uref | requests\n");
    return 2;
}
