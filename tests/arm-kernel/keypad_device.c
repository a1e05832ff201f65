// A keypad made through uinput in the guest, as the phone's keypad driver
// would register it: it takes the node /dev/input/event0 (where the virt
// machine's power key sits) and stays in the background, pressing KEY_1 at
// each SIGUSR1. Prints the background process's id.
#include <dirent.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static volatile sig_atomic_t presses;

static void on_usr1(int sig)
{
    (void)sig;
    presses++;
}

static void emit(int fd, unsigned short type, unsigned short code, int value)
{
    struct input_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = type;
    ev.code = code;
    ev.value = value;
    if (write(fd, &ev, sizeof ev) != (ssize_t)sizeof ev) perror("keypad-device: write");
}

// The event node's device number from /sys/class/input/INPUT/eventN/dev.
static int event_node(const char *input, unsigned *major_out, unsigned *minor_out)
{
    char path[128];
    snprintf(path, sizeof path, "/sys/class/input/%s", input);
    DIR *dir = opendir(path);
    if (dir == NULL) return -1;
    int found = -1;
    for (struct dirent *e; (e = readdir(dir)) != NULL;) {
        if (strncmp(e->d_name, "event", 5) != 0) continue;
        char dev[400];
        snprintf(dev, sizeof dev, "%s/%s/dev", path, e->d_name);
        FILE *f = fopen(dev, "r");
        if (f != NULL) {
            if (fscanf(f, "%u:%u", major_out, minor_out) == 2) found = 0;
            fclose(f);
        }
        break;
    }
    closedir(dir);
    return found;
}

int main(void)
{
    int fd = open("/dev/uinput", O_WRONLY);
    if (fd < 0) { perror("keypad-device: /dev/uinput"); return 1; }
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    for (int key = 1; key < 256; key++) ioctl(fd, UI_SET_KEYBIT, key);
    struct uinput_setup setup;
    memset(&setup, 0, sizeof setup);
    setup.id.bustype = BUS_HOST;
    strcpy(setup.name, "keypad");
    if (ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0) {
        perror("keypad-device: create");
        return 1;
    }
    char input[64] = "";
    unsigned major_no = 0, minor_no = 0;
    int tries = 0;
    while ((ioctl(fd, UI_GET_SYSNAME(sizeof input), input) < 0 || event_node(input, &major_no, &minor_no) < 0) &&
           ++tries < 100)
        usleep(10000);
    unlink("/dev/input/event0");
    if (tries == 100 || mknod("/dev/input/event0", S_IFCHR | 0600, makedev(major_no, minor_no)) < 0) {
        perror("keypad-device: /dev/input/event0");
        return 1;
    }
    signal(SIGUSR1, on_usr1);
    pid_t child = fork();
    if (child < 0) { perror("keypad-device: fork"); return 1; }
    if (child > 0) {
        printf("%d\n", (int)child);
        return 0;
    }
    // The caller reads the id to its end of file: the background lets go.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (sig_atomic_t done = 0;;) {
        usleep(10000);
        while (done < presses) {
            done++;
            emit(fd, EV_KEY, KEY_1, 1);
            emit(fd, EV_SYN, SYN_REPORT, 0);
        }
    }
}
