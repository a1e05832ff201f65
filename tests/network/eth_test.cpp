// The Ethernet interface functions: the platform script they run and how its
// exit status comes back, and the exact requests of the driver settings.
#include <cerrno>
#include <cstring>

#include "switch_phone.h"
#include "tovan/eth.h"

using namespace switch_test;
using tovansim::lib_line;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// The log lines expected here name this source file, so line(), failed() and the netinit helper at
// the end share one spelling of it.
constexpr const char *kEthFile = "drvETH.cpp";

std::string line(const char *function, const std::string &message) { return lib_line(function, kEthFile, message); }

std::string failed(const char *function, const char *command, int error)
{
    return ioctl_failed_in(kEthFile, function, command, error);
}

// The address record of MACPC_GET has the pointer's width: the phone's 32-bit
// code is 0xC00467EF, a 64-bit build's carries size 8.
const unsigned long kMacPcGet = 0xC00067EFul | sizeof(void *) << 16;

// Gives the pointer as a little-endian machine keeps it in memory, lowest byte first and as many
// bytes as the pointer is wide. In a 32-bit build 0x00012340 becomes 40 23 01 00.
std::vector<uint8_t> pointer_bytes(const void *p)
{
    auto v = reinterpret_cast<uintptr_t>(p);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < sizeof v; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

// Must be a global: kSettings stores the bytes of its address as the expected record, and the
// row's call has to pass that same address. It also lets the lambda do without a capture.
uint8_t g_mac[6];
const uint32_t kVlanTag[2] = {0x81000064, 0xDEADBEEF};

// One driver setting: the call, and the request it must make.
struct Setting {
    const char *name;
    const char *function;
    // A plain function pointer takes only lambdas without captures, so rows use constants and the
    // globals above.
    int (*call)(const Library &);
    const char *command;
    // Bits 16 and up carry the record's size: 0xC00867F7 goes with the 8 bytes of the two VLAN
    // words, 0xC00467FB with one 4-byte word.
    unsigned long code;
    std::vector<uint8_t> record;  // empty: no record, a null argument
};

// GoogleTest picks this up to show a row by its name in failure messages.
void PrintTo(const Setting &s, std::ostream *os) { *os << s.name; }

// The LLDP rows fix how two flags become one mask: a nonzero first argument sets bit 0, a nonzero
// second one bit 1. So (5, 0) gives 1 and (0, 7) gives 2. LldpHighBits passes 0x100 and 0x80000000
// and still wants 3, which fails if a flag is cut to its low byte.
const Setting kSettings[] = {
    {"MulticastMode", "eth_8021x_multicast_processingmode_set",
     [](const Library &l) { return TOVAN_FN(l, eth_8021x_multicast_processingmode_set)(0xFFFFFFFF); },
     "ETH_IOCTL_8021X_MULTICAST_PROCESSINGMODE_SET", 0xC00467EE, Bytes().u32(0xFFFFFFFF)},
    {"MacPcGet", "eth_8021x_macpc_get", [](const Library &l) { return TOVAN_FN(l, eth_8021x_macpc_get)(g_mac); },
     "ETH_IOCTL_8021X_MACPC_GET", kMacPcGet, pointer_bytes(g_mac)},
    {"MacPcClear", "eth_8021x_macpc_clear", [](const Library &l) { return TOVAN_FN(l, eth_8021x_macpc_clear)(); },
     "ETH_IOCTL_8021X_MACPC_CLEAR", 0x67FF, {}},
    {"VlanTag", "eth_AddVlanTag", [](const Library &l) { return TOVAN_FN(l, eth_AddVlanTag)(kVlanTag); },
     "ETH_IOCTL_VLAN_TAG", 0xC00867F7, Bytes().u32(0x81000064).u32(0xDEADBEEF)},
    {"LldpPort1", "eth_SetLldpEgressPort", [](const Library &l) { return TOVAN_FN(l, eth_SetLldpEgressPort)(5, 0); },
     "ETH_IOCTL_SET_LLDP_PORT_MASK", 0xC00467FB, Bytes().u32(1)},
    {"LldpPort2", "eth_SetLldpEgressPort", [](const Library &l) { return TOVAN_FN(l, eth_SetLldpEgressPort)(0, 7); },
     "ETH_IOCTL_SET_LLDP_PORT_MASK", 0xC00467FB, Bytes().u32(2)},
    {"LldpBoth", "eth_SetLldpEgressPort", [](const Library &l) { return TOVAN_FN(l, eth_SetLldpEgressPort)(1, 1); },
     "ETH_IOCTL_SET_LLDP_PORT_MASK", 0xC00467FB, Bytes().u32(3)},
    {"LldpNone", "eth_SetLldpEgressPort", [](const Library &l) { return TOVAN_FN(l, eth_SetLldpEgressPort)(0, 0); },
     "ETH_IOCTL_SET_LLDP_PORT_MASK", 0xC00467FB, Bytes().u32(0)},
    {"LldpHighBits", "eth_SetLldpEgressPort",
     [](const Library &l) { return TOVAN_FN(l, eth_SetLldpEgressPort)(0x100, 0x80000000); },
     "ETH_IOCTL_SET_LLDP_PORT_MASK", 0xC00467FB, Bytes().u32(3)},
};

class EthSettings : public SwitchPhone, public ::testing::WithParamInterface<Setting> {};

TEST_P(EthSettings, SendItsOneRequest)
{
    const Setting &s = GetParam();
    EXPECT_EQ(s.call(*lib), 0);
    EXPECT_THAT(take_log(phone), IsEmpty());
    EXPECT_THAT(phone.commands(), IsEmpty());
    auto sent = phone.ioctls();
    ASSERT_THAT(sent, SizeIs(1));
    EXPECT_EQ(sent[0].path, kNet);
    EXPECT_EQ(sent[0].request, s.code) << std::hex << sent[0].request;
    // An empty record stands for a null argument, so MacPcClear must pass null and the other rows
    // must not.
    EXPECT_EQ(sent[0].null_arg, s.record.empty());
    EXPECT_EQ(sent[0].bytes, s.record);
}

TEST_P(EthSettings, AFailedRequestIsLoggedWithItsCommandName)
{
    const Setting &s = GetParam();
    // Set after the fixture is up and before the call, so the setting's own request is what meets
    // the error.
    fail_with = EPERM;
    EXPECT_EQ(s.call(*lib), -1);
    EXPECT_THAT(take_log(phone), ElementsAre(failed(s.function, s.command, EPERM)));
    // Still one request: a failure is reported at once, without a second try.
    EXPECT_THAT(phone.ioctls(), SizeIs(1));
}

// The row name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Eth, EthSettings, ::testing::ValuesIn(kSettings),
                         [](const auto &row) { return std::string(row.param.name); });

