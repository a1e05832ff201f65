// The packet filter: every function under both its names gives one request,
// the caller's records go out byte for byte and come back untouched, rule
// names are cut and terminated, and the DoS checks run in their order.
#include <cerrno>
#include <cstring>

#include "switch_phone.h"
#include "tovan/firewall.h"

using namespace switch_test;
using tovansim::lib_line;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

constexpr const char *kFwFile = "firewall.cpp";

std::string line(const char *function, const std::string &message) { return lib_line(function, kFwFile, message); }
// Log line of the range and pointer checks in the two DoS functions. The null checks of the other
// functions use the plain form from line().
std::string check(const char *function, const std::string &message)
{
    return tovansim::check_line(kFwFile, function, message);
}
// The function given here is the firewall_ name even when the call was made through its eth_ name,
// because that is the name the library logs.
std::string failed(const char *function, const char *command, int error)
{
    return ioctl_failed_in(kFwFile, function, command, error);
}

// A caller's record of exactly `size` bytes, each different from its
// neighbours, on the heap so that reading past it is caught.
std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    // Neighbours differ by 7, which alone would repeat after 256 bytes; adding i >> 8 shifts each
    // block by one. With seed 1, byte 0 is 1, byte 1 is 8 and byte 256 is 2, so a copy displaced
    // by a whole block is noticed too.
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

// The lengths are those encoded in the request codes of the table: 500 is 0x1F4, 728 is 0x2D8, 16
// is 0x10 and 720 is 0x2D0. The seeds differ so that one record cannot pass for another.
std::vector<uint8_t> g_rule = pattern(500, 1);
std::vector<uint8_t> g_rule_v6 = pattern(728, 2);
std::vector<uint8_t> g_var = pattern(16, 3);
std::vector<uint8_t> g_ip_port = pattern(720, 4);
std::vector<char> g_name = {'w', 'e', 'b', '\0'};

// Calls the function of `name`, with the arguments of its row.
using Call = int (*)(const Library &, const char *name);

// F supplies the signature and name picks the symbol, so an eth_ name is called with the type
// declared for its firewall_ counterpart.
template <class F>
F *by_name(const Library &l, const char *name)
{
    return l.fn<F>(name);
}

// One row describes a function under both its names. The table serves the request test, the
// failure test and the test for untouched caller records.
struct Filter {
    const char *eth;  // nullptr: only the firewall_ name exists
    const char *firewall;
    Call call;
    const char *command;
    unsigned long code;
    // Expected bytes, copied when the table is built. They stay as they were even if a call were
    // to change the caller's own buffer.
    std::vector<uint8_t> record;  // empty: no record, a null argument
    // Points to the live global buffer rather than a copy, so that a test can compare it before
    // and after the call. Null for rows that pass no such record, which that test skips.
    std::vector<uint8_t> *callers = nullptr;  // the caller's record passed
};

void PrintTo(const Filter &f, std::ostream *os) { *os << f.firewall; }

std::vector<uint8_t> name_record(const std::string &name)
{
    // The record is 255 bytes, the 0xFF in its request code, and at most 254 are copied in, so the
    // last byte stays zero as the terminator.
    std::vector<uint8_t> r(255, 0);
    memcpy(r.data(), name.data(), std::min<size_t>(name.size(), 254));
    return r;
}

