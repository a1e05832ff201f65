/**
 * @file ipv6.h
 * @brief IPv6 facts and parameters of one network interface: the kernel's
 * per-interface parameters, its routes, the default router and duplicate
 * address detection.
 *
 * Parameters are the files /proc/sys/net/ipv6/conf/INTERFACE/NAME, NAME one
 * of sysctlName: numbers 0-18 are integers, number 19 ("stable_secret") is
 * a string. The path has at most 99 characters, and INTERFACE must be one
 * path component (no "/", not "." or "..").
 * Routes are the lines of /proc/net/ipv6_route; the default router comes
 * from the output of "/sbin/ip -6 route | /bin/grep ^default"; duplicate
 * address detection runs "/usr/bin/ndisc6 -q -r RETRIES ADDRESS INTERFACE".
 *
 * Arguments are checked first, in the order each function states; a
 * rejected call logs one library line on standard output, reads and runs
 * nothing and writes no out-value. Every failure is logged as at most one
 * line and returns -1. Partial results stay where they were written.
 *
 * errno: the library sets none of its own; after a failed file, stream or
 * command it is what that call left, as logged.
 *
 * Threads: no state and no lock; every function uses only its own stack
 * and may be called from any thread.
 */
#ifndef TOVAN_IPV6_H
#define TOVAN_IPV6_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The number of IPv6 parameters in sysctlName. */
#define IPV6_SYSCTL_COUNT 20
/** The number of the one string parameter, "stable_secret". */
#define IPV6_SYSCTL_STABLE_SECRET 19

/** The parameter names by number: 0 "accept_dad", 1 "accept_ra",
 * 2 "accept_ra_defrtr", 3 "accept_ra_pinfo", 4 "accept_redirects",
 * 5 "accept_source_route", 6 "autoconf", 7 "dad_transmits",
 * 8 "disable_ipv6", 9 "force_mld_version", 10 "forwarding", 11 "hop_limit",
 * 12 "max_addresses", 13 "mtu", 14 "optimistic_dad", 15 "proxy_ndp",
 * 16 "router_solicitation_delay", 17 "router_solicitation_interval",
 * 18 "router_solicitations", 19 "stable_secret". A constant table, for the
 * applications' own use; the library builds its paths from it. */
extern const char *const sysctlName[IPV6_SYSCTL_COUNT];

/** One route of an interface (20 bytes). */
typedef struct {
    /** The destination prefix, network byte order (as inet_pton() gives it). */
    uint8_t prefix[16];
    /** The prefix length in bits, host byte order. */
    int prefixLength;
} Ipv6Prefix;

/** The name of parameter `number`.
 * @param number 0-19
 * @return the entry of sysctlName; or NULL after "Invalid IPv6 parameter" */
const char *ipv6_get_sysctl_name(unsigned int number);

/** Reads integer parameter `number` of `interface` (the file read as "%d").
 * Checked in this order: the number ("Invalid sysctl parameter type" above
 * 18), then a NULL `interface` or `value` ("NULL pointer arguments
 * (interface or value) or length=0"), then the path ("Failed to determine
 * sysctl parameter path, rc=%d": -1 for a name of more than 75 characters or
 * one that is no single path component, -2 for 75, -3 for a path above 99).
 * @param interface the interface name, e.g. "eth0"
 * @param number 0-18
 * @param[out] value receives the number
 * @return 0; or -1, also after "Failed to read value for %s, rc=%d,
 *         errno=%d" when the file could not be read or held no number */
int ipv6_get_sysctl_parm(const char *interface, unsigned int number, int *value);

/** Reads string parameter 19 ("stable_secret") of `interface`: one word of
 * at most `length` - 1 characters and a NUL into `value`. Checked as
 * ipv6_get_sysctl_parm(), except that a number below 19 is "Invalid sysctl
 * parameter type" and one above 19 "Invalid IPv6 parameter", and a `length`
 * of 0, or 1 (no room for a character), is refused with the NULL message.
 * @param interface the interface name
 * @param number 19
 * @param[out] value receives the text
 * @param length the size of `value` in bytes
 * @return 0; or -1 (logged) */
int ipv6_get_sysctl_strparm(const char *interface, unsigned int number, char *value, unsigned int length);

