// Network bring-up: the exact netinit.sh command line of every request, and
// how the script's exit status comes back.
#include <string>
#include <vector>

#include "switch_phone.h"
#include "tovan/networking.h"

using switch_test::take_log;
using tovansim::Library;
using tovansim::lib_line;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct Request {
    const char *function;
    int (*call)(const Library &);
    const char *words;  // after "/usr/sbin/netinit.sh "
};

#define NET_INIT(a, b) [](const Library &l) { return TOVAN_FN(l, net_init)(a, b); }
#define NET_INIT_IPV6(a, b) [](const Library &l) { return TOVAN_FN(l, net_init_IPv6)(a, b); }

// The IPv6-only forms keep the blank that the format puts in front of them.
const Request kRequests[] = {
    {"net_init", NET_INIT(1, 0), "ipv4"},
    {"net_init", NET_INIT(0x80000000, 0), "ipv4"},
    {"net_init_IPv4", [](const Library &l) { return TOVAN_FN(l, net_init_IPv4)(); }, "ipv4"},
    {"net_init", NET_INIT(0, 1), " ipv6"},
    {"net_init", NET_INIT(1, 1), "ipv4 ipv6"},
    {"net_init", NET_INIT(7, 9), "ipv4 ipv6"},
    {"net_init_IPv6", NET_INIT_IPV6(0, 0), " ipv6"},
    {"net_init_IPv6", NET_INIT_IPV6(1, 0), " ipv6-init"},
    {"net_init_IPv6", NET_INIT_IPV6(0, 1), " ipv6-ac"},
    {"net_init_IPv6", NET_INIT_IPV6(1, 1), " ipv6-init-ac"},
    {"net_init_IPv6", NET_INIT_IPV6(-1, 0x100), " ipv6-init-ac"},
};

class Networking : public PhoneTest {
protected:
    Networking() { boot(); }
};

TEST_F(Networking, EveryRequestRunsItsCommandLineAndReportsTheExitStatus)
{
    for (const Request &r : kRequests) {
        std::string command = std::string("/usr/sbin/netinit.sh ") + r.words;
        struct {
            int status;
            int result;
            std::vector<std::string> log;
        } cases[] = {
            {0, 0, {}},
            {2, -1, {lib_line(r.function, "networking.cpp", "'" + command + "' failed with exit status 2")}},
            {-1, -1, {}},  // the script did not run: no message
        };
        for (auto &c : cases) {
            phone.clear_records();
            phone.clear_log();  // also what a failed expectation printed
            phone.command_status("/usr/sbin/netinit.sh", c.status);
            EXPECT_EQ(r.call(*lib), c.result) << command << " " << c.status;
            EXPECT_EQ(take_log(phone), c.log) << command << " " << c.status;
            EXPECT_THAT(phone.commands(), ElementsAre(command)) << c.status;
        }
    }
}

TEST_F(Networking, NeitherStackRunsNothing)
{
    phone.command_status("/usr/sbin/netinit.sh", 2);
    EXPECT_EQ(TOVAN_FN(*lib, net_init)(0, 0), 0);
    EXPECT_THAT(phone.commands(), IsEmpty());
    EXPECT_THAT(take_log(phone), IsEmpty());
}

}  // namespace
