// Network bring-up: the exact netinit.sh command line of every request, and
// how the script's exit status comes back.
#include <string>
#include <vector>

#include "switch_phone.h"
#include "tovan/networking.h"

using switch_test::expect_netinit_results;
using switch_test::take_log;
using tovansim::Library;
using tovansim::lib_line;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct Request {
    int (*call)(const Library &);
    const char *words;  // after "/usr/sbin/netinit.sh "
};

// The arguments are pasted into the lambda body, so rows with different flags still share one
// pointer type.
#define NET_INIT(a, b) [](const Library &l) { return TOVAN_FN(l, net_init)(a, b); }
#define NET_INIT_IPV6(a, b) [](const Library &l) { return TOVAN_FN(l, net_init_IPv6)(a, b); }

// The IPv6-only forms keep the blank that the format puts in front of them.
// The step that all three share logs the failure under its own name.
const Request kRequests[] = {
    {NET_INIT(1, 0), "ipv4"},
    {NET_INIT(0x80000000, 0), "ipv4"},
    {[](const Library &l) { return TOVAN_FN(l, net_init_IPv4)(); }, "ipv4"},
    {NET_INIT(0, 1), " ipv6"},
    {NET_INIT(1, 1), "ipv4 ipv6"},
    {NET_INIT(7, 9), "ipv4 ipv6"},
    {NET_INIT_IPV6(0, 0), " ipv6"},
    {NET_INIT_IPV6(1, 0), " ipv6-init"},
    {NET_INIT_IPV6(0, 1), " ipv6-ac"},
    {NET_INIT_IPV6(1, 1), " ipv6-init-ac"},
    {NET_INIT_IPV6(-1, 0x100), " ipv6-init-ac"},
};

class Networking : public PhoneTest {
protected:
    Networking() { boot(); }
};

TEST_F(Networking, EveryRequestRunsItsCommandLineAndReportsTheExitStatus)
{
    for (const Request &r : kRequests)
        expect_netinit_results(phone, [&] { return r.call(*lib); }, "networking.cpp", "net_init_send_cmd",
                               std::string("/usr/sbin/netinit.sh ") + r.words, 2);
}

TEST_F(Networking, NeitherStackRunsNothing)
{
    // The script is given status 2, so the expected 0 cannot be its status passed on.
    phone.command_status("/usr/sbin/netinit.sh", 2);
    EXPECT_EQ(TOVAN_FN(*lib, net_init)(0, 0), 0);
    EXPECT_THAT(phone.commands(), IsEmpty());
    EXPECT_THAT(take_log(phone), IsEmpty());
}

}  // namespace