/** Writes integer parameter `number` of `interface` ("%d"). Checked in this
 * order: the number ("Invalid sysctl parameter type" above 18), a NULL
 * `interface` ("NULL interface"), the path (as ipv6_get_sysctl_parm()).
 * @param interface the interface name
 * @param number 0-18
 * @param value the value to write
 * @return 0; or -1, also after "Failed to update sysctl parameter %s,
 *         rc=%d, errno=%d" when the write failed or wrote no character */
int ipv6_set_sysctl_parm(const char *interface, unsigned int number, int value);

/** Writes string parameter 19 ("stable_secret") of `interface`. Checked as
 * ipv6_set_sysctl_parm(), except that a number below 19 is "Invalid sysctl
 * parameter type", one above 19 "Invalid IPv6 parameter", and after the
 * path a NULL `value` is "NULL stable_secret".
 * @param interface the interface name
 * @param number 19
 * @param value the NUL-terminated text to write
 * @return 0; or -1 (logged) */
int ipv6_set_sysctl_strparm(const char *interface, unsigned int number, const char *value);

/** The routes of `interface` (lines of /proc/net/ipv6_route whose device is
 * exactly `interface`, of every kind), in the file's order: the first
 * `numPrefixes` of them fill `prefixes`, and all of them are counted.
 * Checked in this order: a NULL `interface` ("interface is NULL"), a NULL
 * `prefixes` ("NULL prefix table"), a negative `numPrefixes` ("Negative
 * numPrefixes").
 * @param interface the interface name
 * @param numPrefixes the number of entries `prefixes` holds
 * @param[out] prefixes receives up to `numPrefixes` entries
 * @return the number of routes of the interface; or -1 when the file
 *         cannot be opened ("fopen error (%d)", no line feed), a line has
 *         fewer than 10 fields ("ipv6_route format error (only %d
 *         fields)"), a destination is no address ("inet_pton error %d") or
 *         reading fails ("fgets error (%d)", no line feed); entries filled
 *         before the failure stay */
int ipv6_router_prefix_get(const char *interface, int numPrefixes, Ipv6Prefix *prefixes);

/** The number of routes of `interface`: ipv6_router_prefix_get() with room
 * for none, whose messages it logs.
 * @param interface the interface name
 * @return the count; or -1 */
int ipv6_get_router_prefix_count(const char *interface);

/** The default routes through a router: the lines "default via ADDRESS dev
 * DEVICE ..." of the route list; lines of another shape are not counted.
 * The first one's device (NUL-filled) and router address are written out.
 * Checked in this order: a NULL `interface` ("NULL interface"), a NULL
 * `ll_addr` ("NULL link local address pointer").
 * @param[out] interface 16 bytes, receives the first route's device
 * @param[out] ll_addr 16 bytes, receives its router's address, network
 *             byte order
 * @return the number of such routes (0: both buffers untouched); or -1 when
 *         the command cannot be started ("popen error (%d)", no line feed),
 *         a line has fewer than 5 words ("ip -6 route format error (only %d
 *         fields: %s)"), a router is no address ("inet_pton error %d") or
 *         reading fails ("fgets error (%d)"); the first router may then be
 *         written already */
int ipv6_get_default_route_ll_addr(char *interface, uint8_t *ll_addr);

/** Duplicate address detection: asks `retries` times on `interface`
 * whether a neighbour has `address`, with the tool ndisc6. Checked in this
 * order before anything runs: a NULL `address` ("NULL IPv6 Address"), a
 * NULL `interface` ("NULL interface"), `retries` below 1 ("Invalid number
 * of retries"), an address that is no IPv6 address text ("Invalid IPv6
 * Address"), an interface name that is empty, longer than 15 characters,
 * begins with "-" or holds characters other than letters, digits, ".", "-"
 * and "_" ("Invalid interface").
 * @param address the IPv6 address, in text form
 * @param interface the interface name
 * @param retries the number of solicitations, 1 or more
 * @return the tool's exit status (0: a neighbour answered, the address is
 *         in use; 2: no answer; 1: the tool failed), passed on unchanged,
 *         also when negative (the command did not run); -2 for status 254;
 *         -1 for 255 ("call to ndisc6 failed") and for a refused argument */
int ipv6_performDAD(const char *address, const char *interface, int retries);

#ifdef __cplusplus
}
#endif

#endif
