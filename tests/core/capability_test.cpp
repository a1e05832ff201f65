// Capability queries on phones that have, lack or fail to tell each piece of hardware.
#include <cerrno>

#include "phone_test.h"
#include "tovan/capability.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Query = int(uint32_t *);
// No query in these tests answers with 77, so finding it after a failed call shows that the call
// left the caller's variable alone, and finding 0 or 1 shows that the query stored something.
constexpr uint32_t kUntouched = 77;

// The constructor prepares the phone but loads nothing. Loading waits for the first query() call,
// so a test can first arrange nodes, files and faults that load-time initialisers will meet.
class CapabilityTest : public PhoneTest {
protected:
    CapabilityTest() { quiet_load(); }
    // Boots on the first call and reuses the same library instance afterwards, so answers cached
    // by one call are still there for the next. Whatever a load-time probe should see has to be
    // arranged before the first use in a test.
    Query *query(const char *name)
    {
        if (!lib) boot();
        return lib->fn<Query>(name);
    }
};

// One row per yes/no query: the exported function, the device tree node that decides its answer,
// and the source file its log line names.
struct FlagQuery {
    const char *name;
    const char *node;
    const char *file;
    bool at_load;  // asked by a load-time initialiser
};

// The three rows marked true have their node probed while the library loads, so their answer can
// be cached before the test makes its first call. Marking a row wrongly breaks the tests that arm
// a fault either before or after boot.
const FlagQuery kFlagQueries[] = {
    {"Cap_ButtonModuleSlave", "button-slave", "drvBMslave.cpp", true},
    {"Cap_ButtonModule", "button", "drvBM.cpp", true},
    {"Cap_Ethernet", "ethernet", "drvETH.cpp", true},
    {"Cap_USBHost", "usbpower", "drvUSB.cpp", false},
    {"Cap_ChsCharger", "handset_charger", "drvChsCharger.cpp", false},
    {"Cap_PowerStat", "power", "drvPwrStat.cpp", false},
    {"Cap_Audio", "css", "drvMedia.cpp", false},
    {"Cap_HandsetAmp", "handset_amp", "drvMedia.cpp", false},
    {"Cap_Headset", "headset", "drvMedia.cpp", false},
    {"Cap_Hookswitch", "hookswitch", "drvMedia.cpp", false},
};

void PrintTo(const FlagQuery &q, std::ostream *os) { *os << q.name; }

class FlagQueryTest : public CapabilityTest, public ::testing::WithParamInterface<FlagQuery> {};

