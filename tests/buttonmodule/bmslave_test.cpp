// A device on the button-module bus as a slave: its attributes with their
// range checks and messages, and the bus events of its event device.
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

// Adjacent string literals are joined at compile time, so each path below becomes one constant.
// The macro is dropped again once the paths are built.
#define SLAVE "/sys/class/button_slave/button_slave/"
constexpr char kHaveAddress[] = SLAVE "have_address";
constexpr char kBusRequest[] = SLAVE "bus_request";
constexpr char kTest[] = SLAVE "test";
constexpr char kDownstreamRequest[] = SLAVE "downstream_request";
constexpr char kUpstreamRequest[] = SLAVE "upstream_request";
constexpr char kUpstreamGrant[] = SLAVE "upstream_grant";
constexpr char kGrantEnable[] = SLAVE "grant_enable";
constexpr char kLsync[] = SLAVE "lsync";
#undef SLAVE
// give_slave() creates the files in this list and all_writes() searches the same list. An
// attribute left out would be missing from the phone and from the checks that nothing else was
// written.
constexpr const char *kAttributes[] = {kHaveAddress,     kBusRequest,    kTest,         kDownstreamRequest,
                                       kUpstreamRequest, kUpstreamGrant, kGrantEnable, kLsync};
constexpr char kDevice[] = "/dev/bm_slave";
// Preset into output variables before a call. It differs from the values expected on success (0,
// 1, 3, 65, 71 and UINT32_MAX), so finding 77 afterwards shows that the library stored nothing.
constexpr uint32_t kUntouched = 77;

std::string line(std::string_view function, std::string_view message)
{
    return lib_line(function, "drvBMslave.cpp", message);
}

// Shared base of the slave tests. The phone has to be furnished before boot(), because the library
// opens the event device while it loads and later waits use that handle.
class BmSlaveTest : public PhoneTest {
protected:
    void give_slave()
    {
        phone.dt_node("button-slave");
        phone.stream(kDevice);
        // Attributes start as a 0 with a newline, the form a sysfs file usually has. The setters
        // write their digit without a newline.
        for (const char *path : kAttributes) phone.file(path, "0\n");
    }

    // Collects the writes as path=text, grouped in the order of kAttributes and not in time order
    // across attributes. Matching the whole list therefore also proves that no other attribute was
    // written.
    std::vector<std::string> all_writes() const
    {
        std::vector<std::string> out;
        for (const char *path : kAttributes)
            for (auto &text : phone.writes(path)) out.push_back(std::string(path) + "=" + text);
        return out;
    }

    // Puts one byte in at the far end of the stream, where the library's next wait finds it. A
    // failed ASSERT_EQ leaves just this helper; the calling test runs on.
    void deliver(char byte) { ASSERT_EQ(write(phone.stream_peer(kDevice), &byte, 1), 1); }
    int wait(uint32_t *event) { return TOVAN_FN(*lib, BMslave_WaitForEvent)(event); }
};

// ---- Setters of a flag ----

struct FlagCase {
    const char *function;
    const char *path;
    const char *invalid;  // the range message
    const char *failure;  // the write failure with errno 13
};

// The messages are listed in full because their wording follows no common pattern: one says
// "upstream request" where the attribute is upstream_request. Errno 13 is EACCES, which
// FailedWriteIsLogged injects.
const FlagCase kFlags[] = {
    {"BMslave_SetRegistrationState", kHaveAddress, "invalid state\n", "Failed to update have_address, errno=13\n"},
    {"BMslave_SetDriverMode", kTest, "invalid mode\n", "Failed to update test, errno=13\n"},
    {"BMslave_SetUpstreamRequest", kUpstreamRequest, "invalid state for BMslave_SetUpstreamRequest\n",
     "Failed to update upstream request, errno=13\n"},
    {"BMslave_SetGrantEnable", kGrantEnable, "invalid state for BMslave_SetGrantEnable\n",
     "Failed to update grant_enable, errno=13\n"},
};

