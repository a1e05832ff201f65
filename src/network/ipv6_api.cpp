// IPv6 facts and parameters of one interface: the kernel's per-interface
// parameters, its routes, the default router, and duplicate address detection
// through ndisc6.
#include <arpa/inet.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <rivevive_vovid.h>

#include "core/export.h"
#include "core/init.h"
#include "core/log.h"
#include "network/ipv6_kernel.h"
#include "tovan/ipv6.h"

static_assert(sizeof(Ipv6Prefix) == 20 && offsetof(Ipv6Prefix, prefix) == 0 &&
              offsetof(Ipv6Prefix, prefixLength) == 16);

namespace {

// The parameter names by number, checked here against the count and the
// one string parameter's number.
#define TOVAN_IPV6_ENTRY(name) #name,
constexpr const char *kNames[] = {TOVAN_IPV6_SYSCTL_NAMES(TOVAN_IPV6_ENTRY)};
static_assert(std::size(kNames) == IPV6_SYSCTL_COUNT, "one name for each parameter");
static_assert(kNames[IPV6_SYSCTL_STABLE_SECRET][0] == 's', "stable_secret is the last");

constexpr size_t kPathSize = 100;
constexpr size_t kConfLength = sizeof TOVAN_IPV6_CONF_DIR - 1;
static_assert(kConfLength == 24);
// The longest interface name that leaves room for "/" and a name.
constexpr size_t kMaxInterface = kPathSize - 1 - kConfLength;

// "." and "..": names that are no directory of their own.
bool is_dot_name(const char *interface)
{
    return interface[0] == '.' && (interface[1] == '\0' || (interface[1] == '.' && interface[2] == '\0'));
}

// The parameter's path; its length, or -1 for an interface name that is too
// long or no single path component, -2 when no "/" would fit, -3 when the
// whole path would not.
int ipv6_build_sysctl_path(char (&path)[kPathSize], const char *interface, unsigned number)
{
    size_t n = strlen(interface);
    if (n > kMaxInterface || strchr(interface, '/') != nullptr || is_dot_name(interface)) return -1;
    if (n == kMaxInterface) return -2;
    const char *name = sysctlName[number];
    if (n + strlen(name) > kMaxInterface - 1) return -3;
    return snprintf(path, sizeof path, TOVAN_IPV6_CONF_DIR "%s/%s", interface, name);
}

// A refused call's message, a text without conversions.
int refuse(TOVAN_SITE_PARAMS, const char *message)
{
    TOVAN_LOG_AT(TOVAN_HERE, "%s", message);
    return -1;
}

constexpr char kInvalidParameter[] = "Invalid IPv6 parameter\n";
constexpr char kInvalidType[] = "Invalid sysctl parameter type\n";

// The path of a parameter that passed its checks; false after its message.
bool sysctl_path(TOVAN_SITE_PARAMS, char (&path)[kPathSize], const char *interface, unsigned number)
{
    int rc = ipv6_build_sysctl_path(path, interface, number);
    if (rc > 0) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "Failed to determine sysctl parameter path, rc=%d\n", rc);
    return false;
}

// Reads parameter `number` into the `length` bytes at `value`: an int, or
// the string parameter's text.
int ipv6_get_sysctl_parm_generic(const char *interface, unsigned number, void *value, unsigned length)
{
    const bool is_string = number == IPV6_SYSCTL_STABLE_SECRET;
    // A string needs room for a character: a width of 0 ("%0s") would not
    // bound the conversion at all.
    if (interface == nullptr || value == nullptr || length == 0 || (is_string && length == 1))
        return refuse(TOVAN_SITE, "NULL pointer arguments (interface or value) or length=0\n");
    if (number >= IPV6_SYSCTL_COUNT) return refuse(TOVAN_SITE, kInvalidParameter);
    char path[kPathSize];
    if (!sysctl_path(TOVAN_SITE, path, interface, number)) return -1;
    // A string takes at most length - 1 characters and the NUL.
    char format[16] = "%d";
    if (is_string) snprintf(format, sizeof format, "%%%us", length - 1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int rc = read_formatted(path, format, value);
#pragma GCC diagnostic pop
    if (rc > 0) return 0;
    TOVAN_LOG("Failed to read value for %s, rc=%d, errno=%d\n", path, rc, errno);
    return -1;
}

// Writes parameter `number`: the int at `value`, or the string parameter's
// text at `value`.
int ipv6_set_sysctl_parm_generic(const char *interface, unsigned number, const void *value)
{
    if (interface == nullptr) return refuse(TOVAN_SITE, "NULL interface\n");
    if (number >= IPV6_SYSCTL_COUNT) return refuse(TOVAN_SITE, kInvalidParameter);
    char path[kPathSize];
    if (!sysctl_path(TOVAN_SITE, path, interface, number)) return -1;
    int rc;
    if (number == IPV6_SYSCTL_STABLE_SECRET) {
        if (value == nullptr) return refuse(TOVAN_SITE, "NULL stable_secret\n");
        rc = write_formatted(path, "%s", static_cast<const char *>(value));
    } else {
        rc = write_formatted(path, "%d", *static_cast<const int *>(value));
    }
    // No character written is no update.
    if (rc > 0) return 0;
    TOVAN_LOG("Failed to update sysctl parameter %s, rc=%d, errno=%d\n", path, rc, errno);
    return -1;
}

// The end of a scan: a stream that failed makes the result -1.
int read_error(TOVAN_SITE_PARAMS, FILE *stream, int result)
{
    if (!ferror(stream)) return result;
    TOVAN_LOG_AT(TOVAN_HERE, "fgets error (%d)", errno);
    return -1;
}

bool to_address(TOVAN_SITE_PARAMS, const char *text, void *address)
{
    int rc = inet_pton(AF_INET6, text, address);
    if (rc == 1) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "inet_pton error %d\n", rc);
    return false;
}

