#include <cerrno>
#include <fcntl.h>

#include "core/init.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/capability.h"
#include "tovan_device_uapi.h"

namespace {
int bm_slave_fd = -1;
}

TOVAN_CACHED_FLAG_QUERY(Cap_ButtonModuleSlave, "button-slave")

extern "C" void BMslave_init(void)
{
    uint32_t slave = 0;
    if (Cap_ButtonModuleSlave(&slave) != 0 || slave == 0) return;
    bm_slave_fd = open(TOVAN_BM_SLAVE_DEVICE, O_RDONLY | O_CLOEXEC);
    if (bm_slave_fd < 0) TOVAN_LOG("Failed to open " TOVAN_BM_SLAVE_DEVICE ", errno=%d\n", errno);
}
