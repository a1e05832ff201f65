// IPv6 helpers on the virtual phone: the parameter files and their paths, the
// routes of an interface, the default router from the route tool, and
// duplicate address detection through ndisc6.
#include <arpa/inet.h>
#include <fcntl.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "phone_test.h"
#include "tovan/ipv6.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// The parameter names by number, as the applications know them.
const char *const kNames[20] = {"accept_dad",
                                "accept_ra",
                                "accept_ra_defrtr",
                                "accept_ra_pinfo",
                                "accept_redirects",
                                "accept_source_route",
                                "autoconf",
                                "dad_transmits",
                                "disable_ipv6",
                                "force_mld_version",
                                "forwarding",
                                "hop_limit",
                                "max_addresses",
                                "mtu",
                                "optimistic_dad",
                                "proxy_ndp",
                                "router_solicitation_delay",
                                "router_solicitation_interval",
                                "router_solicitations",
                                "stable_secret"};

// A file here is what the prefix tests put in place; leaving it out makes the open fail with errno
// 2.
constexpr char kRoutes[] = "/proc/net/ipv6_route";
// The exact command text. The tests register canned output under it and compare it with what was
// run, so a changed space in the library shows up as a failure.
constexpr char kDefaultRoutes[] = "/sbin/ip -6 route | /bin/grep ^default";
// The number after it tells which step of building the path gave up: -1, -2 or -3, see the cases
// of PathTest.
constexpr char kPathFailed[] = "Failed to determine sysctl parameter path, rc=";
// The reader and the writer behind the four parameter functions log under
// their own names, whichever function called them.
constexpr char kReader[] = "ipv6_get_sysctl_parm_generic";
constexpr char kWriter[] = "ipv6_set_sysctl_parm_generic";

// The prefix has 24 characters, so a path is 24 + interface + 1 + name long. The number indexes
// kNames unchecked and must be below 20.
std::string conf(const std::string &interface, unsigned number)
{
    return "/proc/sys/net/ipv6/conf/" + interface + "/" + kNames[number];
}

std::string line(std::string_view function, std::string_view message)
{
    return lib_line(function, "ipv6_api.cpp", message);
}

// A line of the kernel's routing table.
std::string route(const std::string &destination, const std::string &length, const std::string &device)
{
    // Ten fields, as the kernel prints them: the destination as 32 hex digits without colons, its
    // length in hex ("40" is 64), seven fields the tests keep fixed, and the device last. The
    // device may carry leading spaces, as in the kernel's own padded column.
    return destination + " " + length + " 00000000000000000000000000000000 00 " +
           "00000000000000000000000000000000 00000100 00000001 00000000 00000001 " + device + "\n";
}

std::array<uint8_t, 16> address(const char *text)
{
    std::array<uint8_t, 16> bytes{};
    // A mistyped address in a test fails here by name; the function then still returns whatever is
    // in the array, so the comparison that follows may fail as well.
    EXPECT_EQ(inet_pton(AF_INET6, text, bytes.data()), 1) << text;
    return bytes;
}

// Short forms of the library calls. Each looks its function up in lib when it is called, so a test
// first prepares the phone's files and commands, then calls boot(), and only then uses these.
class Ipv6Test : public PhoneTest {
protected:
    int get(const char *interface, unsigned number, int *value)
    {
        return TOVAN_FN(*lib, ipv6_get_sysctl_parm)(interface, number, value);
    }
    int get_str(const char *interface, unsigned number, char *value, unsigned length)
    {
        return TOVAN_FN(*lib, ipv6_get_sysctl_strparm)(interface, number, value, length);
    }
    int set(const char *interface, unsigned number, int value)
    {
        return TOVAN_FN(*lib, ipv6_set_sysctl_parm)(interface, number, value);
    }
    int set_str(const char *interface, unsigned number, const char *value)
    {
        return TOVAN_FN(*lib, ipv6_set_sysctl_strparm)(interface, number, value);
    }
    int prefixes(const char *interface, int capacity, Ipv6Prefix *table)
    {
        return TOVAN_FN(*lib, ipv6_router_prefix_get)(interface, capacity, table);
    }
    // The interface buffer must hold 16 bytes and the router buffer 16 bytes, the sizes
    // DefaultRouteTest checks in full.
    int default_router(char *interface, uint8_t *router)
    {
        return TOVAN_FN(*lib, ipv6_get_default_route_ll_addr)(interface, router);
    }
    int dad(const char *address_text, const char *interface, int retries)
    {
        return TOVAN_FN(*lib, ipv6_performDAD)(address_text, interface, retries);
    }
};

// ---- Parameter names ----

TEST_F(Ipv6Test, NameTableHoldsEveryParameterByNumber)
{
    boot();
    auto &table = lib->var<const char *const[20]>("sysctlName");
    for (unsigned i = 0; i < 20; ++i) {
        EXPECT_STREQ(table[i], kNames[i]) << i;
        // Compares pointers, not text: the function hands out the entry of the library's own
        // table, so there is nothing for the caller to free.
        EXPECT_EQ(TOVAN_FN(*lib, ipv6_get_sysctl_name)(i), table[i]) << i;
    }
    EXPECT_THAT(phone.log(), IsEmpty());
    // 20 is the first number past the table. UINT_MAX would pass as -1 if the range were tested on
    // a signed value.
    for (unsigned number : {20u, UINT_MAX}) EXPECT_EQ(TOVAN_FN(*lib, ipv6_get_sysctl_name)(number), nullptr);
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_get_sysctl_name", "Invalid IPv6 parameter\n"),
                                         line("ipv6_get_sysctl_name", "Invalid IPv6 parameter\n")));
}

// ---- Reading and writing parameters ----

