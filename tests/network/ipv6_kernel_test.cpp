// The IPv6 helpers against the real kernel and tools, without the virtual
// phone: in a network namespace of the test's own, a veth pair va/vb with
// addresses on both ends and a default route from va via a router address
// on vb. The host's network is never touched.
#include <arpa/inet.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tovan/ipv6.h"

using ::testing::HasSubstr;

namespace {

// The output of a shell command line; its exit status in `status`.
std::string run(const std::string &command, int *status = nullptr)
{
    std::string out;
    // Only standard output is captured; what the command writes to standard error goes to the
    // test's own unless the command line redirects it.
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // pclose gives a wait status, not an exit code: a shell ended by a signal has no exit code and
    // is reported as -1.
    int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string read_text(const std::string &path)
{
    // Extraction stops at white space, so the line feed that ends a /proc value is dropped; a file
    // that cannot be opened gives an empty string.
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The address in network byte order as a 16-byte string. The explicit length keeps the zero bytes,
// at which a C string would end.
std::string bytes(const char *text)
{
    unsigned char b[16] = {};
    EXPECT_EQ(inet_pton(AF_INET6, text, b), 1) << text;
    return std::string(reinterpret_cast<char *>(b), 16);
}

class KernelTest : public ::testing::Test {
protected:
    // Each test runs as a process of its own: its namespace goes with it.
    static void SetUpTestSuite()
    {
        if (geteuid() != 0) {
            skip_ = "a network namespace of its own needs root";
            return;
        }
        // Moves this process into a new network namespace. The shells started by run() inherit it,
        // so the ip commands and the helpers under test see the same interfaces.
        if (unshare(CLONE_NEWNET) != 0) {
            skip_ = std::string("network namespaces are not allowed here: unshare: ") + strerror(errno);
            return;
        }
        int status = 0;
        // With set -e the script ends at its first failing command, so its exit status tells
        // whether the whole layout stands. vb gets fe80::2 by hand because the default route, and
        // the router test later, need a link-local address known beforehand.
        run("set -e; ip link add va type veth peer name vb;"
            "for i in va vb; do echo 0 > /proc/sys/net/ipv6/conf/$i/accept_dad; done;"
            "ip link set lo up; ip link set va up; ip link set vb up;"
            "ip -6 addr add 2001:db8:1::1/64 dev va nodad;"
            "ip -6 addr add 2001:db8:1::2/64 dev vb nodad;"
            "ip -6 addr add fe80::2/64 dev vb nodad;"
            "ip -6 route add default via fe80::2 dev va 2>&1",
            &status);
        if (status != 0) {
            skip_ = "cannot lay out the veth pair with ip (status " + std::to_string(status) + ")";
            return;
        }
        // Addresses still in duplicate address detection answer nobody.
        for (int i = 0; i < 100 && !run("ip -6 addr show tentative").empty(); ++i) usleep(50000);
        // The wait ends after 100 rounds of 50 ms, about 5 seconds, whatever the state; this last
        // look tells a timeout from success.
        if (!run("ip -6 addr show tentative").empty()) skip_ = "addresses stay tentative";
    }

    void SetUp() override
    {
        // The suite set-up runs once and only leaves its reason in skip_; here each test turns
        // that reason into a skip of its own.
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    static std::string skip_;
};

std::string KernelTest::skip_;

TEST_F(KernelTest, MtuIsTheInterfacesOwn)
{
    ASSERT_EQ(run("ip link set va mtu 1400; echo $?"), "0\n");
    std::string link = run("ip -o link show va");
    // The searched text is 5 characters long, so at + 5 is the first digit, and atoi stops at the
    // blank behind the number.
    size_t at = link.find(" mtu ");
    ASSERT_NE(at, std::string::npos) << link;
    int mtu = 0;
    EXPECT_EQ(ipv6_get_sysctl_parm("va", 13, &mtu), 0);
    EXPECT_EQ(mtu, atoi(link.c_str() + at + 5));
    EXPECT_EQ(mtu, 1400);
}

TEST_F(KernelTest, HopLimitIsSetAndReadBack)
{
    // Number 11 is hop_limit. The file is read directly as well, so that a setter and getter
    // sharing one wrong path could not agree unnoticed.
    EXPECT_EQ(ipv6_set_sysctl_parm("va", 11, 42), 0);
    EXPECT_EQ(read_text("/proc/sys/net/ipv6/conf/va/hop_limit"), "42");
    int value = 0;
    EXPECT_EQ(ipv6_get_sysctl_parm("va", 11, &value), 0);
    EXPECT_EQ(value, 42);
    // The kernel refuses a hop limit of 0; the failure is the kernel's errno.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ipv6_set_sysctl_parm("va", 11, 0), -1);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("Failed to update sysctl parameter /proc/sys/net/ipv6/conf/va/hop_limit, rc=-1, errno=22\n"));
    EXPECT_EQ(read_text("/proc/sys/net/ipv6/conf/va/hop_limit"), "42");
}

TEST_F(KernelTest, StableSecretIsWrittenAndReadBack)
{
    char text[64] = "keep";
    testing::internal::CaptureStdout();
    EXPECT_EQ(ipv6_get_sysctl_strparm("va", 19, text, sizeof text), -1);  // none set yet
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Failed to read value for "
                                                                  "/proc/sys/net/ipv6/conf/va/stable_secret, rc=-1"));
    EXPECT_EQ(ipv6_set_sysctl_strparm("va", 19, "2001:db8::1234"), 0);
    // The kernel answers in the full form, which takes 39 characters.
    EXPECT_EQ(ipv6_get_sysctl_strparm("va", 19, text, sizeof text), 0);
    EXPECT_STREQ(text, "2001:0db8:0000:0000:0000:0000:0000:1234");
    // A size of 16 leaves 15 characters and the NUL, which cuts the 39-character answer after its
    // third colon.
    EXPECT_EQ(ipv6_get_sysctl_strparm("va", 19, text, 16), 0);
    EXPECT_STREQ(text, "2001:0db8:0000:");
}

TEST_F(KernelTest, RoutesAreTheKernelsRoutesOfTheInterface)
{
    // All tables are asked for because the helpers also count local and multicast routes, such as
    // 2001:db8:1::1/128 and ff00::/8, which the main table alone would not show.
    std::vector<std::string> routes = lines_of(run("ip -6 route show table all dev va"));
    ASSERT_FALSE(routes.empty());
    EXPECT_EQ(ipv6_get_router_prefix_count("va"), int(routes.size()));
    Ipv6Prefix table[32];
    int count = ipv6_router_prefix_get("va", 32, table);
    ASSERT_EQ(count, int(routes.size()));
    std::vector<std::string> found;
    for (int i = 0; i < count; ++i) {
        char text[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, table[i].prefix, text, sizeof text), nullptr);
        found.push_back(std::string(text) + "/" + std::to_string(table[i].prefixLength));
    }
    // A superset is enough: the kernel adds routes of its own, such as those for link-local
    // addresses it generates. The exact number was compared above.
    EXPECT_THAT(found, testing::IsSupersetOf({"2001:db8:1::/64", "fe80::/64", "::/0", "2001:db8:1::1/128",
                                              "ff00::/8"}));
    EXPECT_EQ(ipv6_get_router_prefix_count("vb"), int(lines_of(run("ip -6 route show table all dev vb")).size()));
}

TEST_F(KernelTest, DefaultRouterIsTheKernelsRoute)
{
    char device[16];
    uint8_t router[16];
    // The filler shows that all 16 bytes of the name are written: two letters and 14 zero bytes
    // must replace it.
    memset(device, 'x', sizeof device);
    EXPECT_EQ(ipv6_get_default_route_ll_addr(device, router), 1);
    EXPECT_EQ(std::string(device, 16), std::string("va\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(router), 16), bytes("fe80::2"));
}

TEST_F(KernelTest, DadTellsAnAddressInUseFromAFreeOne)
{
    if (access("/usr/bin/ndisc6", X_OK) != 0) GTEST_SKIP() << "/usr/bin/ndisc6 is not installed (package ndisc6)";
    // ndisc6: 0 a neighbour answered, 2 none did, 1 the tool failed.
    EXPECT_EQ(ipv6_performDAD("2001:db8:1::2", "va", 2), 0);
    // No interface holds ::99, so nobody answers; one retry keeps the wait short.
    EXPECT_EQ(ipv6_performDAD("2001:db8:1::99", "va", 1), 2);
    EXPECT_EQ(ipv6_performDAD("2001:db8:1::2", "nosuch0", 1), 1);
}

}  // namespace
