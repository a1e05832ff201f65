/* A whole program for scenarios to drive and check: it does its words in
 * order, printing a line for what it saw.
 *   print TEXT         prints TEXT
 *   keys N             N key records through KeypadRead: "key 0xTT 0xVV 0xCC"
 *   hook               waits (bounded) for Hook_GetState to see the hook off: "hook off"
 *   usb                one event through Usb_WaitForUsbEvent: "usb TYPE DEVPATH"
 *   byte DEVICE        one byte read from DEVICE: "byte XX"
 *   hid N              N events read from the HID device: "hid 0xUSAGE VALUE"
 *   led NUMBER P       SetLedPattern(NUMBER, P), which logs its failure
 *   store ENTRY        ConfigData_Read: "store VALUE" or "store error RC"
 *   command LINE       runs LINE through popen (the phone records it)
 *   pixel X Y RRGGBB   writes the pixel of /dev/fb0 (24 bits per pixel)
 *   sigpipe            how SIGPIPE is handled: "sigpipe default" or "sigpipe other"
 *   sleep MS           sleeps
 *   exit N             exits with status N
 *   hang               sleeps until killed */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/fb.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "configdata.h"
#include "tovan/hookswitch.h"
#include "tovan/keypad.h"
#include "tovan/led.h"
#include "tovan/usb.h"

static void sleep_ms(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        const char *a = i + 1 < argc ? argv[i + 1] : "";
        if (strcmp(w, "print") == 0) {
            printf("%s\n", a);
            ++i;
        } else if (strcmp(w, "keys") == 0) {
            for (int n = atoi(a); n > 0; --n) {
                unsigned char key[3];
                if (KeypadRead(key, 3) != 0) return 1;
                printf("key 0x%02x 0x%02x 0x%02x\n", key[0], key[1], key[2]);
            }
            ++i;
        } else if (strcmp(w, "hook") == 0) {
            for (int n = 0; n < 500 && Hook_GetState() != 1; ++n) sleep_ms(10);
            printf("hook %s\n", Hook_GetState() == 1 ? "off" : "on");
        } else if (strcmp(w, "usb") == 0) {
            UsbEvent event;
            if (Usb_WaitForUsbEvent(&event) != 0) return 1;
            printf("usb %d %s\n", (int)event.type, event.devpath);
        } else if (strcmp(w, "byte") == 0) {
            unsigned char byte = 0;
            int fd = open(a, O_RDONLY);
            if (fd < 0 || read(fd, &byte, 1) != 1) return 1;
            close(fd);
            printf("byte %02x\n", byte);
            ++i;
        } else if (strcmp(w, "hid") == 0) {
            struct {
                unsigned hid;
                int value;
            } event;
            int fd = open("/dev/usb/hiddev0", O_RDONLY);
            for (int n = atoi(a); n > 0; --n) {
                if (fd < 0 || read(fd, &event, sizeof event) != (ssize_t)sizeof event) return 1;
                printf("hid 0x%08x %d\n", event.hid, event.value);
            }
            close(fd);
            ++i;
        } else if (strcmp(w, "led") == 0 && i + 2 < argc) {
            SetLedPattern((unsigned)atoi(a), (unsigned)atoi(argv[i + 2]));
            i += 2;
        } else if (strcmp(w, "store") == 0) {
            char value[64];
            int rc = ConfigData_Read(atoi(a), value, sizeof value);
            if (rc >= 0) printf("store %s\n", value);
            else printf("store error %d\n", rc);
            ++i;
        } else if (strcmp(w, "command") == 0) {
            FILE *p = popen(a, "r");
            if (p != NULL) pclose(p);
            ++i;
        } else if (strcmp(w, "pixel") == 0 && i + 3 < argc) {
            struct fb_var_screeninfo var;
            int fd = open("/dev/fb0", O_RDWR);
            unsigned long rgb = strtoul(argv[i + 3], NULL, 16);
            unsigned char bgr[3] = {(unsigned char)rgb, (unsigned char)(rgb >> 8), (unsigned char)(rgb >> 16)};
            if (fd < 0 || ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0) return 1;
            off_t at = ((off_t)atoi(argv[i + 2]) * var.xres + atoi(a)) * 3;
            if (pwrite(fd, bgr, 3, at) != 3) return 1;
            close(fd);
            i += 3;
        } else if (strcmp(w, "sigpipe") == 0) {
            struct sigaction old;
            sigaction(SIGPIPE, NULL, &old);
            printf("sigpipe %s\n", old.sa_handler == SIG_DFL ? "default" : "other");
        } else if (strcmp(w, "sleep") == 0) {
            sleep_ms(atol(a));
            ++i;
        } else if (strcmp(w, "exit") == 0) {
            return atoi(a);
        } else if (strcmp(w, "hang") == 0) {
            for (;;) sleep_ms(1000);
        } else {
            fprintf(stderr, "scenario_probe: unknown word %s\n", w);
            return 2;
        }
    }
    return 0;
}
