// The kernel's IPv6 files and the tools that only ipv6_api.cpp reads, writes
// and runs, beside the parameters it shares with tovanctl.
// String-literal macros, so that a message naming one stays one format
// literal that the compiler checks.
#pragma once

#include "tovan_ipv6_uapi.h"

// The routing table, one route a line.
#define TOVAN_IPV6_ROUTE_FILE "/proc/net/ipv6_route"
// The default routes, one a line, as the route tool prints them.
#define TOVAN_IPV6_DEFAULT_ROUTES "/sbin/ip -6 route | /bin/grep ^default"
// Duplicate address detection: retries, address, interface.
#define TOVAN_IPV6_DAD_FORMAT "/usr/bin/ndisc6 -q -r %d %s %s > /dev/null 2>&1"