// One interface name as the tool takes it: a word of letters, digits, ".",
// "-" and "_" that fits an interface name and is not read as an option.
bool plain_interface(const char *interface)
{
    size_t n = 0;
    for (unsigned char c; (c = static_cast<unsigned char>(interface[n])) != '\0'; ++n)
        if (static_cast<unsigned char>((c | 0x20) - 'a') >= 26 && static_cast<unsigned char>(c - '0') >= 10 &&
            c != '.' && c != '-' && c != '_')
            return false;
    return n > 0 && n < 16 && interface[0] != '-';
}

}  // namespace

// A constant table: read-only once the loader has relocated it. The paths
// are built from it too.
extern "C" {
extern TOVAN_EXPORT_DATA const char *const sysctlName[IPV6_SYSCTL_COUNT] = {TOVAN_IPV6_SYSCTL_NAMES(TOVAN_IPV6_ENTRY)};
#undef TOVAN_IPV6_ENTRY
}

TOVAN_EXPORT const char *ipv6_get_sysctl_name(unsigned int number)
{
    if (number < IPV6_SYSCTL_COUNT) return sysctlName[number];
    TOVAN_LOG("%s", kInvalidParameter);
    return nullptr;
}

// The public parameter functions: the kind of the number first, then the
// generic step's checks and the one file access.
TOVAN_EXPORT int ipv6_get_sysctl_parm(const char *interface, unsigned int number, int *value)
{
    if (number >= IPV6_SYSCTL_STABLE_SECRET) return refuse(TOVAN_SITE, kInvalidType);
    return ipv6_get_sysctl_parm_generic(interface, number, value, sizeof *value);
}

TOVAN_EXPORT int ipv6_get_sysctl_strparm(const char *interface, unsigned int number, char *value, unsigned int length)
{
    if (number < IPV6_SYSCTL_STABLE_SECRET) return refuse(TOVAN_SITE, kInvalidType);
    return ipv6_get_sysctl_parm_generic(interface, number, value, length);
}

TOVAN_EXPORT int ipv6_set_sysctl_parm(const char *interface, unsigned int number, int value)
{
    if (number >= IPV6_SYSCTL_STABLE_SECRET) return refuse(TOVAN_SITE, kInvalidType);
    return ipv6_set_sysctl_parm_generic(interface, number, &value);
}

TOVAN_EXPORT int ipv6_set_sysctl_strparm(const char *interface, unsigned int number, const char *value)
{
    if (number < IPV6_SYSCTL_STABLE_SECRET) return refuse(TOVAN_SITE, kInvalidType);
    return ipv6_set_sysctl_parm_generic(interface, number, value);
}