const std::vector<Filter> &filters()
{
    // Built on the first call from the g_ buffers above, which must be initialised by then. Later
    // calls share this one table.
    static const std::vector<Filter> table = {
        {"eth_enablefilter", "firewall_enablefilter",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_enablefilter)>(l, n)(0xFFFFFFFF, 7); },
         "ETH_IOCTL_ENABLE_TOVAN_FILTER", 0xC00867F1, Bytes().u32(0xFFFFFFFF).u32(7)},
        {"eth_CacheIP", "firewall_CacheIP",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_CacheIP)>(l, n)(0xC0A80001); },
         "ETH_IOCTL_CACHE_IP", 0xC00467F2, Bytes().u32(0xC0A80001)},
        {"eth_RemoveRuleByname", "firewall_RemoveRuleByname",
         [](const Library &l, const char *n) {
             return by_name<decltype(firewall_RemoveRuleByname)>(l, n)(g_name.data());
         },
         "ETH_IOCTL_REMOVE_RULE_BY_NAME", 0xC0FF67F4, name_record("web")},
        {"eth_RemoveALLRule", "firewall_RemoveALLRule",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_RemoveALLRule)>(l, n)(); },
         "ETH_IOCTL_REMOVE_ALL_RULE", 0x67F6, {}},
        {"eth_AddRule", "firewall_AddRule",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_AddRule)>(l, n)(g_rule.data()); },
         "ETH_IOCTL_ADD_RULE", 0xC1F467F3, g_rule, &g_rule},
        {"eth_AddRule_V6", "firewall_AddRule_V6",
         [](const Library &l, const char *n) {
             return by_name<decltype(firewall_AddRule_V6)>(l, n)(g_rule_v6.data());
         },
         "ETH_IOCTL_ADD_RULE_V6", 0xC2D867F8, g_rule_v6, &g_rule_v6},
        {"eth_SetFilterVar", "firewall_SetFilterVar",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_SetFilterVar)>(l, n)(g_var.data()); },
         "ETH_IOCTL_SET_VAR", 0xC01067F9, g_var, &g_var},
        {"eth_Set_IP_PortInfo", "firewall_Set_IP_PortInfo",
         [](const Library &l, const char *n) {
             return by_name<decltype(firewall_Set_IP_PortInfo)>(l, n)(g_ip_port.data());
         },
         "ETH_IOCTL_ADD_IP_PORT", 0xC2D067FA, g_ip_port, &g_ip_port},
        {"eth_PrintARPRequestTable", "firewall_PrintARPRequestTable",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_PrintARPRequestTable)>(l, n)(); },
         "ETH_IOCTL_LOG_ARPREQUEST_TABLE", 0x67FC, {}},
        {"eth_ListAllRule", "firewall_ListAllRule",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_ListAllRule)>(l, n)(); },
         "ETH_IOCTL_LIST_ALL_RULE", 0x67F5, {}},
        {nullptr, "firewall_SetDoSProtection",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_SetDoSProtection)>(l, n)(4, 1); },
         "ETH_IOCTL_SET_DOS_PROTECTION", 0xC00867FE, Bytes().u32(4).u32(1)},
        {nullptr, "firewall_GetDoSProtection",
         [](const Library &l, const char *n) {
             // Receives whatever the driver answers; the row is only about the request that goes
             // out.
             unsigned int state = 0;
             return by_name<decltype(firewall_GetDoSProtection)>(l, n)(3, &state);
         },
         "ETH_IOCTL_GET_DOS_PROTECTION", 0x800867FD, Bytes().u32(3).u32(0)},
    };
    return table;
}

class EveryFilterFunction : public SwitchPhone, public ::testing::WithParamInterface<Filter> {
protected:
    // The names a row is exported under.
    std::vector<const char *> names() const
    {
        const Filter &f = GetParam();
        // Functions added only under the firewall_ prefix have no second name to try.
        if (f.eth == nullptr) return {f.firewall};
        return {f.firewall, f.eth};
    }
};

TEST_P(EveryFilterFunction, EachNameSendsTheOneRequest)
{
    const Filter &f = GetParam();
    for (const char *name : names()) {
        // Both records are emptied for each name; otherwise the request sent under the first name
        // would be counted again under the second.
        phone.clear_records();
        phone.clear_log();  // also what a failed expectation printed
        EXPECT_EQ(f.call(*lib, name), 0) << name;
        EXPECT_THAT(take_log(phone), IsEmpty());
        auto sent = phone.ioctls();
        ASSERT_THAT(sent, SizeIs(1)) << name;
        EXPECT_EQ(sent[0].path, kNet);
        EXPECT_EQ(sent[0].request, f.code) << name << std::hex << " " << sent[0].request;
        EXPECT_EQ(sent[0].null_arg, f.record.empty()) << name;
        EXPECT_EQ(sent[0].bytes, f.record) << name;
    }
    // Two names must resolve to the same address, not just behave alike. For a function with a
    // single name, the eth_ form is built by dropping the eight letters of "firewall", so
    // firewall_SetDoSProtection becomes eth_SetDoSProtection, and that symbol must not exist.
    if (f.eth != nullptr) EXPECT_EQ(lib->symbol(f.eth), lib->symbol(f.firewall)) << "one function, two names";
    else EXPECT_EQ(dlsym(RTLD_DEFAULT, (std::string("eth") + (f.firewall + 8)).c_str()), nullptr);
}

