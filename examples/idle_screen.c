/* A phone's idle screen, through the library's C interface: a running
 * clock, the digits dialled on the keypad, the hook switch (off hook lights
 * the speaker LED and shows "Dialling") and a USB stick plugged in.
 *
 * The keypad and the USB port block their readers, so each has a thread of
 * its own; they only record what happened. The main thread polls the hook
 * switch, and does all the drawing: the clock once a second, the rest when
 * something changed. KEY_ESC ends the program, or --seconds N after N
 * seconds. Each change is also printed as one line, for scripts.
 *
 * Run it on the virtual phone and drive it from a second shell:
 *   tovan-sim --state DIR -- idle_screen &
 *   tovan-sim --state DIR -- tovanctl keypad tap KEY_1
 *   tovan-sim --state DIR -- tovanctl hook off
 *   tovan-sim --state DIR -- tovanctl usb plug stick */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tovan/tovan.h"

/* Key codes of <linux/input.h>. */
#define KEY_ESC 1
#define KEY_1 2
#define KEY_0 11

/* Colour numbers of the screen's colour table. */
#define COLOUR_BACKGROUND 0u
#define COLOUR_TEXT 1u
#define COLOUR_BAR 2u

/* Layout: the clock in a bar at the top, three lines of text below it. */
#define BAR_HEIGHT 24
#define TEXT_X 8
#define CLOCK_Y 8
#define STATUS_Y 40
#define NUMBER_Y 64
#define USB_Y 88

#define POLL_NS 100000000L /* the hook switch is polled every 100 ms */
#define MAX_DIGITS 24

/* What the threads saw, guarded by `lock`; `changed` asks for a redraw. */
static struct {
    pthread_mutex_t lock;
    char number[MAX_DIGITS + 1];
    int usb_stick;
    int quit;
    int changed;
} phone = {PTHREAD_MUTEX_INITIALIZER, "", 0, 0, 1};

/* The key pressed in a key record, or -1 for a release or another event.
 * The driver's record is 'k', value, code; code 9 (KEY_8) alone comes as
 * 'k', value - 1, 'r', so its press has 0 in the middle. */
static int pressed_key(const unsigned char record[3])
{
    if (record[0] != 'k') return -1;
    if (record[2] == 'r') return record[1] == 0 ? 9 : -1;
    return record[1] == 1 ? record[2] : -1;
}

static void *read_keys(void *unused)
{
    unsigned char record[3];
    (void)unused;
    while (KeypadRead(record, sizeof record) == 0) {
        int key = pressed_key(record);
        if (key < 0) continue;
        pthread_mutex_lock(&phone.lock);
        if (key == KEY_ESC) {
            phone.quit = 1;
        } else if (key >= KEY_1 && key <= KEY_0) {
            size_t len = strlen(phone.number);
            char digit = key == KEY_0 ? '0' : (char)('0' + key - KEY_1 + 1);
            if (len < MAX_DIGITS) {
                phone.number[len] = digit;
                phone.number[len + 1] = '\0';
                phone.changed = 1;
                printf("dialled %s\n", phone.number);
            }
        }
        pthread_mutex_unlock(&phone.lock);
    }
    return NULL;
}

static void *watch_usb(void *unused)
{
    UsbEvent event;
    (void)unused;
    while (Usb_WaitForUsbEvent(&event) == 0) {
        if (event.type != USB_EVENT_ADD && event.type != USB_EVENT_REMOVE) continue;
        pthread_mutex_lock(&phone.lock);
        if (phone.usb_stick != (event.type == USB_EVENT_ADD)) {
            phone.usb_stick = event.type == USB_EVENT_ADD;
            phone.changed = 1;
            printf("usb %s\n", phone.usb_stick ? "stick" : "none");
        }
        pthread_mutex_unlock(&phone.lock);
    }
    return NULL;
}