class BmSlaveFlag : public BmSlaveTest, public ::testing::WithParamInterface<FlagCase> {
protected:
    // The function is looked up by its exported name and cast to this signature, so a row naming a
    // function with other parameters would still compile and then be called wrongly.
    int call(uint32_t value) { return lib->fn<int(uint32_t)>(GetParam().function)(value); }
};

TEST_P(BmSlaveFlag, WritesZeroOrOneUnchanged)
{
    give_slave();
    boot();
    EXPECT_EQ(call(1), 0);
    EXPECT_EQ(call(0), 0);
    EXPECT_THAT(all_writes(), ElementsAre(std::string(GetParam().path) + "=1", std::string(GetParam().path) + "=0"));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_P(BmSlaveFlag, ValueAboveOneIsRefusedAndNothingWritten)
{
    give_slave();
    boot();
    EXPECT_EQ(call(2), -1);
    // The largest value catches a signed comparison: as an int it is -1, which would slip past a
    // check for more than 1.
    EXPECT_EQ(call(UINT32_MAX), -1);
    const std::string refused = line(GetParam().function, GetParam().invalid);
    EXPECT_THAT(phone.log(), ElementsAre(refused, refused));
    // No open at all shows that the range check comes before the attribute is touched, not merely
    // before the write.
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_THAT(all_writes(), IsEmpty());
}

TEST_P(BmSlaveFlag, FailedWriteIsLogged)
{
    give_slave();
    boot();
    // The last argument limits the failure to one write. The open still succeeds, so the message
    // comes from the write itself.
    phone.fail(GetParam().path, Op::Write, EACCES, 1);
    EXPECT_EQ(call(1), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam().function, GetParam().failure)));
    EXPECT_THAT(all_writes(), IsEmpty());
}

// The function name becomes the test's name suffix, so it has to be unique within the table.
INSTANTIATE_TEST_SUITE_P(BmSlave, BmSlaveFlag, ::testing::ValuesIn(kFlags),
                         [](const auto &param_info) { return std::string(param_info.param.function); });

// ---- The bus request ----

struct BusCase {
    const char *function;
    const char *written;
    const char *failure;
};

// Both functions write the same attribute and differ in the digit, which also appears in the
// failure message.
const BusCase kBus[] = {
    {"BMslave_RequestBus", "1", "Failed to update bus_request to 1, errno=13\n"},
    {"BMslave_ReleaseBus", "0", "Failed to update bus_request to 0, errno=13\n"},
};

class BmSlaveBus : public BmSlaveTest, public ::testing::WithParamInterface<BusCase> {
protected:
    int call() { return lib->fn<int()>(GetParam().function)(); }
};

TEST_P(BmSlaveBus, WritesItsConstant)
{
    give_slave();
    boot();
    EXPECT_EQ(call(), 0);
    EXPECT_THAT(all_writes(), ElementsAre(std::string(kBusRequest) + "=" + GetParam().written));
    // Armed after the successful call, so one test covers both outcomes. The single expected log
    // line also proves that the first call logged nothing.
    phone.fail(kBusRequest, Op::Write, EACCES, 1);
    EXPECT_EQ(call(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam().function, GetParam().failure)));
}

INSTANTIATE_TEST_SUITE_P(BmSlave, BmSlaveBus, ::testing::ValuesIn(kBus),
                         [](const auto &param_info) { return std::string(param_info.param.function); });

// ---- Getters ----

struct GetterCase {
    const char *function;
    const char *path;
    const char *null;     // the null pointer message
    const char *failure;  // a read failing with EIO
};

// A row needs its own null message because the parameter is called mode in one getter and state in
// the others. Errno 5 is EIO, the error injected for the failing read.
const GetterCase kGetters[] = {
    {"BMslave_GetDriverMode", kTest, "mode is NULL pointer\n", "Failed to read test, rc=-1, errno=5\n"},
    {"BMslave_GetDownstreamRequest", kDownstreamRequest, "state is NULL pointer\n",
     "Failed to read downstream_request, rc=-1, errno=5\n"},
    {"BMslave_GetUpstreamRequest", kUpstreamRequest, "state is NULL pointer\n",
     "Failed to read upstream_request, rc=-1, errno=5\n"},
    {"BMslave_GetUpstreamGrant", kUpstreamGrant, "state is NULL pointer\n",
     "Failed to read upstream_grant, rc=-1, errno=5\n"},
    {"BMslave_GetGrantEnable", kGrantEnable, "state is NULL pointer\n", "Failed to read grant_enable, rc=-1, errno=5\n"},
    {"BMslave_GetLsync", kLsync, "state is NULL pointer\n", "Failed to read lsync, rc=-1, errno=5\n"},
};

