// The phone as master of the button-module bus: the encodings of the lines,
// every message under its function's name, the supply's fault device, the
// request device, the supply queries and the UART scheduling.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "phone_test.h"
#include "tovan/buttonmodule.h"
#include "tovansim/bytestream.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// A macro and not a constant, because the paths below are built by joining adjacent string
// literals, which works with literals only.
#define BUTTON "/sys/class/button/button/"
constexpr char kRequest[] = BUTTON "button_request";
constexpr char kGrant[] = BUTTON "button_grant";
constexpr char kLsync[] = BUTTON "button_lsync";
constexpr char kLsyncClock[] = BUTTON "lsync_enabled";
constexpr char kPower[] = BUTTON "button_bm_pwr";
constexpr char kPowerCtrl[] = BUTTON "button_bm_pwr_cntl";
#undef BUTTON
constexpr char kPolicy[] = "/sys/class/dspg-uart/dspg-uart0/policy";
constexpr char kPriority[] = "/sys/class/dspg-uart/dspg-uart0/priority";
constexpr char kRequestDevice[] = "/dev/bmreq";
constexpr char kFaultDevice[] = "/dev/button_fault";
// The order matters to the expectations: all_writes() reports attribute by attribute in this
// order, so SerialPriorityWritesPolicyThenPriorityAsSigned relies on kPolicy standing before
// kPriority.
constexpr const char *kAttributes[] = {kRequest, kGrant, kLsync, kLsyncClock, kPower, kPowerCtrl, kPolicy, kPriority};
// A value that no call in these tests delivers. Out parameters start with it, so finding it
// afterwards shows that the call left the caller's variable alone.
constexpr uint32_t kUntouched = 77;

// The log line expected for a message of the named function. Messages keep their trailing newline;
// a message cut short serves as a prefix for StartsWith.
std::string line(std::string_view function, std::string_view message)
{
    return lib_line(function, "drvBM.cpp", message);
}

// Common fixture of the bus tests. A test first sets up the phone, then calls boot(), then arms
// failures and calls the library. Whatever concerns the request device must be in place before
// boot(), because that device is opened at load and not by the calls.
class BmTest : public PhoneTest {
protected:
    // A phone with the bus: every attribute idle, the request and fault devices.
    void give_bus()
    {
        // The node is what announces the bus: with it "disabled",
        // PhoneWithoutTheBusHasNoRequestDevice expects the request device to stay unopened even
        // though its stream exists.
        phone.dt_node("button");
        phone.stream(kRequestDevice);
        give_byte_stream(phone, kFaultDevice);
        // These presets do not count as writes, so a test can expect all_writes() to be empty
        // straight after this setup.
        for (const char *path : kAttributes) phone.file(path, "1\n");
    }

    // The attributes written, as "path=text".
    std::vector<std::string> all_writes() const
    {
        std::vector<std::string> out;
        // Grouped by attribute, in time order only within one attribute. Writing policy, priority,
        // policy, priority therefore comes out as two policies followed by two priorities; a test
        // of the order between attributes needs opened_paths().
        for (const char *path : kAttributes)
            for (auto &text : phone.writes(path)) out.push_back(std::string(path) + "=" + text);
        return out;
    }

    std::vector<std::string> opened_paths() const
    {
        // In the order of opening, across all devices and attributes. What the load itself opened
        // is not in it: tests expect an empty list right after boot().
        std::vector<std::string> out;
        for (auto &open : phone.opens()) out.push_back(open.path);
        return out;
    }

    bool fault_device_open() const
    {
        // Looks at the descriptors open at this moment, unlike opened_paths(), which also lists
        // files that have been closed again.
        for (auto &path : phone.open_fds())
            if (path == kFaultDevice) return true;
        return false;
    }
};

// ---- Line setters ----

struct SetterCase {
    // Does three jobs: the symbol looked up in the library, the function named in the expected log
    // line, and the name of the test instance, for which GoogleTest accepts only letters, digits
    // and underscores.
    const char *function;
    const char *path;
    // What each of the arguments 0, 1, 5, 0xFFFFFFFF writes.
    const char *written[4];
    const char *failure;  // the message with errno 13
};