static void draw_clock(int32_t width)
{
    char text[16];
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    strftime(text, sizeof text, "%H:%M:%S", &local);
    fillrect(0, 0, width - 1, BAR_HEIGHT - 1, COLOUR_BAR);
    put_string(TEXT_X, CLOCK_Y, text, COLOUR_TEXT);
}

/* Everything below the clock bar, from the state the caller copied. */
static void draw_body(int32_t width, int32_t height, int off_hook, const char *number, int usb_stick)
{
    fillrect(0, BAR_HEIGHT, width - 1, height - 1, COLOUR_BACKGROUND);
    put_string(TEXT_X, STATUS_Y, off_hook ? "Dialling" : "Idle", COLOUR_TEXT);
    put_string(TEXT_X, NUMBER_Y, number, COLOUR_TEXT);
    if (usb_stick) put_string(TEXT_X, USB_Y, "USB stick", COLOUR_TEXT);
}

static int start_thread(void *(*body)(void *))
{
    pthread_t thread;
    if (pthread_create(&thread, NULL, body, NULL) != 0) return -1;
    return pthread_detach(thread);
}

int main(int argc, char **argv)
{
    uint32_t xres = 0, yres = 0;
    int32_t width, height;
    uint32_t has_hook = 0, has_usb = 0;
    int off_hook = 0, quit = 0;
    long seconds = 0; /* 0: until KEY_ESC */
    time_t started = time(NULL), drawn = 0;
    const struct timespec poll = {0, POLL_NS};

    if (argc == 3 && strcmp(argv[1], "--seconds") == 0) {
        seconds = strtol(argv[2], NULL, 10);
    } else if (argc != 1) {
        fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
        return 2;
    }
    /* One line per change, also when stdout is a pipe. */
    setvbuf(stdout, NULL, _IOLBF, 0);

    if (LcdInit() != 0 || open_framebuffer() != 0 || get_framebuffer_resolution(&xres, &yres) != 0) {
        printf("the first screen did not open\n");
        return 1;
    }
    width = (int32_t)xres;
    height = (int32_t)yres;
    setcolor(COLOUR_BACKGROUND, 0x102040);
    setcolor(COLOUR_TEXT, 0xF0F0F0);
    setcolor(COLOUR_BAR, 0x3080FF);
    SetLedPattern(LED_SPEAKER, LED_PATTERN_OFF);
    /* Only the hardware this phone has. */
    Cap_Hookswitch(&has_hook);
    Cap_USBHost(&has_usb);

    if (start_thread(read_keys) != 0 || (has_usb && start_thread(watch_usb) != 0)) {
        printf("could not start the threads\n");
        return 1;
    }
    printf("ready %ld\n", (long)getpid());

    while (!quit) {
        time_t now = time(NULL);
        int hook = has_hook ? Hook_GetState() : -1;
        char number[MAX_DIGITS + 1];
        int usb_stick, changed;

        pthread_mutex_lock(&phone.lock);
        if (hook >= 0 && hook != off_hook) {
            off_hook = hook;
            if (!off_hook) phone.number[0] = '\0'; /* hung up: the number goes */
            phone.changed = 1;
            SetLedPattern(LED_SPEAKER, off_hook ? LED_PATTERN_1 : LED_PATTERN_OFF);
            printf("%s\n", off_hook ? "off hook" : "on hook");
        }
        memcpy(number, phone.number, sizeof number);
        usb_stick = phone.usb_stick;
        changed = phone.changed;
        phone.changed = 0;
        quit = phone.quit || (seconds > 0 && now - started >= seconds);
        pthread_mutex_unlock(&phone.lock);

        if (changed) draw_body(width, height, off_hook, number, usb_stick);
        if (now != drawn) {
            draw_clock(width);
            drawn = now;
        }
        nanosleep(&poll, NULL);
    }
    /* The screen keeps what was drawn; the LED goes out with the program. */
    SetLedPattern(LED_SPEAKER, LED_PATTERN_OFF);
    close_framebuffer();
    printf("bye\n");
    return 0;
}