TOVAN_EXPORT int ipv6_router_prefix_get(const char *interface, int numPrefixes, Ipv6Prefix *prefixes)
{
    const char *refusal = nullptr;
    if (interface == nullptr) refusal = "NULL interface\n";
    else if (prefixes == nullptr) refusal = "NULL prefix table\n";
    else if (numPrefixes < 0) refusal = "Negative numPrefixes\n";
    if (refusal != nullptr) return refuse(TOVAN_SITE, refusal);
    FILE *routes = fopen(TOVAN_IPV6_ROUTE_FILE, "re");
    if (routes == nullptr) {
        TOVAN_LOG("fopen error (%d)", errno);
        return -1;
    }
    int count = 0;
    char line[160];
    while (fgets(line, sizeof line, routes) != nullptr) {
        // The destination's eight groups land in place in the address text
        // "gggg:gggg:...": each NUL after a group becomes its ':', and a short
        // group leaves a space, which no address has.
        // One character more than an interface name can have, so that a
        // longer device name matches no interface instead of its first 15.
        char address[8 * 5], length[3], device[17];
        memset(address, ' ', sizeof address);
        char *g = address;
        int fields = sscanf(line, "%4s%4s%4s%4s%4s%4s%4s%4s %2s %*s %*s %*s %*s %*s %*s %*s %16s", g, g + 5,
                            g + 10, g + 15, g + 20, g + 25, g + 30, g + 35, length, device);
        if (fields < 10) {
            TOVAN_LOG("ipv6_route format error (only %d fields)\n", fields);
            count = -1;
            break;
        }
        if (strcmp(device, interface) != 0) continue;
        if (count < numPrefixes) {
            Ipv6Prefix &entry = prefixes[count];
            for (char *c = address; c < address + sizeof address - 1; ++c)
                if (*c == '\0') *c = ' ';
            for (char *colon = address + 4; colon < address + sizeof address - 1; colon += 5) *colon = ':';
            address[sizeof address - 1] = '\0';  // a short last group's NUL became a space above
            entry.prefixLength = static_cast<int>(strtoll(length, nullptr, 16));
            if (!to_address(TOVAN_SITE, address, entry.prefix)) {
                count = -1;
                break;
            }
        }
        ++count;
    }
    count = read_error(TOVAN_SITE, routes, count);
    fclose(routes);
    return count;
}

TOVAN_EXPORT int ipv6_get_router_prefix_count(const char *interface)
{
    Ipv6Prefix none;
    return ipv6_router_prefix_get(interface, 0, &none);
}

TOVAN_EXPORT int ipv6_get_default_route_ll_addr(char *interface, uint8_t *ll_addr)
{
    if (interface == nullptr || ll_addr == nullptr)
        return refuse(TOVAN_SITE, interface == nullptr ? "NULL interface\n" : "NULL link local address pointer\n");
    FILE *routes = popen(TOVAN_IPV6_DEFAULT_ROUTES, "re");
    if (routes == nullptr) {
        TOVAN_LOG("popen error (%d)", errno);
        return -1;
    }
    int count = 0;
    char line[256];
    while (fgets(line, sizeof line, routes) != nullptr) {
        // The line goes into a message whole, as one line.
        if (char *end = strchr(line, '\n')) *end = '\0';
        char word[5][46];
        int fields = sscanf(line, "%45s %45s %45s %45s %45s %*s", word[0], word[1], word[2], word[3], word[4]);
        if (fields < 5) {
            TOVAN_LOG("ip -6 route format error (only %d fields: %s)\n", fields, line);
            count = -1;
            break;
        }
        if (strcmp(word[1], "via") != 0 || strcmp(word[3], "dev") != 0) continue;
        uint8_t router[16];
        if (!to_address(TOVAN_SITE, word[2], router)) {
            count = -1;
            break;
        }
        if (count == 0) {
            // At most 15 characters, NUL-filled to the end of the buffer.
            size_t n = strlen(word[4]);
            memset(interface, 0, 16);
            memcpy(interface, word[4], n < 15 ? n : 15);
            memcpy(ll_addr, router, sizeof router);
        }
        ++count;
    }
    count = read_error(TOVAN_SITE, routes, count);
    pclose(routes);
    return count;
}

TOVAN_EXPORT int ipv6_performDAD(const char *address, const char *interface, int retries)
{
    const char *refusal = nullptr;
    uint8_t binary[16];
    if (address == nullptr) refusal = "NULL IPv6 Address\n";
    else if (interface == nullptr) refusal = "NULL interface\n";
    else if (retries <= 0) refusal = "Invalid number of retries\n";
    // Both go into a shell command line: only an address and a plain name.
    else if (inet_pton(AF_INET6, address, binary) != 1) refusal = "Invalid IPv6 Address\n";
    else if (!plain_interface(interface)) refusal = "Invalid interface\n";
    if (refusal != nullptr) return refuse(TOVAN_SITE, refusal);
    int status = exec_command(TOVAN_IPV6_DAD_FORMAT, retries, address, interface);
    if (status == 255) return refuse(TOVAN_SITE, "call to ndisc6 failed\n");
    return status == 254 ? -2 : status;
}