class BmSlaveGetter : public BmSlaveTest, public ::testing::WithParamInterface<GetterCase> {
protected:
    int call(uint32_t *value) { return lib->fn<int(uint32_t *)>(GetParam().function)(value); }
};

TEST_P(BmSlaveGetter, PassesTheNumberOnUnchanged)
{
    give_slave();
    boot();
    // The 3 shows that getters do not apply the 0 or 1 limit of the setters. The last text is
    // UINT32_MAX without a newline, so it covers the full unsigned range and a missing line end.
    for (auto [text, want] : {std::pair{"0\n", 0u}, {"1\n", 1u}, {"3\n", 3u}, {"4294967295", UINT32_MAX}}) {
        phone.file(GetParam().path, text);
        // Reset in each round, otherwise a getter that stored nothing could pass on the value of
        // the round before.
        uint32_t value = kUntouched;
        EXPECT_EQ(call(&value), 0) << text;
        EXPECT_EQ(value, want) << text;
    }
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_THAT(all_writes(), IsEmpty());
}

TEST_P(BmSlaveGetter, FailuresAreLoggedAndLeaveTheValue)
{
    give_slave();
    boot();
    uint32_t value = kUntouched;
    EXPECT_EQ(call(nullptr), -1);
    // Checked before the failing reads are set up, so it speaks for the null call alone: the
    // pointer is tested before the file is opened.
    EXPECT_THAT(phone.opens(), IsEmpty());
    phone.fail(GetParam().path, Op::Read, EIO, 1);
    EXPECT_EQ(call(&value), -1);
    // The read now works but the text holds no number. The library reports this as rc=0, in
    // contrast to rc=-1 for the failed read.
    phone.file(GetParam().path, "on\n");
    EXPECT_EQ(call(&value), -1);
    const std::string failure = GetParam().failure;
    // The third line is derived from the second: "Failed to read test, rc=-1, errno=5" is cut
    // before "rc=" and continued with "rc=0, ". Only the start is compared, since no call failed
    // and the errno printed after it is not fixed.
    EXPECT_THAT(phone.log(),
                ElementsAre(line(GetParam().function, GetParam().null), line(GetParam().function, failure),
                            StartsWith(line(GetParam().function, failure.substr(0, failure.find("rc=")) + "rc=0, "))));
    // One check covers both failed reads, as neither may store a partial or default value.
    EXPECT_EQ(value, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(BmSlave, BmSlaveGetter, ::testing::ValuesIn(kGetters),
                         [](const auto &param_info) { return std::string(param_info.param.function); });

// ---- Events ----

struct EventCase {
    char byte;
    int result;
    uint32_t event;       // kUntouched for none
    const char *message;  // nullptr for none
};

// 'A' is 65 and 'G' is 71, and the number is handed on as it is. Lower case is not accepted. A
// zero byte counts as data and not as end of input, and 0xff must be logged as 255, where a
// sign-extended char would give -1.
const EventCase kEvents[] = {
    {'A', 0, 65, nullptr},
    {'G', 0, 71, nullptr},
    {'a', -1, kUntouched, "Unknown event read (97)\n"},
    {'g', -1, kUntouched, "Unknown event read (103)\n"},
    {'\0', -1, kUntouched, "Unknown event read (0)\n"},
    {'\xff', -1, kUntouched, "Unknown event read (255)\n"},
};

class BmSlaveEvent : public BmSlaveTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(BmSlaveEvent, ByteIsConsumedAndHandedOnWhenKnown)
{
    give_slave();
    boot();
    deliver(GetParam().byte);
    // A second, known byte is queued before the first wait. It shows that one call takes exactly
    // one byte and that an unknown byte is consumed instead of blocking the queue.
    deliver('G');
    uint32_t event = kUntouched;
    EXPECT_EQ(wait(&event), GetParam().result);
    EXPECT_EQ(event, GetParam().event);
    if (GetParam().message)
        EXPECT_THAT(phone.log(), ElementsAre(line("BMslave_WaitForEvent", GetParam().message)));
    else
        EXPECT_THAT(phone.log(), IsEmpty());
    // The next wait reads the byte after it, on the handle of the load.
    EXPECT_EQ(wait(&event), 0);
    EXPECT_EQ(event, 71u);
    EXPECT_THAT(phone.opens(), IsEmpty());
}

// No name generator is given, so the cases are named by their index in kEvents, from 0 to 5.
// Inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(BmSlave, BmSlaveEvent, ::testing::ValuesIn(kEvents));

TEST_F(BmSlaveTest, FailedEventReadsAreLoggedAndTheDeviceStaysOpen)
{
    give_slave();
    boot();
    uint32_t event = kUntouched;
    phone.fail(kDevice, Op::Read, EIO, 1);
    EXPECT_EQ(wait(&event), -1);
    // An empty result stands for end of file, which read() reports as 0 without setting errno.
    // That is why the second expected line is compared just up to "errno=".
    phone.read_returns(kDevice, "");
    EXPECT_EQ(wait(&event), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(line("BMslave_WaitForEvent", "Failed to read /dev/bm_slave, rc=-1, errno=5\n"),
                            StartsWith(line("BMslave_WaitForEvent", "Failed to read /dev/bm_slave, rc=0, errno="))));
    EXPECT_EQ(event, kUntouched);
    // A byte arriving after both failures must still be read, which would not work if the library
    // had closed its handle on an error.
    deliver('A');
    EXPECT_EQ(wait(&event), 0);
    EXPECT_EQ(event, 65u);
}

TEST_F(BmSlaveTest, NullEventIsRefusedBeforeTheDeviceIsLookedAt)
{
    // Not a slave: the device was never opened, and a null pointer still
    // gets its own message.
    phone.stream(kDevice);
    boot();
    uint32_t event = kUntouched;
    EXPECT_EQ(wait(nullptr), -1);
    // With a usable pointer the closed device is reported, and the opens() check below shows that
    // the wait makes no attempt to open it late.
    EXPECT_EQ(wait(&event), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("BMslave_WaitForEvent", "error: passing a null pointer for event\n"),
                                         line("BMslave_WaitForEvent", "/dev/bm_slave not open\n")));
    EXPECT_EQ(event, kUntouched);
    EXPECT_THAT(phone.opens(), IsEmpty());
}

TEST_F(BmSlaveTest, NullEventReadsNothingOnASlave)
{
    give_slave();
    boot();
    deliver('A');
    // The refused call must leave the queued 'A' in the stream; the following wait has to return
    // it as 65.
    EXPECT_EQ(wait(nullptr), -1);
    uint32_t event = kUntouched;
    EXPECT_EQ(wait(&event), 0);
    EXPECT_EQ(event, 65u);
}

TEST_F(BmSlaveTest, ShippedSlaveDeliversEventsFromItsDriver)
{
    // The profile takes the place of give_slave(), so it must supply the attributes and the event
    // device itself, and before boot().
    phone.load_profile(std::string(TOVAN_PROFILES) + "/bm-slave/phone.conf");
    boot();
    uint32_t value = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, BMslave_GetUpstreamGrant)(&value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(TOVAN_FN(*lib, BMslave_RequestBus)(), 0);
    // The whole content is compared, so the old text must be gone and no newline added.
    EXPECT_EQ(phone.contents(kBusRequest), "1");
    // The library holds the named pipe open since its load.
    send_bytes(phone, kDevice, "GA");
    // Bytes sent together come out one per call in the order sent: 'G' as 71, then 'A' as 65.
    EXPECT_EQ(wait(&value), 0);
    EXPECT_EQ(value, 71u);
    EXPECT_EQ(wait(&value), 0);
    EXPECT_EQ(value, 65u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

}  // namespace
