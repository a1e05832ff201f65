/* A whole program reading the phone's inputs, for controls sent from other
 * processes of its session. Each mode prints "ready PID" once it listens:
 *   keys N        N key records through KeypadRead, "key 0xTT 0xVV 0xCC" each
 *   taps CODE     key records until the release of CODE: "tapped" after the
 *                 first tap, then "taps T torn U": T presses of another key
 *                 each followed by its release, U records out of that order
 *   nonblock      opens the keypad device O_NONBLOCK and reads one record:
 *                 "read N" or "errno NAME"
 *   hook N        Hook_GetState N times from the first that sees the hook
 *                 off: "hook READS_0 READS_1 FAILED"
 *   usb N         N events through Usb_WaitForUsbEvent, "event TYPE DEVPATH"
 *                 each (it listens once its first wait has opened the socket)
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tovan/hookswitch.h"
#include "tovan/keypad.h"
#include "tovan/usb.h"

static void ready(void)
{
    printf("ready %d\n", (int)getpid());
    fflush(stdout);
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "keys") == 0) {
        int n = atoi(argv[2]);
        ready();
        for (int i = 0; i < n; ++i) {
            unsigned char key[3];
            if (KeypadRead(key, 3) != 0) return 1;
            printf("key 0x%02x 0x%02x 0x%02x\n", key[0], key[1], key[2]);
            fflush(stdout);
        }
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "taps") == 0) {
        int last = atoi(argv[2]);
        long taps = 0, torn = 0;
        int down = -1;  /* the key pressed and not yet released */
        ready();
        for (;;) {
            unsigned char key[3];
            if (KeypadRead(key, 3) != 0) return 1;
            if (key[2] == last) {
                if (key[1] == 0) break;
            } else if (key[1] == 1 && down < 0) {
                down = key[2];
            } else if (key[1] == 0 && down == key[2]) {
                down = -1;
                if (++taps == 1) {
                    printf("tapped\n");
                    fflush(stdout);
                }
            } else {
                ++torn;
            }
        }
        printf("taps %ld torn %ld\n", taps, torn + (down >= 0));
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "nonblock") == 0) {
        int fd = open("/dev/input/event0", O_RDONLY | O_NONBLOCK);
        if (fd < 0) return 1;
        ready();
        struct input_event ev;
        ssize_t n = read(fd, &ev, sizeof ev);
        if (n < 0)
            printf("errno %s\n", errno == EAGAIN ? "EAGAIN" : strerror(errno));
        else
            printf("read %zd\n", n);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "hook") == 0) {
        /* Counted from the first read that sees the hook off, so a slow
         * start of the toggling cannot end the reads before it; at most a
         * minute without one. */
        long n = atol(argv[2]), seen[2] = {0, 0}, failed = 0;
        time_t give_up = time(NULL) + 60;
        ready();
        while (seen[0] + seen[1] + failed < n) {
            int state = Hook_GetState();
            if (state != 0 && state != 1) {
                ++failed;
            } else if (seen[1] == 0 && state == 0) {
                if (time(NULL) > give_up) break;
            } else {
                ++seen[state];
            }
        }
        printf("hook %ld %ld %ld\n", seen[0], seen[1], failed);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "usb") == 0) {
        int n = atoi(argv[2]);
        ready();
        for (int i = 0; i < n; ++i) {
            UsbEvent event;
            if (Usb_WaitForUsbEvent(&event) != 0) return 1;
            printf("event %d %s\n", event.type, event.devpath ? event.devpath : "(none)");
            fflush(stdout);
        }
        return 0;
    }
    fprintf(stderr, "usage: live_probe keys N | nonblock | hook N | usb N\n");
    return 2;
}
