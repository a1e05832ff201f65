// The kernel's IPv6 per-interface parameters, which the library reads and
// writes and tovanctl names. String-literal macros, so that a message naming
// one stays one format literal that the compiler checks.
#pragma once

// Per-interface parameters: TOVAN_IPV6_CONF_DIR "INTERFACE/NAME".
#define TOVAN_IPV6_CONF_DIR "/proc/sys/net/ipv6/conf/"

// The parameter names by number; the last is the one string parameter.
#define TOVAN_IPV6_SYSCTL_NAMES(X)                                                                  \
    X(accept_dad) X(accept_ra) X(accept_ra_defrtr) X(accept_ra_pinfo) X(accept_redirects)           \
    X(accept_source_route) X(autoconf) X(dad_transmits) X(disable_ipv6) X(force_mld_version)        \
    X(forwarding) X(hop_limit) X(max_addresses) X(mtu) X(optimistic_dad) X(proxy_ndp)               \
    X(router_solicitation_delay) X(router_solicitation_interval) X(router_solicitations)            \
    X(stable_secret)