// A driver that writes its MAC address through the record's address.
class MacPcDriver : public PhoneTest {
protected:
    MacPcDriver()
    {
        phone.dt_node("ethernet");
        quiet_load();
        phone.device(kNet, [](unsigned long, void *arg) {
            uint8_t *buffer;
            // The argument points at a record that holds the caller's address, not at the MAC
            // buffer itself. The pointer is copied out first, then the six bytes go through it.
            memcpy(&buffer, arg, sizeof buffer);
            const uint8_t mac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
            memcpy(buffer, mac, sizeof mac);
            return tovansim::IoctlResult{};
        });
        boot();
    }
};

TEST_F(MacPcDriver, TheCallersBufferGetsWhatTheDriverWrites)
{
    // Starts as zeros, so the bytes expected below can come from the driver alone.
    uint8_t mac[6] = {};
    EXPECT_EQ(TOVAN_FN(*lib, eth_8021x_macpc_get)(mac), 0);
    EXPECT_THAT(mac, ElementsAre(0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC));
    EXPECT_THAT(take_log(phone), IsEmpty());
}

TEST_F(SwitchPhone, NullPointersAreRefusedBeforeAnyRequest)
{
    EXPECT_EQ(TOVAN_FN(*lib, eth_8021x_macpc_get)(nullptr), -1);
    EXPECT_EQ(TOVAN_FN(*lib, eth_AddVlanTag)(nullptr), -1);
    EXPECT_THAT(take_log(phone), ElementsAre(line("eth_8021x_macpc_get", "pc_mac is NULL"),
                                         line("eth_AddVlanTag", "Value is NULL")));
    EXPECT_THAT(phone.ioctls(), IsEmpty());
}

// Without Ethernet the device never opened: the request itself fails.
using NoEthernet = PhoneTest;

TEST_F(NoEthernet, DriverSettingsFailWithABadDescriptor)
{
    quiet_load();
    boot();
    // The call still reaches the request and fails there with EBADF, unlike the null checks above,
    // which stop before it.
    EXPECT_EQ(TOVAN_FN(*lib, eth_8021x_macpc_clear)(), -1);
    EXPECT_THAT(take_log(phone), ElementsAre(failed("eth_8021x_macpc_clear", "ETH_IOCTL_8021X_MACPC_CLEAR", EBADF)));
    // The script functions do not need the driver.
    EXPECT_EQ(TOVAN_FN(*lib, eth_enable)(), 0);
    EXPECT_THAT(phone.commands(), ElementsAre("/usr/sbin/netinit.sh eth-up"));
}

struct Script {
    const char *function;
    int (*call)(const Library &);
    const char *line;
};

const Script kScripts[] = {
    {"eth_Tovan_init", [](const Library &l) { return TOVAN_FN(l, eth_Tovan_init)(); }, "/usr/sbin/netinit.sh eth-init"},
    {"eth_enable", [](const Library &l) { return TOVAN_FN(l, eth_enable)(); }, "/usr/sbin/netinit.sh eth-up"},
    {"eth_disable", [](const Library &l) { return TOVAN_FN(l, eth_disable)(); }, "/usr/sbin/netinit.sh eth-down"},
};

TEST_F(SwitchPhone, ScriptFunctionsRunNetinitAndReportItsExitStatus)
{
    // Two different nonzero statuses, 255 being the largest an exit status can hold, show that the
    // script's result is passed on for each of the three functions.
    for (const Script &s : kScripts)
        for (int status : {3, 255})
            expect_netinit_results(phone, [&] { return s.call(*lib); }, kEthFile, s.function, s.line, status);
}

}  // namespace