// Covers both ways of filling the cache: a row marked at_load has its answer from boot, the others
// get it from the first call.
TEST_P(FlagQueryTest, AnswersFromTheDeviceTreeAndKeepsTheAnswer)
{
    const FlagQuery &q = GetParam();
    phone.dt_node(q.node, "okay");
    uint32_t answer = kUntouched;
    EXPECT_EQ(query(q.name)(&answer), 0);
    EXPECT_EQ(answer, 1u);
    // Cached: a node that disappears later does not change the answer.
    phone.remove(std::string("/sys/firmware/devicetree/base/") + q.node);
    // Reset so that the second 1 must have been stored by the second call and cannot be left over
    // from the first.
    answer = kUntouched;
    EXPECT_EQ(query(q.name)(&answer), 0);
    EXPECT_EQ(answer, 1u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_P(FlagQueryTest, DisabledAndAbsentNodesAnswerZero)
{
    const FlagQuery &q = GetParam();
    // The node exists, so the 0 comes from its status and not from a missing path.
    phone.dt_node(q.node, "disabled");
    uint32_t answer = kUntouched;
    EXPECT_EQ(query(q.name)(&answer), 0);
    EXPECT_EQ(answer, 0u);
    // The cached 0 stands even once the node is enabled.
    phone.dt_node(q.node, "okay");
    EXPECT_EQ(query(q.name)(&answer), 0);
    EXPECT_EQ(answer, 0u);
}

// A failure must not be cached as an answer. The injected fault serves a single probe, so the next
// one sees the enabled node and yields 1.
TEST_P(FlagQueryTest, AFailedProbeIsAskedAgain)
{
    const FlagQuery &q = GetParam();
    phone.dt_node(q.node);
    // For these rows the first probe happens during boot, so the fault has to be in place before
    // query() loads the library.
    if (q.at_load) phone.platform_result("enabled_in_device_tree", q.node, -1, EIO, 1);
    Query *fn = query(q.name);
    uint32_t answer = kUntouched;
    if (!q.at_load) {
        // These rows probe on the first call, so the fault is armed after boot and the failing
        // call itself can be observed: -1, with the answer still 77.
        phone.platform_result("enabled_in_device_tree", q.node, -1, EIO, 1);
        EXPECT_EQ(fn(&answer), -1);
        EXPECT_EQ(answer, kUntouched);
    }
    // For a row marked at_load this is the first call by the test. It has to probe again, because
    // the attempt made at load failed and left nothing in the cache.
    EXPECT_EQ(fn(&answer), 0);
    EXPECT_EQ(answer, 1u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_P(FlagQueryTest, NullAnswerPointerIsRejectedBeforeAnyProbe)
{
    const FlagQuery &q = GetParam();
    phone.dt_node(q.node);
    Query *fn = query(q.name);
    // Drops whatever boot logged, so the NULL report must be the sole line.
    phone.clear_log();
    // Contradicts the enabled node on purpose: whichever call probes next gets 0. It is armed
    // after boot so that load-time probes do not use it up.
    phone.platform_result("enabled_in_device_tree", q.node, 0, 0, 1);
    EXPECT_EQ(fn(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(lib_line(q.name, q.file, "capable is NULL\n")));
    // The override is still there: the NULL call did not probe. Queries whose
    // node was probed at load answer from the cache instead.
    uint32_t answer = kUntouched;
    EXPECT_EQ(fn(&answer), 0);
    // A row marked at_load answers 1 from its cache; any other row probes now, meets the waiting
    // override and answers 0. Had the NULL call probed, it would have used up the override and the
    // answer would be 1.
    EXPECT_EQ(answer, q.at_load ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cached, FlagQueryTest, ::testing::ValuesIn(kFlagQueries),
                         [](const auto &i) { return std::string(i.param.name); });

constexpr const char *kPresence = "/sys/class/wireless/wireless/wifi_presence";
// On Linux /proc/device-tree leads to /sys/firmware/devicetree/base, which is why a test can add
// or remove the node under the second path while the library asks for the first.
constexpr const char *kBluetooth = "/proc/device-tree/bluetooth_interface";

TEST_F(CapabilityTest, WiFiWithoutControlNodeAnswersZeroWithoutReadingPresence)
{
    phone.file(kPresence, "1\n");
    // A tripwire: the file says 1 but cannot be opened, so a query that went on to read it would
    // fail instead of returning 0.
    phone.fail(kPresence, Op::Open, EIO);
    uint32_t answer = kUntouched;
    EXPECT_EQ(query("Cap_WiFi")(&answer), 0);
    EXPECT_EQ(answer, 0u);
    // Asked again: the node's answer is kept for the process, so a node
    // that appears later changes nothing and the presence is still not read.
    phone.dt_node("wifi_control");
    answer = kUntouched;
    EXPECT_EQ(query("Cap_WiFi")(&answer), 0);
    EXPECT_EQ(answer, 0u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Unlike the control node, the presence is not cached: rewriting the file turns the answer from 1
// to 0, and removing it makes the next call fail with errno 2.
TEST_F(CapabilityTest, WiFiReadsPresenceOnEveryCall)
{
    phone.dt_node("wifi_control");
    phone.file(kPresence, "1\n");
    uint32_t answer = kUntouched;
    EXPECT_EQ(query("Cap_WiFi")(&answer), 0);
    EXPECT_EQ(answer, 1u);
    phone.file(kPresence, "0\n");
    EXPECT_EQ(query("Cap_WiFi")(&answer), 0);
    EXPECT_EQ(answer, 0u);
    phone.remove(kPresence);
    EXPECT_EQ(query("Cap_WiFi")(&answer), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(lib_line("wireless_hardware", "capability.cpp",
                                     "Failed to read Wi-Fi module presence, rc=-1, errno=2\n")));
}

TEST_F(CapabilityTest, WiFiProbeFailureIsSilentAndRetried)
{
    phone.dt_node("wifi_control");
    phone.file(kPresence, "1");
    // The fault hits the control node check and not the presence file. That failure writes no log
    // line, whereas an unreadable presence file does.
    phone.platform_result("enabled_in_device_tree", "wifi_control", -1, EIO, 1);
    uint32_t answer = kUntouched;
    EXPECT_EQ(query("Cap_WiFi")(&answer), -1);
    EXPECT_EQ(answer, kUntouched);
    EXPECT_EQ(query("Cap_WiFi")(&answer), 0);
    EXPECT_EQ(answer, 1u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(CapabilityTest, WiFiAndBluetoothReportNullUnderTheWiFiQuery)
{
    EXPECT_EQ(query("Cap_WiFi")(nullptr), -1);
    EXPECT_EQ(query("Cap_Bluetooth")(nullptr), -1);
    // Both queries report under the shared step's name, so the two log lines are identical and do
    // not tell which query was called.
    auto line = lib_line("wireless_hardware", "capability.cpp", "capable is NULL\n");
    EXPECT_THAT(phone.log(), ElementsAre(line, line));
}

// The Wi-Fi answer comes first and the Bluetooth node is asked for only when that answer is 1.
// Neither the presence nor the Bluetooth node is cached, so each change made here shows in the
// next call.
TEST_F(CapabilityTest, BluetoothNeedsThePresentWiFiModule)
{
    phone.dt_node("wifi_control");
    phone.dt_node("bluetooth_interface");
    phone.file(kPresence, "0\n");
    // Asking for the Bluetooth node now would fail the query.
    phone.platform_result("file_exists", kBluetooth, -1, EIO, 1);
    uint32_t answer = kUntouched;
    EXPECT_EQ(query("Cap_Bluetooth")(&answer), 0);
    EXPECT_EQ(answer, 0u);

    phone.file(kPresence, "1\n");
    EXPECT_EQ(query("Cap_Bluetooth")(&answer), -1);  // the failing check, silently
    // The answer was 0 before this failing call and is 1 after it: the Wi-Fi result is already
    // stored in the caller's variable when the node check fails. Callers must not read the
    // variable as untouched after -1.
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(query("Cap_Bluetooth")(&answer), 0);
    EXPECT_EQ(answer, 1u);
    phone.remove("/sys/firmware/devicetree/base/bluetooth_interface");
    EXPECT_EQ(query("Cap_Bluetooth")(&answer), 0);
    EXPECT_EQ(answer, 0u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Walks one process through absent (0), present (1) and a failing stat (-1, answer untouched),
// which works because nothing is cached between calls.
TEST_F(CapabilityTest, NfcAsksForItsNodeEachTime)
{
    constexpr const char *kNfc = "/sys/devices/platform/5d00000.spi/of_node/nfc";
    uint32_t answer = kUntouched;
    EXPECT_EQ(query("Cap_NFC")(&answer), 0);
    EXPECT_EQ(answer, 0u);
    phone.dir(kNfc);
    EXPECT_EQ(query("Cap_NFC")(&answer), 0);
    EXPECT_EQ(answer, 1u);
    phone.fail(kNfc, Op::Stat, EACCES, 1);
    answer = kUntouched;
    EXPECT_EQ(query("Cap_NFC")(&answer), -1);
    EXPECT_EQ(answer, kUntouched);
    // Checked before the NULL call, which does log, to show that the failed stat was silent.
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(query("Cap_NFC")(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(lib_line("Cap_NFC", "capability.cpp", "capable is NULL\n")));
}

constexpr const char *kColor = "/sys/firmware/devicetree/base/color-display";
constexpr const char *kMono = "/sys/firmware/devicetree/base/mono-display";

// One combination of the two node checks. A file_exists result of 1 means present, 0 absent and -1
// failed; an empty message means that nothing may be logged.
struct DisplayCase {
    const char *name;
    int color;  // file_exists result for each node
    int mono;
    int result;
    uint32_t answer;
    std::string message;
};

void PrintTo(const DisplayCase &c, std::ostream *os) { *os << c.name; }

class DisplayTest : public CapabilityTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayTest, AnswersFromExactlyOneDisplayNode)
{
    const DisplayCase &c = GetParam();
    // Both results are overridden by path, so no node has to exist, and values that a real check
    // would not give can be tried as well.
    phone.platform_result("file_exists", kColor, c.color, EIO);
    phone.platform_result("file_exists", kMono, c.mono, EIO);
    uint32_t answer = kUntouched;
    EXPECT_EQ(query("Cap_Display")(&answer), c.result);
    EXPECT_EQ(answer, c.answer);
    if (c.message.empty())
        EXPECT_THAT(phone.log(), IsEmpty());
    else
        EXPECT_THAT(phone.log(), ElementsAre(lib_line("Cap_Display", "capability.cpp", c.message)));
}

const std::string kPaths = std::string(kColor) + " and " + kMono;

// A single present node decides: colour answers 1, mono answers 0. Every other combination fails
// and leaves 77. In MonoCheckFails the colour node is present, yet the failed mono check still
// fails the query; in OddAnswer the 2 is neither present, absent nor failed and gets its own
// message.
INSTANTIATE_TEST_SUITE_P(
    Nodes, DisplayTest,
    ::testing::Values(
        DisplayCase{"Colour", 1, 0, 0, 1, ""}, DisplayCase{"Mono", 0, 1, 0, 0, ""},
        DisplayCase{"Both", 1, 1, -1, kUntouched, kPaths + " are present in device tree\n"},
        DisplayCase{"Neither", 0, 0, -1, kUntouched, kPaths + " are absent in device tree\n"},
        DisplayCase{"ColourCheckFails", -1, 0, -1, kUntouched,
                    std::string("file_exists API has error checking presence of ") + kColor + "\n"},
        DisplayCase{"MonoCheckFails", 1, -1, -1, kUntouched,
                    std::string("file_exists API has error checking presence of ") + kMono + "\n"},
        DisplayCase{"OddAnswer", 1, 2, -1, kUntouched, "Serious issue with file_exists API\n"}),
    [](const auto &i) { return std::string(i.param.name); });

// Runs without overrides, so the real lookup has to find the mono node and miss the colour one.
TEST_F(CapabilityTest, DisplayOnTheDeviceTreeItself)
{
    phone.dt_node("mono-display");
    uint32_t answer = kUntouched;
    EXPECT_EQ(query("Cap_Display")(&answer), 0);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(query("Cap_Display")(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(lib_line("Cap_Display", "capability.cpp", "capable is NULL\n")));
}

// Screens are counted from fb0 upwards without caching. With fb1 alone the count is 0, with fb0 to
// fb3 it is 2, and with fb1 removed again it is 1, although fb2 and fb3 are still there.
TEST_F(CapabilityTest, DisplayCountStopsAtTheFirstMissingScreenAndAtTwo)
{
    uint32_t answer = kUntouched;
    phone.file("/dev/fb1", "");
    EXPECT_EQ(query("Cap_numDisplay")(&answer), 0);
    EXPECT_EQ(answer, 0u);
    phone.file("/dev/fb0", "");
    phone.file("/dev/fb2", "");
    phone.file("/dev/fb3", "");
    phone.platform_result("file_exists", "/dev/fb2", -1, EIO);  // never asked
    EXPECT_EQ(query("Cap_numDisplay")(&answer), 0);
    EXPECT_EQ(answer, 2u);
    phone.remove("/dev/fb1");
    EXPECT_EQ(query("Cap_numDisplay")(&answer), 0);
    EXPECT_EQ(answer, 1u);
    // A failed check is not the same as a missing screen: fb0 has been counted by then, but the
    // query returns -1 and does not hand out the partial count.
    phone.platform_result("file_exists", "/dev/fb1", -1, EIO, 1);
    answer = kUntouched;
    EXPECT_EQ(query("Cap_numDisplay")(&answer), -1);
    EXPECT_EQ(answer, kUntouched);
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(query("Cap_numDisplay")(nullptr), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(lib_line("Cap_numDisplay", "capability.cpp", "num_supported is NULL\n")));
}

}  // namespace