// Three encodings. Grant and lsync are inverted: 0 writes "1" and anything else writes "0". The
// lsync clock takes the number itself as unsigned decimal. The two supply lines reduce it to 0 or
// 1. The argument 5 tells them apart, giving "0", "5" and "1".
const SetterCase kSetters[] = {
    {"BM_SetGrant", kGrant, {"1", "0", "0", "0"}, "Failed to update button_grant, errno=13\n"},
    {"BM_SetLsync", kLsync, {"1", "0", "0", "0"}, "Failed to update button_lsync, errno=13\n"},
    {"BM_SetLsyncClock", kLsyncClock, {"0", "1", "5", "4294967295"}, "Failed to update lsync_enabled, errno=13\n"},
    {"BM_SetPowerEnable", kPower, {"0", "1", "1", "1"}, "Failed to update button_bm_pwr, errno=13\n"},
    {"BM_SetPowerCtrl", kPowerCtrl, {"0", "1", "1", "1"}, "Failed to update button_bm_pwr_cntl, errno=13\n"},
};

class BmSetter : public BmTest, public ::testing::WithParamInterface<SetterCase> {
protected:
    int call(uint32_t value) { return lib->fn<int(uint32_t)>(GetParam().function)(value); }
};

TEST_P(BmSetter, WritesTheEncodedValueToItsAttributeOnly)
{
    give_bus();
    boot();
    std::vector<std::string> want;
    for (uint32_t value : {0u, 1u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(call(value), 0) << value;
    for (const char *text : GetParam().written) want.push_back(std::string(GetParam().path) + "=" + text);
    // Compares the writes of all the attributes, not just the one under test, so a setter that
    // also touched a neighbouring line would fail here.
    EXPECT_EQ(all_writes(), want);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_P(BmSetter, FailedWriteIsLoggedUnderTheFunctionWithTheAttributesName)
{
    give_bus();
    boot();
    // EACCES is 13 on Linux, the number spelled out in the table's messages. The last argument
    // limits the failure to one write.
    phone.fail(GetParam().path, Op::Write, EACCES, 1);
    EXPECT_EQ(call(1), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam().function, GetParam().failure)));
    EXPECT_THAT(all_writes(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Bm, BmSetter, ::testing::ValuesIn(kSetters),
                         [](const auto &param_info) { return std::string(param_info.param.function); });

// ---- Line getters ----

struct GetterCase {
    const char *function;
    const char *path;
    // What the getter gives for the attribute holding "0", "1", "2", "5".
    uint32_t state[4];
    const char *failure;  // the message for a read failing with EIO
};

// The inverse of the setters for request, grant and lsync: "0" reads as 1, and any other number as
// 0. The clock and supply values come back unchanged, so a "5" in button_bm_pwr reads as 5
// although its setter would write only 0 or 1.
const GetterCase kGetters[] = {
    {"BM_GetRequest", kRequest, {1, 0, 0, 0}, "Failed to read button_request, rc=-1, errno=5\n"},
    {"BM_GetGrant", kGrant, {1, 0, 0, 0}, "Failed to read button_grant, rc=-1, errno=5\n"},
    {"BM_GetLsync", kLsync, {1, 0, 0, 0}, "Failed to read button_lsync, rc=-1, errno=5\n"},
    {"BM_GetLsyncClock", kLsyncClock, {0, 1, 2, 5}, "Failed to read lsync_enabled, rc=-1, errno=5\n"},
    {"BM_GetPowerEnable", kPower, {0, 1, 2, 5}, "Failed to read button_bm_pwr, rc=-1, errno=5\n"},
    {"BM_GetPowerCtrl", kPowerCtrl, {0, 1, 2, 5}, "Failed to read button_bm_pwr_cntl, rc=-1, errno=5\n"},
};

class BmGetter : public BmTest, public ::testing::WithParamInterface<GetterCase> {
protected:
    int call(uint32_t *state) { return lib->fn<int(uint32_t *)>(GetParam().function)(state); }
};

TEST_P(BmGetter, DecodesTheAttribute)
{
    give_bus();
    boot();
    // The last text has no newline: a value must be understood with or without one.
    const char *texts[] = {"0\n", "1\n", "2\n", "5"};
    for (int i = 0; i < 4; ++i) {
        // Changed while the library is already loaded, so a getter that remembered an earlier
        // value would fail in the next round.
        phone.file(GetParam().path, texts[i]);
        // Reset in each round, otherwise a result left from the round before could pass for a
        // fresh one.
        uint32_t state = kUntouched;
        EXPECT_EQ(call(&state), 0) << texts[i];
        EXPECT_EQ(state, GetParam().state[i]) << texts[i];
    }
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_THAT(all_writes(), IsEmpty());
}

TEST_P(BmGetter, FailedReadIsLoggedAndLeavesTheState)
{
    give_bus();
    boot();
    uint32_t state = kUntouched;
    phone.fail(GetParam().path, Op::Read, EIO, 1);
    EXPECT_EQ(call(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam().function, GetParam().failure)));
    phone.clear_log();
    // No number in it: nothing converted.
    const std::string no_number = std::string(GetParam().failure).substr(0, std::string(GetParam().failure).find("rc="));
    phone.file(GetParam().path, "low\n");
    EXPECT_EQ(call(&state), -1);
    // For BM_GetRequest, no_number is "Failed to read button_request, ", to which rc=0 is added in
    // place of the -1 of a failed read. The errno value is left open, since text that merely holds
    // no number need not set it.
    EXPECT_THAT(phone.log(), ElementsAre(StartsWith(line(GetParam().function, no_number + "rc=0, errno="))));
    // One check covers both failures, as state has not been reset between them.
    EXPECT_EQ(state, kUntouched);
}

TEST_P(BmGetter, NullStateReadsNothing)
{
    give_bus();
    boot();
    EXPECT_EQ(call(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam().function, "state is NULL\n")));
    // The null pointer has to be refused before the attribute is opened, not after a read whose
    // result has nowhere to go.
    EXPECT_THAT(phone.opens(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Bm, BmGetter, ::testing::ValuesIn(kGetters),
                         [](const auto &param_info) { return std::string(param_info.param.function); });

// ---- The supply's fault device ----

const OpenRecord kFaultOpen{kFaultDevice, O_RDONLY | O_NONBLOCK | O_CLOEXEC};

// The parameter is the single byte waiting in the fault device. Its value must not matter: only
// its presence means a fault.
class BmFault : public BmTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BmFault, PendingByteIsAFaultThatTheCallConsumes)
{
    give_bus();
    boot();
    auto check = TOVAN_FN(*lib, BM_CheckPowerFault);
    send_bytes(phone, kFaultDevice, GetParam());
    uint32_t fault = kUntouched;
    EXPECT_EQ(check(&fault), 0);
    EXPECT_EQ(fault, 1u);
    // The first call must take the byte out, or the same fault would be reported again by the
    // second call below.
    EXPECT_EQ(unread_bytes(phone, kFaultDevice), 0u);
    EXPECT_FALSE(fault_device_open());
    EXPECT_EQ(check(&fault), 0);
    EXPECT_EQ(fault, 0u);
    EXPECT_FALSE(fault_device_open());
    // Each call opens the device for itself and closes it again, hence two records. O_NONBLOCK is
    // essential: without it a read with no fault pending could wait for one instead of returning.
    EXPECT_THAT(phone.opens(), ElementsAre(kFaultOpen, kFaultOpen));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// The zero byte needs the count constructor, because a string made from the literal "\0" would be
// empty. No name generator is given, as such bytes make no valid test names; the instances are
// numbered instead.
INSTANTIATE_TEST_SUITE_P(Bm, BmFault, ::testing::Values(std::string(1, '\0'), "\x01", "\xff", "A"));

TEST_F(BmTest, NoFaultPendingIsNoFault)
{
    give_bus();
    boot();
    uint32_t fault = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, BM_CheckPowerFault)(&fault), 0);
    EXPECT_EQ(fault, 0u);
    EXPECT_FALSE(fault_device_open());
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(BmTest, FaultDeviceThatCannotBeOpenedIsLoggedTwice)
{
    // Sets up the node and the request device by hand instead of calling give_bus(), so that the
    // fault device does not exist and its open fails with ENOENT, which is 2.
    phone.dt_node("button");
    phone.stream(kRequestDevice);
    boot();
    uint32_t fault = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, BM_CheckPowerFault)(&fault), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(line("init_bm_power_fault",
                                 "Failed to open /dev/button_fault file, error no. 2: No such file or directory\n"),
                            line("BM_CheckPowerFault", "init_bm_power_fault failed\n")));
    EXPECT_EQ(fault, kUntouched);
}

