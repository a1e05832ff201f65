// A stand-in for the port power code's Usb_Port1_SetMaxSrcPower, which the
// library's ConfigureUsbPower calls and which is not built in yet: it writes
// the level as one character to the limit attribute, as the real one does
// for an accepted level. The executable exports it, so the library under
// test finds it. Remove once drvUSB.cpp defines it.
#include <fcntl.h>
#include <unistd.h>

extern "C" int Usb_Port1_SetMaxSrcPower(char level)
{
    int fd = open("/sys/class/usb/power/limit", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = write(fd, &level, 1);
    close(fd);
    return n == 1 ? 0 : -1;
}
