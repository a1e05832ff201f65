// libFuzzer target of the uevent walk: any datagram, as the socket would
// deliver it (at most 2048 bytes), must be walked without reading outside
// it, and a relevant one must leave a devpath that fits its buffer.
//
// The walk's class lookup opens "/sys.../bInterfaceClass": here every /sys
// path opens a small memory file instead of the host's sysfs, and the
// 1-second pause of a device add returns at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "power/usb_internal.h"

extern "C" {

// The platform calls the module links against; the walk reaches none of them.
int write_formatted(const char *, const char *, ...) { return -1; }
int read_formatted(const char *, const char *, ...) { return -1; }
int exec_command(const char *, ...) { return -1; }
int enabled_in_device_tree(const char *) { return -1; }

unsigned int sleep(unsigned int) { return 0; }

int open(const char *path, int flags, ...)
{
    if (strncmp(path, "/sys", 4) == 0) {
        int fd = memfd_create("bInterfaceClass", MFD_CLOEXEC);
        if (fd >= 0 && write(fd, "08\n", 3) == 3 && lseek(fd, 0, SEEK_SET) == 0) return fd;
        if (fd >= 0) close(fd);
        errno = ENOENT;
        return -1;
    }
    va_list ap;
    va_start(ap, flags);
    mode_t mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
    return openat(AT_FDCWD, path, flags, mode);
}

int LLVMFuzzerInitialize(int *, char ***)
{
    // The walk's log lines would drown the fuzzer's own output.
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t kMessage = 2048, kDevpath = 256;
    if (size > kMessage) size = kMessage;  // recv truncates a longer datagram
    // An exact-size heap copy, so that AddressSanitizer sees a read past it.
    char *message = static_cast<char *>(malloc(size + 1));
    memcpy(message, data, size);
    message[size] = '\0';
    char *devpath = static_cast<char *>(calloc(kDevpath, 1));
    UsbEvent event{-1, nullptr};
    int outcome = get_usb_devpath(message, size, &event, devpath);
    if (outcome == kRelevant) {
        if (event.devpath != devpath || strnlen(devpath, kDevpath) == kDevpath) abort();
        if (event.type != 0 && event.type != 1 && event.type != 3) abort();
    } else if (outcome == kNotRelevant) {
        if (event.type != -1 || event.devpath != nullptr) abort();
    }
    free(devpath);
    free(message);
    return 0;
}

}  // extern "C"