TEST_F(BmTest, FailedFaultReadsAreLoggedAndTheDeviceClosed)
{
    give_bus();
    boot();
    auto check = TOVAN_FN(*lib, BM_CheckPowerFault);
    uint32_t fault = kUntouched;
    phone.fail(kFaultDevice, Op::Read, EIO, 1);
    EXPECT_EQ(check(&fault), -1);
    EXPECT_FALSE(fault_device_open());
    // A read of 0 bytes is neither a fault byte nor the "nothing pending" error of a non-blocking
    // read. It must come out as a failure and not as fault = 0.
    phone.read_returns(kFaultDevice, "");
    EXPECT_EQ(check(&fault), -1);
    EXPECT_FALSE(fault_device_open());
    EXPECT_THAT(phone.log(),
                ElementsAre(line("BM_CheckPowerFault", "Call to read() failed, errno=5 -- Input/output error\n"),
                            line("BM_CheckPowerFault", "read() returned unexpected value 0\n")));
    EXPECT_EQ(fault, kUntouched);
}

TEST_F(BmTest, NullFaultOpensNothing)
{
    give_bus();
    boot();
    // A byte is left waiting so that the count of 1 at the end proves that the refused call did
    // not swallow a fault.
    send_bytes(phone, kFaultDevice, "\x01");
    EXPECT_EQ(TOVAN_FN(*lib, BM_CheckPowerFault)(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_CheckPowerFault", "fault is NULL\n")));
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_EQ(unread_bytes(phone, kFaultDevice), 1u);
}

// ---- The request device ----

TEST_F(BmTest, EachRequestChangeEndsOneWait)
{
    give_bus();
    boot();
    auto wait = TOVAN_FN(*lib, BM_WaitForRequestChange);
    // The far end of the stream: what is written here is what the library reads from the request
    // device.
    int peer = phone.stream_peer(kRequestDevice);
    // Both bytes go in before the first wait, since nothing else in this test could end one. Each
    // wait must take a single byte; if the first took both, the second would find none. The values
    // 0 and 7 differ to show that only the arrival counts.
    ASSERT_EQ(write(peer, "\x00", 1), 1);
    ASSERT_EQ(write(peer, "\x07", 1), 1);
    EXPECT_EQ(wait(), 0);
    EXPECT_EQ(wait(), 0);
    EXPECT_THAT(phone.log(), IsEmpty());
    // The handle of the load, nothing opened since.
    EXPECT_THAT(phone.opens(), IsEmpty());
}

TEST_F(BmTest, FailedRequestReadsKeepTheDeviceOpen)
{
    give_bus();
    boot();
    auto wait = TOVAN_FN(*lib, BM_WaitForRequestChange);
    phone.fail(kRequestDevice, Op::Read, EIO, 1);
    EXPECT_EQ(wait(), -1);
    phone.read_returns(kRequestDevice, "");
    EXPECT_EQ(wait(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_WaitForRequestChange", "Failed to read /dev/bmreq, rc=-1, errno=5\n"),
                                         StartsWith(line("BM_WaitForRequestChange",
                                                         "Failed to read /dev/bmreq, rc=0, errno="))));
    // After an error and an empty read the next byte must still arrive. With no open recorded, it
    // can only have come through the handle held since the load.
    ASSERT_EQ(write(phone.stream_peer(kRequestDevice), "\x01", 1), 1);
    EXPECT_EQ(wait(), 0);
    EXPECT_THAT(phone.opens(), IsEmpty());
}

TEST_F(BmTest, PhoneWithoutTheBusHasNoRequestDevice)
{
    phone.dt_node("button", "disabled");
    phone.stream(kRequestDevice);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, BM_WaitForRequestChange)(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_WaitForRequestChange", "/dev/bmreq not open\n")));
    EXPECT_THAT(phone.opens(), IsEmpty());
}

TEST_F(BmTest, FailedOpenAtLoadLeavesTheRequestDeviceNotOpen)
{
    phone.dt_node("button");
    phone.stream(kRequestDevice);
    // Must be armed before boot(), because the open it is meant to hit happens during the load.
    phone.fail(kRequestDevice, Op::Open, EBUSY, 1);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, BM_WaitForRequestChange)(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_WaitForRequestChange", "/dev/bmreq not open\n")));
}

// ---- Supply capabilities ----

struct CapCase {
    const char *function;
    const char *path;
};

const CapCase kCaps[] = {
    {"Cap_ButtonModulePowerEnable", kPower},
    {"Cap_ButtonModulePowerCtrl", kPowerCtrl},
};

class BmCap : public BmTest, public ::testing::WithParamInterface<CapCase> {
protected:
    int call(uint32_t *capable) { return lib->fn<int(uint32_t *)>(GetParam().function)(capable); }
};

TEST_P(BmCap, IsThePresenceOfItsAttribute)
{
    give_bus();
    boot();
    uint32_t capable = kUntouched;
    EXPECT_EQ(call(&capable), 0);
    EXPECT_EQ(capable, 1u);
    // Removed after the load, so the answer has to come from a look at the file system in each
    // call and not from one made at start.
    phone.remove(GetParam().path);
    EXPECT_EQ(call(&capable), 0);
    EXPECT_EQ(capable, 0u);
    capable = kUntouched;
    // Being unable to tell is kept apart from being absent: an absent attribute gives 0 with the
    // flag at 0, while a failed check gives -1 and leaves the flag as it was.
    phone.platform_result("file_exists", GetParam().path, -1, EIO);
    EXPECT_EQ(call(&capable), -1);
    EXPECT_EQ(capable, kUntouched);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_P(BmCap, NullFlagIsRefused)
{
    give_bus();
    boot();
    EXPECT_EQ(call(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam().function, "capable is NULL\n")));
}

INSTANTIATE_TEST_SUITE_P(Bm, BmCap, ::testing::ValuesIn(kCaps),
                         [](const auto &param_info) { return std::string(param_info.param.function); });

// ---- UART scheduling ----

TEST_F(BmTest, SerialPriorityWritesPolicyThenPriorityAsSigned)
{
    give_bus();
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, BM_SetSerialPriority)(-2, 99), 0);
    // The smallest int32_t, written as a subtraction because 2147483648 does not fit an int and
    // its negation would have a wider type.
    EXPECT_EQ(TOVAN_FN(*lib, BM_SetSerialPriority)(1, -2147483647 - 1), 0);
    EXPECT_THAT(all_writes(), ElementsAre(std::string(kPolicy) + "=-2", std::string(kPolicy) + "=1",
                                          std::string(kPriority) + "=99", std::string(kPriority) + "=-2147483648"));
    // This is the check of the real order. The list of writes above is grouped by attribute and
    // would look the same if priority had been written first.
    EXPECT_THAT(opened_paths(), ElementsAre(kPolicy, kPriority, kPolicy, kPriority));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(BmTest, RefusedPolicyLeavesThePriority)
{
    give_bus();
    boot();
    phone.fail(kPolicy, Op::Write, EINVAL, 1);
    EXPECT_EQ(TOVAN_FN(*lib, BM_SetSerialPriority)(1, 2), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_SetSerialPriority", "Failed to update policy, errno=22\n")));
    // A refused policy ends the call before the priority attribute is even opened.
    EXPECT_THAT(opened_paths(), ElementsAre(kPolicy));
    EXPECT_THAT(all_writes(), IsEmpty());
    phone.clear_log();
    phone.fail(kPriority, Op::Write, EINVAL, 1);
    EXPECT_EQ(TOVAN_FN(*lib, BM_SetSerialPriority)(1, 2), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_SetSerialPriority", "Failed to update priority, errno=22\n")));
    // The policy was already written when the priority was refused, and it stays written: there is
    // no rollback. The single entry is from this second call, as the first one's write failed.
    EXPECT_THAT(all_writes(), ElementsAre(std::string(kPolicy) + "=1"));
}

struct SerialGetCase {
    const char *name;
    bool policy, priority;          // which pointers are passed
    std::vector<const char *> read;  // the attributes opened, in order
};

class BmSerialGet : public BmTest, public ::testing::WithParamInterface<SerialGetCase> {};

TEST_P(BmSerialGet, ReadsOnlyWhatIsAskedForPolicyFirst)
{
    give_bus();
    // Replaces the idle "1" of give_bus() with two different values, so that results delivered to
    // the wrong pointer would show. The negative one checks that the sign survives.
    phone.file(kPolicy, "-3\n");
    phone.file(kPriority, "40\n");
    boot();
    int32_t policy = kUntouched, priority = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, BM_GetSerialPriority)(GetParam().policy ? &policy : nullptr,
                                                   GetParam().priority ? &priority : nullptr),
              0);
    // The cast keeps the whole conditional signed. With the unsigned constant as the other arm, -3
    // would be converted to 4294967293.
    EXPECT_EQ(policy, GetParam().policy ? -3 : static_cast<int32_t>(kUntouched));
    EXPECT_EQ(priority, GetParam().priority ? 40 : static_cast<int32_t>(kUntouched));
    // Turned into strings so that the paths are compared by their text and not by pointer.
    std::vector<std::string> want(GetParam().read.begin(), GetParam().read.end());
    EXPECT_EQ(opened_paths(), want);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Bm, BmSerialGet,
                         ::testing::Values(SerialGetCase{"Both", true, true, {kPolicy, kPriority}},
                                           SerialGetCase{"PolicyOnly", true, false, {kPolicy}},
                                           SerialGetCase{"PriorityOnly", false, true, {kPriority}}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(BmTest, SerialPriorityGetterFailures)
{
    give_bus();
    boot();
    auto get = TOVAN_FN(*lib, BM_GetSerialPriority);
    int32_t policy = kUntouched, priority = kUntouched;
    EXPECT_EQ(get(nullptr, nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_GetSerialPriority", "Both policy and priority are NULL\n")));
    EXPECT_THAT(phone.opens(), IsEmpty());
    phone.clear_log();
    phone.fail(kPolicy, Op::Read, EIO, 1);
    EXPECT_EQ(get(&policy, &priority), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_GetSerialPriority", "Failed to read policy, rc=-1, errno=5\n")));
    // A failed policy read ends the call, so the priority is not read although it was asked for.
    EXPECT_THAT(opened_paths(), ElementsAre(kPolicy));
    phone.clear_log();
    phone.fail(kPriority, Op::Read, EIO, 1);
    EXPECT_EQ(get(nullptr, &priority), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_GetSerialPriority", "Failed to read priority, rc=-1, errno=5\n")));
    // Covers both failures above: neither the failed policy read nor the failed priority read may
    // store anything.
    EXPECT_EQ(policy, static_cast<int32_t>(kUntouched));
    EXPECT_EQ(priority, static_cast<int32_t>(kUntouched));
}

// ---- The rest ----

TEST_F(BmTest, AdapterResetTouchesNothing)
{
    give_bus();
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioAdapterReset)(), 0);
    // Success is reported without a single file being opened, even on a phone that has the bus.
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(BmTest, ColourDeskPhoneHasAnIdleBus)
{
    // The profile stands in for give_bus() here, so this tests the attributes and devices that the
    // profile describes.
    phone.load_profile(std::string(TOVAN_PROFILES) + "/desk-colour/phone.conf");
    boot();
    uint32_t value = kUntouched;
    for (auto get : {TOVAN_FN(*lib, BM_GetRequest), TOVAN_FN(*lib, BM_GetGrant), TOVAN_FN(*lib, BM_GetLsync)}) {
        EXPECT_EQ(get(&value), 0);
        // Idle is 0 for the caller. As these three lines are inverted, the attribute behind each
        // holds a non-zero number.
        EXPECT_EQ(value, 0u);
    }
    EXPECT_EQ(TOVAN_FN(*lib, Cap_ButtonModulePowerEnable)(&value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(TOVAN_FN(*lib, Cap_ButtonModulePowerCtrl)(&value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(TOVAN_FN(*lib, BM_CheckPowerFault)(&value), 0);
    // The capability query before it left value at 1, so a 0 here must have been stored by the
    // fault check.
    EXPECT_EQ(value, 0u);
    // Started at -1 because the expected answer is 0, which a variable initialised to 0 would show
    // even if nothing were stored.
    int32_t policy = -1, priority = -1;
    EXPECT_EQ(TOVAN_FN(*lib, BM_GetSerialPriority)(&policy, &priority), 0);
    EXPECT_EQ(policy, 0);
    EXPECT_EQ(priority, 0);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(BmTest, MonoDeskPhoneHasNoBus)
{
    phone.load_profile(std::string(TOVAN_PROFILES) + "/desk-mono/phone.conf");
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, BM_WaitForRequestChange)(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BM_WaitForRequestChange", "/dev/bmreq not open\n")));
    uint32_t capable = kUntouched;
    // On a phone without the bus the query still succeeds and answers 0, whereas waiting for a
    // request change is an error.
    EXPECT_EQ(TOVAN_FN(*lib, Cap_ButtonModulePowerEnable)(&capable), 0);
    EXPECT_EQ(capable, 0u);
}

}  // namespace
