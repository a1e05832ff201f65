#include <cerrno>
#include <fcntl.h>

#include "core/init.h"
#include "core/log.h"
#include "tovan_device_uapi.h"

namespace {
int keypad_fd = -1;
}

extern "C" void drvKEYPAD_init(void)
{
    keypad_fd = open(TOVAN_KEYPAD_DEVICE, O_RDWR | O_APPEND | O_CLOEXEC, 0);
    if (keypad_fd < 0) TOVAN_LOG("Could not open the keypad device, errno=%d\n", errno);
}
