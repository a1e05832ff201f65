#include <cerrno>
#include <fcntl.h>

#include "core/init.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/capability.h"
#include "tovan_device_uapi.h"

namespace {
int bmreq_fd = -1;
}

TOVAN_CACHED_FLAG_QUERY(Cap_ButtonModule, "button")

extern "C" void BM_init(void)
{
    uint32_t present = 0;
    if (Cap_ButtonModule(&present) != 0 || present == 0) return;
    bmreq_fd = open(TOVAN_BM_REQUEST_DEVICE, O_RDONLY | O_CLOEXEC);
    if (bmreq_fd < 0) TOVAN_LOG("Failed to open " TOVAN_BM_REQUEST_DEVICE ", errno=%d\n", errno);
}