// Calls through an eth_ name must also log the firewall_ name, as both reach the same function.
TEST_P(EveryFilterFunction, AFailedRequestShowsTheFirewallName)
{
    const Filter &f = GetParam();
    fail_with = EINVAL;
    for (const char *name : names()) {
        phone.clear_log();
        EXPECT_EQ(f.call(*lib, name), -1) << name;
        EXPECT_THAT(take_log(phone), ElementsAre(failed(f.firewall, f.command, EINVAL))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, EveryFilterFunction, ::testing::ValuesIn(filters()),
                         [](const auto &row) { return std::string(row.param.firewall); });

using FirewallPhone = SwitchPhone;

TEST_F(FirewallPhone, TheCallersRecordsComeBackUntouched)
{
    for (const Filter &f : filters()) {
        // Rows without a caller's record have nothing to compare.
        if (f.callers == nullptr) continue;
        // The driver scribbles over the record it got: the caller's copy stays.
        answer.assign(f.record.size(), 0xEE);
        // Taken before the call. The two stay equal only if the driver was given the library's own
        // copy, since the driver overwrites all of what it gets with 0xEE.
        std::vector<uint8_t> before = *f.callers;
        EXPECT_EQ(f.call(*lib, f.firewall), 0) << f.firewall;
        EXPECT_EQ(*f.callers, before) << f.firewall;
    }
}

TEST_F(FirewallPhone, NullRecordsAreRefusedUnderEitherName)
{
    struct {
        const char *eth;
        const char *firewall;
        int (*call)(const Library &, const char *);
        const char *message;
    } cases[] = {
        {"eth_RemoveRuleByname", "firewall_RemoveRuleByname",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_RemoveRuleByname)>(l, n)(nullptr); },
         "pRuleName is NULL"},
        {"eth_AddRule", "firewall_AddRule",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_AddRule)>(l, n)(nullptr); },
         "newRule is NULL"},
        {"eth_AddRule_V6", "firewall_AddRule_V6",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_AddRule_V6)>(l, n)(nullptr); },
         "newRule is NULL"},
        {"eth_SetFilterVar", "firewall_SetFilterVar",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_SetFilterVar)>(l, n)(nullptr); },
         "Cmd is NULL"},
        {"eth_Set_IP_PortInfo", "firewall_Set_IP_PortInfo",
         [](const Library &l, const char *n) { return by_name<decltype(firewall_Set_IP_PortInfo)>(l, n)(nullptr); },
         "Cmd is NULL"},
    };
    // The message names the firewall_ function for both calls of a row. The request record is not
    // cleared in between, so the final check covers all the calls together.
    for (auto &c : cases) {
        for (const char *name : {c.firewall, c.eth}) {
            phone.clear_log();
            EXPECT_EQ(c.call(*lib, name), -1) << name;
            EXPECT_THAT(take_log(phone), ElementsAre(line(c.firewall, c.message))) << name;
        }
    }
    EXPECT_THAT(phone.ioctls(), IsEmpty());
}

// The cut falls between 254 and 255 characters: both send 254, and so does a name of 300. An empty
// name is not refused but goes out as 255 zero bytes.
TEST_F(FirewallPhone, RuleNamesGoOutCutTo254CharactersAndTerminated)
{
    struct {
        size_t length;
        bool terminated;  // false: the caller's buffer holds the characters only
        size_t sent;      // characters that reach the driver
    } cases[] = {
        {0, true, 0},     {1, true, 1},    {253, true, 253}, {254, true, 254},
        {255, true, 254}, {300, true, 254}, {254, false, 254},
    };
    for (auto &c : cases) {
        // Exactly as long as the caller made it, so that a read past it is caught.
        std::vector<char> name(c.length + (c.terminated ? 1 : 0), '\0');
        // Cycles through the alphabet, so that a shifted or shortened copy differs from the
        // expected bytes.
        for (size_t i = 0; i < c.length; ++i) name[i] = static_cast<char>('a' + i % 26);
        phone.clear_records();
        phone.clear_log();  // also what a failed expectation printed
        EXPECT_EQ(TOVAN_FN(*lib, firewall_RemoveRuleByname)(name.data()), 0) << c.length;
        // Starts as zeros and gets at most 254 characters, so the comparison also checks the
        // terminator and that the space after a short name is cleared. In the unterminated case,
        // the library must stop after 254 characters without looking for a zero in the next byte.
        std::vector<uint8_t> expected(255, 0);
        for (size_t i = 0; i < c.sent; ++i) expected[i] = static_cast<uint8_t>(name[i]);
        auto sent = phone.ioctls();
        ASSERT_THAT(sent, SizeIs(1));
        EXPECT_EQ(sent[0].bytes, expected) << c.length;
    }
    EXPECT_THAT(take_log(phone), IsEmpty());
}

std::string dos_range(uint32_t mode)
{
    // The mode is shown as a signed number although it is passed unsigned, so 0xFFFFFFFF appears
    // as -1.
    return "dos_mode (" + std::to_string(static_cast<int>(mode)) + ") out of range [0, 4]";
}