TEST_F(Ipv6Test, ReadsEveryIntegerParameterFromItsFile)
{
    // The values run from -3 to 123 in steps of 7, so each parameter has its own and one is
    // negative; reading the wrong file gives a wrong number. Number 19, stable_secret, is text and
    // is left to the string functions.
    for (unsigned i = 0; i < 19; ++i) phone.file(conf("eth0", i), std::to_string(int(i) * 7 - 3) + "\n");
    boot();
    for (unsigned i = 0; i < 19; ++i) {
        int value = 12345;
        EXPECT_EQ(get("eth0", i, &value), 0) << kNames[i];
        EXPECT_EQ(value, int(i) * 7 - 3) << kNames[i];
    }
    EXPECT_THAT(phone.log(), IsEmpty());
    std::vector<OpenRecord> expected;
    // One open for each read, in call order and with O_CLOEXEC, so that a program started
    // meanwhile does not inherit the descriptor.
    for (unsigned i = 0; i < 19; ++i) expected.push_back({conf("eth0", i), O_RDONLY | O_CLOEXEC});
    EXPECT_EQ(phone.opens(), expected);
}

TEST_F(Ipv6Test, WritesEveryIntegerParameterToItsFile)
{
    for (unsigned i = 0; i < 19; ++i) phone.file(conf("lo", i), "0\n");
    boot();
    for (unsigned i = 0; i < 19; ++i) {
        EXPECT_EQ(set("lo", i, int(i) - 1), 0) << kNames[i];
        // The file receives the digits in a single write with no line feed after them. The values
        // go from -1 to 17.
        EXPECT_THAT(phone.writes(conf("lo", i)), ElementsAre(std::to_string(int(i) - 1))) << kNames[i];
    }
    // The longest text an int can have, 11 characters with its sign, must fit the writer's buffer.
    EXPECT_EQ(set("lo", 11, INT_MIN), 0);
    EXPECT_EQ(phone.contents(conf("lo", 11)), "-2147483648");
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(Ipv6Test, StableSecretIsReadAsOneBoundedWord)
{
    const std::string secret = "2001:db8:1:2:3:4:5:6";
    phone.file(conf("eth0", 19), secret + "\n");
    boot();
    char value[64];
    // The filler shows how far the function writes into the buffer.
    memset(value, 'x', sizeof value);
    EXPECT_EQ(get_str("eth0", 19, value, sizeof value), 0);
    EXPECT_STREQ(value, secret.c_str());

    // At most length - 1 characters and the NUL: the rest stays untouched.
    memset(value, 'x', sizeof value);
    EXPECT_EQ(get_str("eth0", 19, value, 5), 0);
    // The literal has a NUL inside, so both strings are built with an explicit count. Length 5
    // leaves "2001", the NUL at index 4 and the filler at index 5.
    EXPECT_EQ(std::string(value, 6), std::string("2001\0x", 6));
    memset(value, 'x', sizeof value);
    // Length 2 is the smallest that is accepted: one character and the NUL. kChecks has length 1
    // being refused.
    EXPECT_EQ(get_str("eth0", 19, value, 2), 0);
    EXPECT_EQ(std::string(value, 3), std::string("2\0x", 3));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(Ipv6Test, StableSecretIsWrittenAsGiven)
{
    phone.file(conf("eth0", 19), "");
    boot();
    EXPECT_EQ(set_str("eth0", 19, "fe80::1:2"), 0);
    EXPECT_THAT(phone.writes(conf("eth0", 19)), ElementsAre("fe80::1:2"));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(Ipv6Test, FailedAccessesAreLoggedWithThePath)
{
    // This file opens but holds no number, so reading it fails in another way than the missing
    // files of eth1.
    phone.file(conf("eth0", 13), "many\n");
    boot();
    int value = 77;
    char text[8] = "keep";
    EXPECT_EQ(get("eth1", 13, &value), -1);
    EXPECT_EQ(get_str("eth1", 19, text, sizeof text), -1);
    EXPECT_EQ(set("eth1", 13, 1280), -1);
    EXPECT_EQ(set_str("eth1", 19, "::1"), -1);
    EXPECT_EQ(get("eth0", 13, &value), -1);
    // None of the failed reads may disturb the caller's values.
    EXPECT_EQ(value, 77);
    EXPECT_STREQ(text, "keep");
    auto log = phone.log();
    ASSERT_EQ(log.size(), 5u);
    // errno 2 is ENOENT: no file was set up for eth1.
    EXPECT_EQ(log[0], line(kReader, "Failed to read value for " + conf("eth1", 13) + ", rc=-1, errno=2\n"));
    EXPECT_EQ(log[1], line(kReader, "Failed to read value for " + conf("eth1", 19) + ", rc=-1, errno=2\n"));
    EXPECT_EQ(log[2], line(kWriter, "Failed to update sysctl parameter " + conf("eth1", 13) + ", rc=-1, errno=2\n"));
    EXPECT_EQ(log[3], line(kWriter, "Failed to update sysctl parameter " + conf("eth1", 19) + ", rc=-1, errno=2\n"));
    // The text converts to nothing, which gives rc=0 and sets no errno. The number after "errno="
    // is whatever was left there, so the comparison stops before it.
    EXPECT_THAT(log[4], StartsWith(line(kReader, "Failed to read value for " + conf("eth0", 13) + ", rc=0, errno=")));
}

TEST_F(Ipv6Test, WriteOfNoCharacterFails)
{
    phone.file(conf("eth0", 11), "64\n");
    phone.file(conf("eth0", 19), "");
    boot();
    // The file now takes none of the characters offered. The write reports 0 rather than -1, and
    // the setter must count that as a failure too.
    phone.short_write(conf("eth0", 11), 0);
    EXPECT_EQ(set("eth0", 11, 255), -1);
    phone.short_write(conf("eth0", 19), 0);
    EXPECT_EQ(set_str("eth0", 19, "::2"), -1);
    auto log = phone.log();
    ASSERT_EQ(log.size(), 2u);
    // With rc=0 no error was raised, so the errno in the line is not fixed and only the beginning
    // is compared.
    EXPECT_THAT(log[0], StartsWith(line(kWriter, "Failed to update sysctl parameter " + conf("eth0", 11) +
                                                     ", rc=0, errno=")));
    EXPECT_THAT(log[1], StartsWith(line(kWriter, "Failed to update sysctl parameter " + conf("eth0", 19) +
                                                     ", rc=0, errno=")));
}

// ---- Paths ----

TEST_F(Ipv6Test, PathIsPrefixInterfaceSlashName)
{
    // 24 + 46 + 1 + 28 = 99. One character more is refused with -3 in PathTest, which is what a
    // 100-byte buffer with its NUL allows.
    const std::string longest(46, 'i');  // with router_solicitation_interval: 99 characters
    phone.file(conf("eth0", 13), "1500\n");
    phone.file(conf(longest, 17), "4\n");
    boot();
    int value = 0;
    EXPECT_EQ(get("eth0", 13, &value), 0);
    EXPECT_EQ(value, 1500);
    EXPECT_EQ(get(longest.c_str(), 17, &value), 0);
    EXPECT_EQ(value, 4);
    auto opens = phone.opens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].path, "/proc/sys/net/ipv6/conf/eth0/mtu");
    // 24 for the prefix, 4 for eth0, 1 for the slash and 3 for mtu.
    EXPECT_EQ(opens[0].path.size(), 32u);
    EXPECT_EQ(opens[1].path.size(), 99u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

struct PathCase {
    std::string interface;
    unsigned number;
    // The code expected in the log; the call itself returns -1 whichever step failed.
    int rc;
};

class PathTest : public Ipv6Test, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathTest, RefusedPathTouchesNothing)
{
    const PathCase &c = GetParam();
    boot();
    int value = 5;
    char text[16] = "keep";
    const char *i = c.interface.c_str();
    // Number 19 has to go through the string functions, because the integer ones refuse it before
    // they build a path.
    bool string = c.number == 19;
    EXPECT_EQ(string ? get_str(i, c.number, text, sizeof text) : get(i, c.number, &value), -1);
    // The writer is tried with the same interface, since reading and writing must refuse the same
    // paths. This fixes the order of the two log lines below.
    EXPECT_EQ(string ? set_str(i, c.number, "::1") : set(i, c.number, 1), -1);
    EXPECT_EQ(value, 5);
    EXPECT_STREQ(text, "keep");
    const std::string message = kPathFailed + std::to_string(c.rc) + "\n";
    EXPECT_THAT(phone.log(), ElementsAre(line(kReader, message), line(kWriter, message)));
    EXPECT_THAT(phone.opens(), IsEmpty());
}

// The codes follow the length as the path grows, with 99 characters as the limit. 76 letters make
// 24 + 76 = 100 before the slash: -1. 75 make 99, which leaves no place for the slash: -2. With 47
// letters the slash fits, but the 28-character name ends at 100: -3. Names that are "." or ".." or
// contain a slash also give -1, as they would lead out of the interface's own directory.
INSTANTIATE_TEST_SUITE_P(Paths, PathTest,
                         ::testing::Values(PathCase{std::string(76, 'a'), 13, -1},     // too long
                                           PathCase{std::string(200, 'a'), 0, -1},
                                           PathCase{std::string(75, 'a'), 13, -2},     // no room for "/"
                                           PathCase{std::string(60, 'a'), 17, -3},     // 60 + 28 characters
                                           PathCase{std::string(47, 'a'), 17, -3},     // 100 characters
                                           PathCase{std::string(62, 'a'), 19, -3},     // 62 + 13 characters
                                           PathCase{"..", 13, -1},                     // no single component
                                           PathCase{".", 0, -1},
                                           PathCase{"/", 13, -1},
                                           PathCase{"eth0/../../../../../etc", 19, -1},
                                           PathCase{"all/", 11, -1}));

TEST_F(Ipv6Test, NameOfOneOrThreeDotsIsAnInterfaceName)
{
    // Only the exact names "." and ".." have a meaning of their own in a path. A check for a
    // leading dot or for ".." anywhere in the name would wrongly refuse these two.
    phone.file(conf("...", 13), "1280\n");
    phone.file(conf(".a", 13), "1281\n");
    boot();
    int value = 0;
    EXPECT_EQ(get("...", 13, &value), 0);
    EXPECT_EQ(value, 1280);
    EXPECT_EQ(get(".a", 13, &value), 0);
    EXPECT_EQ(value, 1281);
}

TEST_F(Ipv6Test, LongestNameForStableSecretStillFits)
{
    const std::string name(61, 'b');  // 25 + 61 + 13 = 99 characters
    phone.file(conf(name, 19), "0::1\n");
    boot();
    char text[8];
    EXPECT_EQ(get_str(name.c_str(), 19, text, sizeof text), 0);
    EXPECT_STREQ(text, "0::1");
}

// ---- Argument checks ----

struct CheckCase {
    // The name the log line carries, which is not always the function called: once past the kind
    // test, the shared reader or writer does the logging.
    const char *function;
    // The test passes in its own variables, so it can see afterwards that a refused call left them
    // alone.
    std::function<int(Library &, int *, char *)> call;
    const char *message;
};

// A call of one parameter function; v and t are the test's out-values.
#define CALL(function, ...)                                   \
    [](Library &l, int *v, char *t) {                         \
        (void)v, (void)t;                                     \
        return TOVAN_FN(l, function)(__VA_ARGS__);            \
    }
// With these four a row reads like the call it makes. The lambda has no captures, so the arguments
// can be constants, v, t or expressions made on the spot.
#define GET(...) CALL(ipv6_get_sysctl_parm, __VA_ARGS__)
#define GET_STR(...) CALL(ipv6_get_sysctl_strparm, __VA_ARGS__)
#define SET(...) CALL(ipv6_set_sysctl_parm, __VA_ARGS__)
#define SET_STR(...) CALL(ipv6_set_sysctl_strparm, __VA_ARGS__)

// One message stands for three faults, so the log does not tell which of the arguments was wrong.
constexpr char kNull[] = "NULL pointer arguments (interface or value) or length=0\n";

// Rows with several faults at once fix the order of the checks, since exactly one message may
// appear. GET(nullptr, 19, nullptr) must complain about the kind, not the pointers;
// GET_STR("eth0", 20, t, 0) about the length, not the number. Moving a check in the library
// changes which message such a row gets.
const CheckCase kChecks[] = {
    // The kind of the number comes first, before any pointer.
    {"ipv6_get_sysctl_parm", GET(nullptr, 19, nullptr), "Invalid sysctl parameter type\n"},
    {"ipv6_get_sysctl_parm", GET("eth0", 20, v), "Invalid sysctl parameter type\n"},
    {"ipv6_get_sysctl_parm", GET("eth0", UINT_MAX, v), "Invalid sysctl parameter type\n"},
    {kReader, GET(nullptr, 13, v), kNull},
    {kReader, GET("eth0", 13, nullptr), kNull},
    {"ipv6_get_sysctl_strparm", GET_STR(nullptr, 18, nullptr, 0), "Invalid sysctl parameter type\n"},
    {"ipv6_get_sysctl_strparm", GET_STR("eth0", 0, t, 16), "Invalid sysctl parameter type\n"},
    // Past the kind test: NULL and length before the number's range.
    {kReader, GET_STR("eth0", 20, t, 16), "Invalid IPv6 parameter\n"},
    {kReader, GET_STR("eth0", UINT_MAX, t, 16), "Invalid IPv6 parameter\n"},
    {kReader, GET_STR(nullptr, 20, t, 16), kNull},
    {kReader, GET_STR("eth0", 19, nullptr, 16), kNull},
    {kReader, GET_STR("eth0", 20, t, 0), kNull},
    // No room for one character: a width of 0 would bound nothing.
    {kReader, GET_STR("eth0", 19, t, 1), kNull},
    {kReader, GET_STR(std::string(76, 'a').c_str(), 19, t, 16),
     "Failed to determine sysctl parameter path, rc=-1\n"},
    {"ipv6_set_sysctl_parm", SET(nullptr, 19, 1), "Invalid sysctl parameter type\n"},
    {kWriter, SET(nullptr, 13, 1), "NULL interface\n"},
    {"ipv6_set_sysctl_strparm", SET_STR(nullptr, 18, nullptr), "Invalid sysctl parameter type\n"},
    {kWriter, SET_STR(nullptr, 20, nullptr), "NULL interface\n"},
    {kWriter, SET_STR("eth0", 20, nullptr), "Invalid IPv6 parameter\n"},
    // The path is checked before the value.
    {kWriter, SET_STR("..", 19, nullptr), "Failed to determine sysctl parameter path, rc=-1\n"},
    {kWriter, SET_STR("eth0", 19, nullptr), "NULL stable_secret\n"},
};

class CheckTest : public Ipv6Test, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTest, RefusedCallLogsOnceAndTouchesNothing)
{
    // Each parameter of eth0 has a file, so a call that slipped past its check would open one and
    // be noticed below.
    for (unsigned i = 0; i < 20; ++i) phone.file(conf("eth0", i), "1\n");
    boot();
    int value = 5;
    char text[16] = "keep";
    EXPECT_EQ(GetParam().call(*lib, &value, text), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam().function, GetParam().message)));
    EXPECT_EQ(value, 5);
    EXPECT_STREQ(text, "keep");
    EXPECT_THAT(phone.opens(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Checks, CheckTest, ::testing::ValuesIn(kChecks));

// ---- Routes of an interface ----

const std::string kTable = route("20010db8000000010000000000000000", "40", "    eth0") +
                           route("fe800000000000000000000000000000", "40", "    eth0") +
                           route("00000000000000000000000000000001", "80", "      lo") +
                           route("00000000000000000000000000000000", "00", "    eth0") +
                           route("fe80000000000000021122fffe334455", "80", "   eth0.5") +
                           route("20010db800000001021122fffe334455", "80", "    eth0") +
                           route("ff000000000000000000000000000000", "08", "    eth0");

// The expected route in readable form: address text and a decimal length, where the table has bare
// digits and hex.
struct Entry {
    const char *prefix;
    int length;
};
// Five of the seven lines of kTable, in its order. The lines of lo and eth0.5 are left out, and
// hex 40, 00, 80 and 08 have become 64, 0, 128 and 8.
const Entry kEth0[] = {{"2001:db8:0:1::", 64}, {"fe80::", 64}, {"::", 0}, {"2001:db8:0:1:211:22ff:fe33:4455", 128},
                       {"ff00::", 8}};

void expect_entry(const Ipv6Prefix &entry, const Entry &want)
{
    EXPECT_EQ(std::memcmp(entry.prefix, address(want.prefix).data(), 16), 0) << want.prefix;
    EXPECT_EQ(entry.prefixLength, want.length) << want.prefix;
}

// Looks at each byte of the entry, padding included, for the pattern set in SetUp. A single byte
// written by the library makes it false.
bool untouched(const Ipv6Prefix &entry)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&entry);
    for (size_t i = 0; i < sizeof entry; ++i)
        if (bytes[i] != 0xA5) return false;
    return true;
}

