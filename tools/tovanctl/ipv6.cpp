#include <arpa/inet.h>

#include <cstdio>
#include <string>

#include "call.h"
#include "tovan/ipv6.h"
#include "tovan_ipv6_uapi.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

// The parameters' names by number, as the library's sysctlName has them,
// from the same kernel contract: known before the library is loaded.
#define TOVANCTL_IPV6_NAME(name) #name,
constexpr const char *kParameterNames[] = {TOVAN_IPV6_SYSCTL_NAMES(TOVANCTL_IPV6_NAME)};
#undef TOVANCTL_IPV6_NAME
static_assert(sizeof kParameterNames / sizeof kParameterNames[0] == IPV6_SYSCTL_COUNT);

// A parameter by its name or its number 0-19.
unsigned parse_parameter(const std::string &text)
{
    for (unsigned i = 0; i < IPV6_SYSCTL_COUNT; ++i)
        if (text == kParameterNames[i]) return i;
    if (!text.empty() && text[0] >= '0' && text[0] <= '9')
        return static_cast<unsigned>(parse_number(text, 0, IPV6_SYSCTL_COUNT - 1, "parameter"));
    throw UsageError("parameter: '" + text + "' is no IPv6 parameter");
}

// Expects 16 bytes in network order, as inet_ntop reads them for AF_INET6. INET6_ADDRSTRLEN leaves
// room for the longest text form and its NUL.
std::string address_text(const uint8_t *address)
{
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, address, text, sizeof text);
    return text;
}

// A function that returns a count or -1.
bool counted(Output &out, int result, const char *function)
{
    // A count of 0 is a success: it prints "count 0" and returns true, so callers that need an
    // entry must test for 0 themselves.
    if (result < 0) return out.check(result, function);
    out.value("count", static_cast<uint64_t>(result));
    return true;
}

// Writes a text under the same name to the data fields and to the output line.
void text_value(Output &out, const std::string &name, const std::string &value)
{
    out.data[name] = value;
    out.line(name + " " + value);
}

}  // namespace

void add_ipv6(CLI::App &app, Output &out)
{
    auto *ipv6 = app.add_subcommand("ipv6", "IPv6 parameters and routes of an interface, default router, DAD");
    ipv6->require_subcommand(1, 0);  // several, in order
    ipv6->footer(std::string("PARAMETER is a name of " TOVAN_IPV6_CONF_DIR "IF/ or its number 0-19 "
                             "(19, stable_secret, is text). dad prints ndisc6's status: 0 the address is in "
                             "use, 2 no neighbour answered, 1 the tool failed; -2 for its status 254. ") +
                 kNumberRule);
    add_command(*ipv6, out, "get", "ipv6_get_sysctl_parm / ipv6_get_sysctl_strparm(interface, parameter) -> value",
                {"interface", "parameter"}, [&out](const Words &words) -> Call {
                    std::string interface = words.at(0);
                    unsigned number = parse_parameter(words.at(1));
                    return [&out, interface, number] {
                        const std::string name = kParameterNames[number];
                        if (number == IPV6_SYSCTL_STABLE_SECRET) {
                            char text[64];
                            int rc = LIBTOVAN(ipv6_get_sysctl_strparm)(interface.c_str(), number, text, sizeof text);
                            if (out.check(rc, "ipv6_get_sysctl_strparm")) text_value(out, name, text);
                            return;
                        }
                        int value = 0;
                        int rc = LIBTOVAN(ipv6_get_sysctl_parm)(interface.c_str(), number, &value);
                        if (!out.check(rc, "ipv6_get_sysctl_parm")) return;
                        out.data[name] = value;
                        out.line(name + " " + std::to_string(value));
                    };
                });
    add_command(*ipv6, out, "set", "ipv6_set_sysctl_parm / ipv6_set_sysctl_strparm(interface, parameter, value)",
                {"interface", "parameter", "value"}, [&out](const Words &words) -> Call {
                    std::string interface = words.at(0);
                    unsigned number = parse_parameter(words.at(1));
                    std::string text = words.at(2);
                    if (number == IPV6_SYSCTL_STABLE_SECRET)
                        return [&out, interface, number, text] {
                            out.check(LIBTOVAN(ipv6_set_sysctl_strparm)(interface.c_str(), number, text.c_str()),
                                      "ipv6_set_sysctl_strparm");
                        };
                    int value = Arg<int>::parse(text, "value");
                    return [&out, interface, number, value] {
                        out.check(LIBTOVAN(ipv6_set_sysctl_parm)(interface.c_str(), number, value),
                                  "ipv6_set_sysctl_parm");
                    };
                });
    add_command(*ipv6, out, "prefixes", "ipv6_router_prefix_get(interface) -> count and every prefix/length",
                {"interface"}, [&out](const Words &words) -> Call {
                    std::string interface = words.at(0);
                    return [&out, interface] {
                        Ipv6Prefix table[64];
                        int count = LIBTOVAN(ipv6_router_prefix_get)(interface.c_str(), 64, table);
                        if (!counted(out, count, "ipv6_router_prefix_get")) return;
                        out.data["prefixes"] = nlohmann::ordered_json::array();
                        for (int i = 0; i < count && i < 64; ++i) {
                            std::string prefix = address_text(table[i].prefix) + "/" +
                                                 std::to_string(table[i].prefixLength);
                            out.data["prefixes"].push_back(prefix);
                            out.line("prefix " + prefix);
                        }
                    };
                })
        ->alias("ipv6_router_prefix_get");
    add_command(*ipv6, out, "default-router", "ipv6_get_default_route_ll_addr() -> count, interface, router", {},
                [&out](const Words &) -> Call {
                    return [&out] {
                        char interface[16] = "";
                        uint8_t router[16] = {};
                        int count = LIBTOVAN(ipv6_get_default_route_ll_addr)(interface, router);
                        if (!counted(out, count, "ipv6_get_default_route_ll_addr") || count == 0) return;
                        text_value(out, "interface", interface);
                        text_value(out, "router", address_text(router));
                    };
                })
        ->alias("ipv6_get_default_route_ll_addr");
    add_command(*ipv6, out, "dad", "ipv6_performDAD(address, interface, retries) -> status",
                {"address", "interface", "retries"}, [&out](const Words &words) -> Call {
                    std::string address = words.at(0), interface = words.at(1);
                    int retries = Arg<int>::parse(words.at(2), "retries");
                    return [&out, address, interface, retries] {
                        int status = LIBTOVAN(ipv6_performDAD)(address.c_str(), interface.c_str(), retries);
                        if (status == -1) {
                            out.check(status, "ipv6_performDAD");
                            return;
                        }
                        out.data["status"] = status;
                        out.line("status " + std::to_string(status));
                    };
                })
        ->alias("ipv6_performDAD");
}

}  // namespace tovanctl
