// The platform's network initialisation script, which the Ethernet and the
// bring-up functions run with their command words.
#pragma once

#include "core/log.h"

namespace tovan::net {

// Runs "/usr/sbin/netinit.sh WORDS". Returns 0 when the script exits with 0;
// -1 otherwise, after the failure line with its exit status when it ran,
// silently when it did not run at all.
int run_netinit(TOVAN_SITE_PARAMS, const char *words);

}  // namespace tovan::net
