#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "core/init.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/capability.h"
#include "tovan/l2switch.h"

extern "C" {
__attribute__((visibility("default"))) int Net_fd = -1;
}

extern "C" void Net_fd_init(void)
{
    uint32_t ethernet = 0;
    if (Cap_Ethernet(&ethernet) != 0 || ethernet == 0) return;
    Net_fd = open("/dev/tovan-net", O_RDONLY | O_CLOEXEC);
    if (Net_fd < 0) {
        int err = errno;
        TOVAN_LOG("ERROR: Failed to open /dev/tovan-net! errno=%d %s\n", err, strerror(err));
    }
}