TEST_F(FirewallPhone, SetDoSProtectionChecksTheModeThenTheState)
{
    // The accepted rows sit on the limits, mode 0 with state 0 and mode 4 with state 1. The last
    // row breaks both rules and must report only the mode, which fixes the order of the checks.
    struct {
        uint32_t dos_mode;
        uint32_t state;
        const char *message;  // nullptr: sent
    } cases[] = {
        {0, 0, nullptr},
        {4, 1, nullptr},
        {5, 1, "dos_mode (5) out of range [0, 4]"},
        {0xFFFFFFFF, 0, "dos_mode (-1) out of range [0, 4]"},
        {0x80000000, 0, "dos_mode (-2147483648) out of range [0, 4]"},
        {0, 2, "state (2) out of range [0, 1]"},
        {4, 0xFFFFFFFF, "state (4294967295) out of range [0, 1]"},
        {7, 2, "dos_mode (7) out of range [0, 4]"},
    };
    // A refused call must return -1, log its one message and send nothing; an accepted one sends
    // mode and state as two words, in that order. Unlike the mode, the state is printed unsigned,
    // so 0xFFFFFFFF reads 4294967295.
    for (auto &c : cases) {
        phone.clear_records();
        phone.clear_log();  // also what a failed expectation printed
        int rc = TOVAN_FN(*lib, firewall_SetDoSProtection)(c.dos_mode, c.state);
        auto sent = phone.ioctls();
        if (c.message == nullptr) {
            EXPECT_EQ(rc, 0) << c.dos_mode << " " << c.state;
            EXPECT_THAT(take_log(phone), IsEmpty());
            ASSERT_THAT(sent, SizeIs(1));
            EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>(Bytes().u32(c.dos_mode).u32(c.state)));
        } else {
            EXPECT_EQ(rc, -1) << c.message;
            EXPECT_THAT(take_log(phone), ElementsAre(check("firewall_SetDoSProtection", c.message)));
            EXPECT_THAT(sent, IsEmpty()) << c.message;
        }
    }
}

TEST_F(FirewallPhone, GetDoSProtectionChecksTheModeBeforeThePointer)
{
    // A recognisable value shared by the rows that pass a valid pointer; it must survive them all,
    // as refused calls may not store a result.
    unsigned int state = 0x5A5A;
    struct {
        uint32_t dos_mode;
        unsigned int *state;
        // A string rather than a plain pointer because dos_range returns a temporary, which would
        // be gone before the loop reads it.
        std::string message;
    } cases[] = {
        {7, nullptr, dos_range(7)},
        {5, &state, dos_range(5)},
        {0xFFFFFFFF, &state, dos_range(0xFFFFFFFF)},
        {0, nullptr, "state is a NULL pointer"},
    };
    for (auto &c : cases) {
        phone.clear_log();
        EXPECT_EQ(TOVAN_FN(*lib, firewall_GetDoSProtection)(c.dos_mode, c.state), -1) << c.message;
        EXPECT_THAT(take_log(phone), ElementsAre(check("firewall_GetDoSProtection", c.message)));
    }
    EXPECT_EQ(state, 0x5A5Au);
    EXPECT_THAT(phone.ioctls(), IsEmpty());
}

TEST_F(FirewallPhone, GetDoSProtectionHandsBackTheDriversWordOnly)
{
    // The driver changes both words of the record. Only the second, 1, is the state the caller
    // gets; the 0xFFFF in the place of the mode must be ignored.
    answer = Bytes().u32(0xFFFF).u32(1);
    unsigned int state = 0x5A5A;
    EXPECT_EQ(TOVAN_FN(*lib, firewall_GetDoSProtection)(2, &state), 0);
    EXPECT_EQ(state, 1u);
    auto sent = phone.ioctls();
    ASSERT_THAT(sent, SizeIs(1));
    // The state word goes out as 0 although the caller's variable held 0x5A5A, so the caller's old
    // value never reaches the driver.
    EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>(Bytes().u32(2).u32(0)));

    // A failed request leaves the caller's value as it was.
    fail_with = EIO;
    // The driver offers 0 along with the error, while the caller still holds 1 from the call
    // before. Copying the answer back despite the failure would turn that 1 into 0.
    answer = Bytes().u32(2).u32(0);
    EXPECT_EQ(TOVAN_FN(*lib, firewall_GetDoSProtection)(2, &state), -1);
    EXPECT_EQ(state, 1u);
    EXPECT_THAT(take_log(phone),
                ElementsAre(failed("firewall_GetDoSProtection", "ETH_IOCTL_GET_DOS_PROTECTION", EIO)));
}

}  // namespace
