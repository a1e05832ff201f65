// libFuzzer target of the IPv6 functions' readers of outside text: the first
// byte picks the reader, the rest is what it reads. Lines of the kernel's
// route table and of the routing tool's output, a /proc/sys value, and the
// address and interface texts a caller passes on to the command line of the
// address check. Each must stay inside its buffers and the caller's records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "phone_input.h"
#include "tovan/ipv6.h"

namespace {

constexpr uint8_t kUntouched = 0xA5;

bool untouched(const void *bytes, size_t size)
{
    auto *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != kUntouched) return false;
    return true;
}

void check(bool holds)
{
    if (!holds) abort();
}

// The route table: the caller's table of three gets at most three entries.
void routes(const uint8_t *data, size_t size)
{
    Ipv6Prefix table[4];
    memset(table, kUntouched, sizeof table);
    fuzz::Serving serving(data, size);
    int count = ipv6_router_prefix_get("eth0", 3, table);
    check(count >= -1);
    int filled = count < 0 ? 0 : count < 3 ? count : 3;
    // Two characters in base 16, a sign taken as strtol takes it: "-f" to "ff".
    for (int i = 0; i < filled; ++i) check(table[i].prefixLength >= -0xf && table[i].prefixLength <= 0xff);
    // A failed read may have filled some entries, never one past the table.
    for (int i = count < 0 ? 3 : filled; i < 4; ++i) check(untouched(&table[i], sizeof table[i]));
    // The count reads no addresses, so only a read that did not fail agrees.
    if (count >= 0) check(ipv6_get_router_prefix_count("eth0") == count);
}

// The default routes: an interface name of at most 15 characters in 16 bytes.
void default_routes(const uint8_t *data, size_t size)
{
    char interface[17];
    uint8_t router[17];
    memset(interface, kUntouched, sizeof interface);
    memset(router, kUntouched, sizeof router);
    fuzz::Serving serving(data, size);
    int count = ipv6_get_default_route_ll_addr(interface, router);
    check(count >= -1);
    check(untouched(interface + 16, 1) && untouched(router + 16, 1));
    if (count > 0) check(memchr(interface, '\0', 16) != nullptr);
    if (count == 0) check(untouched(interface, 16) && untouched(router, 16));
}

// A /proc/sys value, as a number and as the one string parameter.
void parameters(const uint8_t *data, size_t size)
{
    fuzz::Serving serving(data, size);
    int value;
    ipv6_get_sysctl_parm("eth0", 0, &value);
    std::vector<char> text(8, static_cast<char>(kUntouched));
    if (ipv6_get_sysctl_strparm("eth0", IPV6_SYSCTL_STABLE_SECRET, text.data(), 8) == 0)
        check(memchr(text.data(), '\0', 8) != nullptr);
}

// A caller's texts, which reach file paths and a command line.
void texts(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that AddressSanitizer sees a read past it.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    fuzz::Serving serving(data, 0);  // files of the phone, empty
    ipv6_performDAD(text.data(), "eth0", 1);
    ipv6_performDAD("fe80::1", text.data(), 1);
    int value;
    ipv6_get_sysctl_parm(text.data(), 0, &value);
    ipv6_set_sysctl_strparm("eth0", IPV6_SYSCTL_STABLE_SECRET, text.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    void (*const readers[])(const uint8_t *, size_t) = {routes, default_routes, parameters, texts};
    readers[data[0] % 4](data + 1, size - 1);
    return 0;
}