class PrefixTest : public Ipv6Test {
protected:
    // Refills the table before each test, so untouched() can tell entries the library wrote from
    // those it left alone.
    void SetUp() override { memset(table, 0xA5, sizeof table); }
    Ipv6Prefix table[8];
};

TEST_F(PrefixTest, FillsTheRoutesOfTheInterfaceInFileOrder)
{
    phone.file(kRoutes, kTable);
    boot();
    EXPECT_EQ(prefixes("eth0", 8, table), 5);
    for (int i = 0; i < 5; ++i) expect_entry(table[i], kEth0[i]);
    // The entry after the last route: the function marks the end by its return value alone.
    EXPECT_TRUE(untouched(table[5]));
    EXPECT_THAT(phone.log(), IsEmpty());
    // The table is opened once and with plain O_RDONLY, unlike the parameter files with their
    // O_CLOEXEC.
    EXPECT_THAT(phone.opens(), ElementsAre(OpenRecord{kRoutes, O_RDONLY}));
}

TEST_F(PrefixTest, CountsRoutesBeyondTheCapacity)
{
    phone.file(kRoutes, kTable);
    boot();
    // The result counts the matching routes, not the entries filled. With room for 2 it is still
    // 5, so a caller must limit its loop to the smaller of result and capacity.
    EXPECT_EQ(prefixes("eth0", 2, table), 5);
    expect_entry(table[0], kEth0[0]);
    expect_entry(table[1], kEth0[1]);
    EXPECT_TRUE(untouched(table[2]));
    EXPECT_EQ(prefixes("eth0", 0, table), 5);
    // Entries 0 and 1 still hold the first call's routes, so entry 2 is the first that can show a
    // stray write.
    EXPECT_TRUE(untouched(table[2]));
    EXPECT_EQ(TOVAN_FN(*lib, ipv6_get_router_prefix_count)("eth0"), 5);
    EXPECT_EQ(TOVAN_FN(*lib, ipv6_get_router_prefix_count)("lo"), 1);
    // The route of eth0.5 counts for that name and is not among the five of eth0, although the
    // names begin alike.
    EXPECT_EQ(TOVAN_FN(*lib, ipv6_get_router_prefix_count)("eth0.5"), 1);
    // The device name is compared whole.
    EXPECT_EQ(TOVAN_FN(*lib, ipv6_get_router_prefix_count)("eth"), 0);
    // A trailing space is part of the name asked for and is not trimmed away.
    EXPECT_EQ(TOVAN_FN(*lib, ipv6_get_router_prefix_count)("eth0 "), 0);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(PrefixTest, LongestLinesAndDeviceNamesAreRead)
{
    // 15 characters, the longest interface name, and a line of 158
    // characters and its line feed: the whole 160-byte buffer.
    const std::string device = "abcdefghijklmno";
    std::string longest = route("20010db8000000020000000000000000", "30", std::string(2, ' ') + device);
    // Guards the test itself: 141 characters up to the device column, 17 for the device and its
    // two spaces, and the line feed. If route() changes, this fails before the limit goes
    // untested.
    ASSERT_EQ(longest.size(), 159u);
    phone.file(kRoutes, route("fe800000000000000000000000000000", "40", device) + longest);
    boot();
    EXPECT_EQ(prefixes(device.c_str(), 8, table), 2);
    // The length field "30" is hex, so 48.
    expect_entry(table[1], {"2001:db8:0:2::", 48});
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(PrefixTest, ADeviceNameLongerThanAnInterfaceNameMatchesNoInterface)
{
    // 16 characters: no interface has that name, nor its first 15.
    phone.file(kRoutes, route("20010db8000000020000000000000000", "30", "abcdefghijklmnop"));
    boot();
    // If the name were cut to 15 characters while reading, it would match this interface and the
    // result would be 1.
    EXPECT_EQ(prefixes("abcdefghijklmno", 8, table), 0);
    EXPECT_TRUE(untouched(table[0]));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(PrefixTest, LineLongerThanTheBufferEndsTheScan)
{
    // The rest of a line beyond 159 characters is read as a line of its own.
    phone.file(kRoutes, route("20010db8000000020000000000000000", "30", std::string(14, ' ') + "eth0") +
                            route("fe800000000000000000000000000000", "40", "eth0"));
    boot();
    EXPECT_EQ(prefixes("eth0", 8, table), -1);
    // The first line is 141 + 18 characters and a line feed, 160 in all. The first read takes 159
    // of them and leaves the line feed, which comes back as a blank line and gives -1 fields.
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_router_prefix_get", "ipv6_route format error (only -1 fields)\n")));
}

// A line to put between two good ones, and the message it must cause.
struct BrokenCase {
    std::string line;
    const char *message;
};

class BrokenRouteTest : public PrefixTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenRouteTest, EndsTheScanAndKeepsEntriesFilledBefore)
{
    // The broken line sits in the middle: the good one before it has to be stored, and the good
    // one after it must not turn the failure into a count.
    phone.file(kRoutes, route("fe800000000000000000000000000000", "40", "eth0") + GetParam().line +
                            route("20010db8000000010000000000000000", "40", "eth0"));
    boot();
    EXPECT_EQ(prefixes("eth0", 8, table), -1);
    expect_entry(table[0], {"fe80::", 64});
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_router_prefix_get", GetParam().message)));
}

// The field numbers in the messages come from the conversion, not from the columns: a destination
// alone counts as 8, a line that lacks just its device as 9, and a blank line as -1, the end of
// input. "inet_pton error 0" is that function's answer for text that is no address.
INSTANTIATE_TEST_SUITE_P(
    Lines, BrokenRouteTest,
    ::testing::Values(
        // Fewer than ten fields, whichever interface the line names.
        BrokenCase{"\n", "ipv6_route format error (only -1 fields)\n"},
        BrokenCase{"fe800000000000000000000000000000\n", "ipv6_route format error (only 8 fields)\n"},
        BrokenCase{"fe800000000000000000000000000000 40 0 00 0 0 0 0\n", "ipv6_route format error (only 9 fields)\n"},
        // A destination of the interface that is no address.
        BrokenCase{route("fe80000000000000000000000000zzzz", "40", "eth0"), "inet_pton error 0\n"},
        BrokenCase{route("fe80 00000000000000000000000000", "40", "eth0"), "inet_pton error 0\n"},
        // A short last group (25 to 31 digits) leaves the address text its
        // terminator.
        BrokenCase{route(std::string(25, '0'), "40", "eth0"), "inet_pton error 0\n"},
        BrokenCase{route(std::string(29, '0'), "40", "eth0"), "inet_pton error 0\n"},
        BrokenCase{route(std::string(31, '0'), "40", "eth0"), "inet_pton error 0\n"}));

TEST_F(PrefixTest, DestinationOfAnotherInterfaceIsNotConverted)
{
    phone.file(kRoutes, route("zzzz0000000000000000000000000000", "40", "eth1") +
                            route("fe800000000000000000000000000000", "40", "eth0"));
    boot();
    // The device is compared before the address is converted. In the other order, a bad line of
    // eth1 would end the scan for eth0.
    EXPECT_EQ(prefixes("eth0", 8, table), 1);
    expect_entry(table[0], {"fe80::", 64});
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(PrefixTest, EmptyTableHasNoRoutes)
{
    phone.file(kRoutes, "");
    boot();
    // A table without lines is a valid answer of 0; a table that cannot be opened gives -1 in the
    // next test.
    EXPECT_EQ(prefixes("eth0", 8, table), 0);
    EXPECT_TRUE(untouched(table[0]));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(PrefixTest, UnreadableTableIsLoggedWithoutLineFeed)
{
    boot();
    EXPECT_EQ(prefixes("eth0", 8, table), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_router_prefix_get", "fopen error (2)")));
    phone.clear_log();
    // Counting goes through the same scan, so its failure is logged under ipv6_router_prefix_get
    // as well.
    EXPECT_EQ(TOVAN_FN(*lib, ipv6_get_router_prefix_count)("eth0"), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_router_prefix_get", "fopen error (2)")));
    // A table that opens but cannot be read.
    phone.dir(kRoutes);
    phone.clear_log();
    EXPECT_EQ(prefixes("eth0", 8, table), -1);
    // A directory can be opened for reading, but reading it fails with errno 21, EISDIR. The scan
    // must tell this from a normal end of file, or it would return 0.
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_router_prefix_get", "fgets error (21)")));
    EXPECT_TRUE(untouched(table[0]));
}

struct PrefixCheck {
    const char *interface;
    int capacity;
    // Whether to pass the table at all. The table is a member of the fixture, so its address is
    // not known when the rows are made.
    bool table;
    const char *message;
};

class PrefixCheckTest : public PrefixTest, public ::testing::WithParamInterface<PrefixCheck> {};

TEST_P(PrefixCheckTest, RefusedCallOpensNothing)
{
    phone.file(kRoutes, kTable);
    boot();
    const PrefixCheck &c = GetParam();
    EXPECT_EQ(prefixes(c.interface, c.capacity, c.table ? table : nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_router_prefix_get", c.message)));
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_TRUE(untouched(table[0]));
}

// The checks run in the order interface, table, capacity, and the first fault decides the message.
// The row with capacity 0 shows that a table is required even when nothing would be stored in it.
INSTANTIATE_TEST_SUITE_P(Checks, PrefixCheckTest,
                         ::testing::Values(PrefixCheck{nullptr, -1, false, "NULL interface\n"},
                                           PrefixCheck{nullptr, 8, true, "NULL interface\n"},
                                           PrefixCheck{"eth0", -1, false, "NULL prefix table\n"},
                                           PrefixCheck{"eth0", 0, false, "NULL prefix table\n"},
                                           PrefixCheck{"eth0", -1, true, "Negative numPrefixes\n"},
                                           PrefixCheck{"eth0", INT_MIN, true, "Negative numPrefixes\n"}));

TEST_F(PrefixTest, CountWithoutInterfaceIsRefused)
{
    phone.file(kRoutes, kTable);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, ipv6_get_router_prefix_count)(nullptr), -1);
    // Refused by the check of the prefix function, whose name is in the line.
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_router_prefix_get", "NULL interface\n")));
    EXPECT_THAT(phone.opens(), IsEmpty());
}

// ---- Default router ----

class DefaultRouteTest : public Ipv6Test {
protected:
    // The same filler as in PrefixTest, here for the two buffers that receive the interface name
    // and the router's address.
    void SetUp() override
    {
        memset(device, 0xA5, sizeof device);
        memset(router, 0xA5, sizeof router);
    }
    // The cast matters where char is signed: there the byte 0xA5 reads as -91 and would not equal
    // 0xA5.
    bool untouched() const
    {
        for (size_t i = 0; i < 16; ++i)
            if (uint8_t(device[i]) != 0xA5 || router[i] != 0xA5) return false;
        return true;
    }
    void expect_router(const char *name, const char *text) const
    {
        // Zero-filled, and at most 15 characters are copied in. Comparing 16 bytes therefore also
        // requires the library to fill the rest of the name buffer with zeros.
        char want[16] = {};
        strncpy(want, name, 15);
        EXPECT_EQ(std::string(device, 16), std::string(want, 16));
        EXPECT_EQ(std::memcmp(router, address(text).data(), 16), 0) << text;
    }
    char device[16];
    uint8_t router[16];
};

TEST_F(DefaultRouteTest, CountsDefaultRoutersAndReportsTheFirst)
{
    phone.command_output(kDefaultRoutes,
                         "default via fe80::1 dev eth0 proto ra metric 1024 expires 1795sec pref medium\n"
                         "default dev eth1 proto kernel metric 256 pref medium\n"
                         "default via fe80::2 dev eth0.5 metric 2048 pref medium\n");
    boot();
    // Three lines but two routers: the route of eth1 has no "via". The buffers keep the first
    // router, and the later one on eth0.5 only raises the count.
    EXPECT_EQ(default_router(device, router), 2);
    expect_router("eth0", "fe80::1");
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_THAT(phone.commands(), ElementsAre(kDefaultRoutes));
}

TEST_F(DefaultRouteTest, RouteWithoutRouterIsNotCounted)
{
    // A line counts when its second word is "via" and its fourth is "dev". The first line here
    // lacks the router, the second has "proto" where the device should be, and the third has
    // "from" before the router. All are passed over without a message.
    phone.command_output(kDefaultRoutes, "default dev eth0 proto kernel metric 256 pref medium\n"
                                         "default via fe80::1 proto static metric 1 pref medium\n"
                                         "default from 2001:db8::/64 via fe80::1 dev eth0\n");
    boot();
    EXPECT_EQ(default_router(device, router), 0);
    EXPECT_TRUE(untouched());
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(DefaultRouteTest, NoOutputIsNoRouter)
{
    boot();
    // No output was set up for the command, which reads as a system without default routes: 0 and
    // not an error.
    EXPECT_EQ(default_router(device, router), 0);
    EXPECT_TRUE(untouched());
    EXPECT_THAT(phone.commands(), ElementsAre(kDefaultRoutes));
}

TEST_F(DefaultRouteTest, LongestWordsAreRead)
{
    // 45 characters, the longest address text, and a 15-character device.
    const char *mapped = "0000:0000:0000:0000:0000:ffff:192.168.100.200";
    // 30 characters for six groups with their colons and 15 for the dotted part. With its NUL that
    // takes 46 bytes, the value of INET6_ADDRSTRLEN.
    ASSERT_EQ(strlen(mapped), 45u);
    phone.command_output(kDefaultRoutes, std::string("default via ") + mapped + " dev abcdefghijklmno metric 1\n");
    boot();
    EXPECT_EQ(default_router(device, router), 1);
    expect_router("abcdefghijklmno", mapped);
}

// One line of output for the middle of the listing, and the message it must cause.
struct BrokenDefault {
    std::string output;
    const char *message;
};

class BrokenDefaultTest : public DefaultRouteTest, public ::testing::WithParamInterface<BrokenDefault> {};

TEST_P(BrokenDefaultTest, FailsAndKeepsTheFirstRouter)
{
    // As with the broken routes, a good line stands on each side, so the failure comes after one
    // router has been stored.
    phone.command_output(kDefaultRoutes, "default via fe80::1 dev eth0 metric 1\n" + GetParam().output +
                                             "default via fe80::3 dev eth0 metric 3\n");
    boot();
    EXPECT_EQ(default_router(device, router), -1);
    // The buffers are filled by now although the call fails, so a caller has to go by the return
    // value and not by their content.
    expect_router("eth0", "fe80::1");
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_get_default_route_ll_addr", GetParam().message)));
}

// A line that ends too early is an error, while one with other words in the same places is passed
// over, see RouteWithoutRouterIsNotCounted. The message repeats the line without its line feed and
// counts its words, 3 for "default via fe80::2". An IPv4 router has all its fields but fails the
// conversion as an IPv6 address.
INSTANTIATE_TEST_SUITE_P(
    Lines, BrokenDefaultTest,
    ::testing::Values(
        BrokenDefault{"default via fe80::2\n", "ip -6 route format error (only 3 fields: default via fe80::2)\n"},
        BrokenDefault{"default via fe80::2 dev\n",
                      "ip -6 route format error (only 4 fields: default via fe80::2 dev)\n"},
        BrokenDefault{"\n", "ip -6 route format error (only -1 fields: )\n"},
        BrokenDefault{"default via fe80::zz dev eth0 metric 2\n", "inet_pton error 0\n"},
        BrokenDefault{"default via 192.0.2.1 dev eth0 metric 2\n", "inet_pton error 0\n"}));

TEST_F(DefaultRouteTest, CommandThatCannotStartOrBeReadFails)
{
    // The command cannot be started: errno 24 is EMFILE, no descriptor left for the pipe.
    phone.command_output(kDefaultRoutes, "", -EMFILE);
    boot();
    EXPECT_EQ(default_router(device, router), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_get_default_route_ll_addr", "popen error (24)")));
    // Now the command starts but its output cannot be read. This must not pass for an empty
    // listing, which would return 0.
    phone.command_output(kDefaultRoutes, "", 0, true);
    phone.clear_log();
    EXPECT_EQ(default_router(device, router), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_get_default_route_ll_addr", "fgets error (21)")));
    EXPECT_TRUE(untouched());
}

TEST_F(DefaultRouteTest, NullBuffersAreRefusedBeforeTheCommand)
{
    boot();
    // With both buffers missing, the interface is the one reported, so it is checked first.
    EXPECT_EQ(default_router(nullptr, nullptr), -1);
    EXPECT_EQ(default_router(device, nullptr), -1);
    EXPECT_EQ(default_router(nullptr, router), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_get_default_route_ll_addr", "NULL interface\n"),
                                         line("ipv6_get_default_route_ll_addr", "NULL link local address pointer\n"),
                                         line("ipv6_get_default_route_ll_addr", "NULL interface\n")));
    EXPECT_THAT(phone.commands(), IsEmpty());
    EXPECT_TRUE(untouched());
}

// ---- Duplicate address detection ----

struct StatusCase {
    // What running the command yields: an exit status from 0 to 255, or a negative value when
    // there is none.
    int status;
    int result;
    const char *message;  // nullptr: none
};

class DadStatusTest : public Ipv6Test, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(DadStatusTest, RunsNdisc6AndMapsItsStatus)
{
    // Registered by the beginning of the command line, so it applies whatever the arguments are.
    phone.command_status("/usr/bin/ndisc6 ", GetParam().status);
    boot();
    EXPECT_EQ(dad("2001:db8::1", "eth0", 3), GetParam().result);
    // Output and errors of the tool are discarded; its status is the only answer the library uses.
    EXPECT_THAT(phone.commands(), ElementsAre("/usr/bin/ndisc6 -q -r 3 2001:db8::1 eth0 > /dev/null 2>&1"));
    if (GetParam().message) {
        EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_performDAD", GetParam().message)));
    } else {
        EXPECT_THAT(phone.log(), IsEmpty());
    }
}

// The statuses tried from 0 to 253 come back unchanged, 254 becomes -2 and 255 becomes -1 with a
// message. Negative values pass through silently, so a result of -1 has two sources and only the
// log tells them apart.
INSTANTIATE_TEST_SUITE_P(Statuses, DadStatusTest,
                         ::testing::Values(StatusCase{0, 0, nullptr}, StatusCase{1, 1, nullptr},
                                           StatusCase{2, 2, nullptr}, StatusCase{253, 253, nullptr},
                                           StatusCase{254, -2, nullptr},
                                           StatusCase{255, -1, "call to ndisc6 failed\n"},
                                           StatusCase{-1, -1, nullptr}, StatusCase{-5, -5, nullptr}));

TEST_F(Ipv6Test, DadPassesRetriesAddressAndInterfaceInOrder)
{
    boot();
    // The name has a digit, an underscore, a dot and a hyphen, which are all allowed as long as
    // the hyphen does not come first.
    EXPECT_EQ(dad("fe80::21b:21ff:fe3c:4d5e", "wlan0_1.2-x", 1), 0);
    // Capital letters and a mapped IPv4 address are accepted too, and the largest int shows that
    // retries have no upper limit.
    EXPECT_EQ(dad("::ffff:192.0.2.1", "ETH9", INT_MAX), 0);
    EXPECT_THAT(phone.commands(),
                ElementsAre("/usr/bin/ndisc6 -q -r 1 fe80::21b:21ff:fe3c:4d5e wlan0_1.2-x > /dev/null 2>&1",
                            "/usr/bin/ndisc6 -q -r 2147483647 ::ffff:192.0.2.1 ETH9 > /dev/null 2>&1"));
}

// The three arguments of a refused call and the one message that names the fault found first.
struct DadRefusal {
    const char *address;
    const char *interface;
    int retries;
    const char *message;
};

class DadRefusalTest : public Ipv6Test, public ::testing::WithParamInterface<DadRefusal> {};

TEST_P(DadRefusalTest, NeverReachesTheShell)
{
    boot();
    const DadRefusal &c = GetParam();
    EXPECT_EQ(dad(c.address, c.interface, c.retries), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("ipv6_performDAD", c.message)));
    // The arguments become part of a shell command line, so a refusal has to come before anything
    // is run.
    EXPECT_THAT(phone.commands(), IsEmpty());
}

// Checks run in this order: address pointer, interface pointer, retries, address text, interface
// text. The row with 0 retries and two bad texts must complain about the retries. The address has
// to convert as a whole, so a scope such as "%eth0" or text after it is refused. The interface may
// hold no space, slash, line feed or shell character, and its 16-letter row is one past the limit.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DadRefusalTest,
    ::testing::Values(DadRefusal{nullptr, nullptr, 0, "NULL IPv6 Address\n"},
                      DadRefusal{"fe80::1", nullptr, 0, "NULL interface\n"},
                      DadRefusal{"fe80::1", "eth0", 0, "Invalid number of retries\n"},
                      DadRefusal{"fe80::1", "eth0", -1, "Invalid number of retries\n"},
                      DadRefusal{"not an address", "eth0;reboot", 0, "Invalid number of retries\n"},
                      DadRefusal{"fe80::1; reboot", "eth0", 1, "Invalid IPv6 Address\n"},
                      DadRefusal{"$(reboot)", "eth0", 1, "Invalid IPv6 Address\n"},
                      DadRefusal{"192.0.2.1", "eth0", 1, "Invalid IPv6 Address\n"},
                      DadRefusal{"fe80::1%eth0", "eth0", 1, "Invalid IPv6 Address\n"},
                      DadRefusal{"", "eth0", 1, "Invalid IPv6 Address\n"},
                      DadRefusal{"fe80::1 -w 1", "eth0", 1, "Invalid IPv6 Address\n"},
                      DadRefusal{"fe80::1", "", 1, "Invalid interface\n"},
                      DadRefusal{"fe80::1", "eth0;reboot", 1, "Invalid interface\n"},
                      DadRefusal{"fe80::1", "eth0 lo", 1, "Invalid interface\n"},
                      DadRefusal{"fe80::1", "$(reboot)", 1, "Invalid interface\n"},
                      DadRefusal{"fe80::1", "eth0\n", 1, "Invalid interface\n"},
                      DadRefusal{"fe80::1", "eth/0", 1, "Invalid interface\n"},
                      DadRefusal{"fe80::1", "-h", 1, "Invalid interface\n"},  // read as an option
                      DadRefusal{"fe80::1", "abcdefghijklmnop", 1, "Invalid interface\n"}));

TEST_F(Ipv6Test, DadTakesTheLongestInterfaceName)
{
    boot();
    // 15 letters, the longest name accepted, and it reaches the command uncut. With one letter
    // more the call is refused in the last row above.
    EXPECT_EQ(dad("fe80::1", "abcdefghijklmno", 2), 0);
    EXPECT_THAT(phone.commands(), ElementsAre("/usr/bin/ndisc6 -q -r 2 fe80::1 abcdefghijklmno > /dev/null 2>&1"));
}

}  // namespace
