// The kernel's IPv6 per-interface parameters, which the library reads and
// writes and tovanctl names. A string-literal macro, so that a message naming
// one stays one format literal that the compiler checks.
#pragma once

// Per-interface parameters: TOVAN_IPV6_CONF_DIR "INTERFACE/NAME".
#define TOVAN_IPV6_CONF_DIR "/proc/sys/net/ipv6/conf/"
