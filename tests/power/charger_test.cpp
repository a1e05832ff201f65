// The handset charger: its switch and state attributes, and the event wait
// with its byte mapping, its lazy open and its reopen after a failed read.
#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include "phone_test.h"
#include "tovan/capability.h"
#include "tovan/charger.h"
#include "tovansim/bytestream.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Calls the charger functions of a loaded library against a simulated phone and checks results,
// output variables, log lines and the recorded opens and writes. The usual order is to put the
// attributes and the event device on the phone, load the library, then inject faults or queue
// bytes and make the call. The event device carries state from one wait to the next: the first
// wait opens it, later waits read from the same descriptor, and a failed or ended read closes it
// so that the next wait opens it afresh.
constexpr char kEnable[] = "/sys/class/handset/chscharger/enable";
constexpr char kState[] = "/sys/class/handset/chscharger/state";
constexpr char kDevice[] = "/dev/chscharger_fault";
// No test expects the library to store 77, so finding it again shows that the output was left
// alone.
constexpr uint32_t kUntouched = 77;

std::string line(std::string_view function, std::string_view message)
{
    return lib_line(function, "drvChsCharger.cpp", message);
}

// The expected open has no O_NONBLOCK, since the wait relies on a blocking read, and has O_CLOEXEC
// so that programs started by the process do not inherit the descriptor.
const OpenRecord kDeviceOpen{kDevice, O_RDONLY | O_CLOEXEC};

class ChargerTest : public PhoneTest {
protected:
    // Call it before any fault or byte is set up for these paths. It may also come after boot(),
    // which is how the missing-device test makes the driver appear late.
    void give_charger()
    {
        phone.file(kEnable, "0\n");
        phone.file(kState, "0\n");
        give_byte_stream(phone, kDevice);
    }

    // Goes through lib, so the library must be loaded first.
    int wait(uint32_t *event) { return TOVAN_FN(*lib, Chs_Charger_WaitForEvent)(event); }

    // Lists attempts in order, including opens that failed, so a retry shows up as a further
    // record.
    std::vector<OpenRecord> device_opens() const
    {
        std::vector<OpenRecord> out;
        for (auto &open : phone.opens())
            if (open.path == kDevice) out.push_back(open);
        return out;
    }
    // Counts the descriptors open at this moment, unlike device_opens(), which keeps the history.
    int device_fds() const
    {
        int n = 0;
        for (auto &path : phone.open_fds()) n += path == kDevice;
        return n;
    }

    // The library keeps the device open for the life of the process, and a
    // failed read is the one thing that closes it: end each test with one,
    // so that the fixture still sees every other descriptor left open.
    void TearDown() override
    {
        // Without an open device there is nothing to close, and a wait made here would open one.
        if (lib && device_fds() > 0) {
            // The injected failure makes the read return at once, so this wait cannot hang on an
            // empty queue.
            phone.fail(kDevice, Op::Read, EIO, 1);
            uint32_t event;
            wait(&event);
        }
        // The base class goes last, after the descriptor has been closed.
        PhoneTest::TearDown();
    }
};

// ---- Switch ----

struct SwitchCase {
    // Serves three purposes: the lookup in the library, the function name in the expected log line
    // and the name of the test instance.
    const char *function;
    const char *written;
    const char *failure;  // message up to the errno
};

const SwitchCase kSwitches[] = {
    {"Chs_Charger_Enable", "1", "Failed to enable, errno="},
    {"Chs_Charger_Disable", "0", "Failed to disable, errno="},
};

class ChargerSwitch : public ChargerTest, public ::testing::WithParamInterface<SwitchCase> {
protected:
    int call() { return lib->fn<int()>(GetParam().function)(); }
};

TEST_P(ChargerSwitch, WritesItsValueOnce)
{
    give_charger();
    // The attribute starts at the opposite value, so the contents checked below can only come from
    // the call: for "1" it starts as "0\n".
    phone.file(kEnable, GetParam().written[0] == '1' ? "0\n" : "1\n");
    boot();
    EXPECT_EQ(call(), 0);
    // Exactly one write, and of the digit alone without a newline.
    EXPECT_THAT(phone.writes(kEnable), ElementsAre(GetParam().written));
    EXPECT_EQ(phone.contents(kEnable), GetParam().written);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_P(ChargerSwitch, FailedWriteIsLoggedWithItsErrno)
{
    give_charger();
    boot();
    // EACCES is 13, the number expected at the end of the message; the removed file below gives
    // ENOENT, which is 2.
    phone.fail(kEnable, Op::Write, EACCES, 1);
    EXPECT_EQ(call(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam().function, std::string(GetParam().failure) + "13\n")));
    phone.clear_log();
    phone.remove(kEnable);
    EXPECT_EQ(call(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam().function, std::string(GetParam().failure) + "2\n")));
    // Neither attempt counts as a write: the first was failed by injection, the second found no
    // file.
    EXPECT_THAT(phone.writes(kEnable), IsEmpty());
}

TEST_P(ChargerSwitch, WriteOfNoCharacterIsAFailure)
{
    give_charger();
    boot();
    // The driver accepts 0 characters without raising an error. The call must treat that as a
    // failure, but the errno it logs is not determined here, so only the start of the message is
    // compared.
    phone.short_write(kEnable, 0);
    EXPECT_EQ(call(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(StartsWith(line(GetParam().function, GetParam().failure))));
    // The write reached the driver, which took nothing.
    EXPECT_THAT(phone.writes(kEnable), ElementsAre(""));
}

INSTANTIATE_TEST_SUITE_P(Charger, ChargerSwitch, ::testing::ValuesIn(kSwitches),
                         [](const auto &param_info) { return std::string(param_info.param.function); });

// ---- State ----

struct StateCase {
    const char *text;
    uint32_t state;
};

// The value is neither range-checked nor mapped: 3 and the largest 32-bit number come back as they
// are. The newline is optional, and of "7 9" only the first number is taken.
const StateCase kStates[] = {{"0\n", 0}, {"1\n", 1}, {"3", 3}, {"4294967295\n", UINT32_MAX}, {"7 9\n", 7}};

class ChargerState : public ChargerTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ChargerState, IsPassedOnUnchanged)
{
    give_charger();
    phone.file(kState, GetParam().text);
    boot();
    uint32_t state = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Chs_Charger_Get_State)(&state), 0);
    EXPECT_EQ(state, GetParam().state);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Charger, ChargerState, ::testing::ValuesIn(kStates));

TEST_F(ChargerTest, StateThatCannotBeReadLeavesTheValue)
{
    give_charger();
    boot();
    auto get = TOVAN_FN(*lib, Chs_Charger_Get_State);
    uint32_t state = kUntouched;
    // The rc in the message tells the failures apart: 0 when text was read but held no number, -1
    // when the file was empty or a system call failed.
    const std::string failed = std::string("Failed to read ") + kState + ", rc=";
    // Nothing fails at system level for this text or for the empty file below, so the errno part
    // is left open in both checks.
    phone.file(kState, "idle\n");
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(StartsWith(line("Chs_Charger_Get_State", failed + "0, errno="))));
    phone.clear_log();
    phone.file(kState, "");
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(StartsWith(line("Chs_Charger_Get_State", failed + "-1, errno="))));
    phone.clear_log();
    // From here a system call does fail, so the errno is fixed: 5 for EIO and 2 for the removed
    // file.
    phone.fail(kState, Op::Read, EIO, 1);
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Chs_Charger_Get_State", failed + "-1, errno=5\n")));
    phone.clear_log();
    phone.remove(kState);
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Chs_Charger_Get_State", failed + "-1, errno=2\n")));
    // One check covers all four failures, because state is never reset between them.
    EXPECT_EQ(state, kUntouched);
}

TEST_F(ChargerTest, StateWithoutAPointerReadsNothing)
{
    give_charger();
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Chs_Charger_Get_State)(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Chs_Charger_Get_State", "state is NULL\n")));
    // The pointer is checked before the attribute is opened, so a null call leaves no trace but
    // its log line.
    EXPECT_THAT(phone.opens(), IsEmpty());
}

// ---- Events ----

struct EventCase {
    // A string and not a char pointer, so that the zero byte keeps its length of 1.
    std::string byte;
    int result;
    uint32_t event;       // kUntouched for no event
    const char *message;  // nullptr for none
};

// The mapping is inverted: byte 0 gives event 1 and byte 1 gives event 0. Any other byte here is
// refused and logged as an unsigned decimal, so the character "0" appears as 48 and 0xff as 255,
// not -1.
const EventCase kEvents[] = {
    {std::string(1, '\0'), 0, 1, nullptr},
    {"\x01", 0, 0, nullptr},
    {"\x02", -1, kUntouched, "Unknown event read (2)\n"},
    {"0", -1, kUntouched, "Unknown event read (48)\n"},
    {"\xff", -1, kUntouched, "Unknown event read (255)\n"},
};

class ChargerEvent : public ChargerTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ChargerEvent, ByteIsMappedAndTheDeviceStaysOpen)
{
    give_charger();
    boot();
    // The byte after it shows that the wait read exactly one.
    send_bytes(phone, kDevice, GetParam().byte + '\x01');
    uint32_t event = kUntouched;
    // An unknown byte fails the call but is not a read failure: it is consumed, the event stays
    // untouched and the device stays open.
    EXPECT_EQ(wait(&event), GetParam().result);
    EXPECT_EQ(event, GetParam().event);
    if (GetParam().message)
        EXPECT_THAT(phone.log(), ElementsAre(line("Chs_Charger_WaitForEvent", GetParam().message)));
    else
        EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(unread_bytes(phone, kDevice), 1u);
    EXPECT_EQ(device_fds(), 1);
    // The next wait reads on from the same open.
    EXPECT_EQ(wait(&event), 0);
    // The spare byte is 1, which maps to event 0.
    EXPECT_EQ(event, 0u);
    EXPECT_THAT(device_opens(), ElementsAre(kDeviceOpen));
}

INSTANTIATE_TEST_SUITE_P(Charger, ChargerEvent, ::testing::ValuesIn(kEvents));

TEST_F(ChargerTest, DeviceIsOpenedByTheFirstWaitOnly)
{
    give_charger();
    load();
    // Loading the library alone must not touch the device.
    EXPECT_THAT(device_opens(), IsEmpty());
    EXPECT_EQ(device_fds(), 0);
    // Three bytes, 0, 1 and 0, become events 1, 0 and 1, all read through a single open.
    send_bytes(phone, kDevice, std::string("\0\1\0", 3));
    uint32_t event = kUntouched;
    for (uint32_t want : {1u, 0u, 1u}) {
        EXPECT_EQ(wait(&event), 0);
        EXPECT_EQ(event, want);
    }
    EXPECT_THAT(device_opens(), ElementsAre(kDeviceOpen));
    EXPECT_EQ(device_fds(), 1);
}

TEST_F(ChargerTest, WaitBlocksUntilTheDriverDeliversAByte)
{
    give_charger();
    boot();
    uint32_t event = kUntouched;
    auto waiting = std::async(std::launch::async, [&] { return wait(&event); });
    // No byte is queued yet, so the call has to be still waiting after 200 ms.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    send_bytes(phone, kDevice, std::string(1, '\0'));
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);
    EXPECT_EQ(event, 1u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(ChargerTest, FailedReadClosesAndTheNextWaitReopens)
{
    give_charger();
    boot();
    uint32_t event = kUntouched;
    send_bytes(phone, kDevice, "\x01");
    // The fault strikes before the queued byte is taken, which leaves that byte for the second
    // wait.
    phone.fail(kDevice, Op::Read, EIO, 1);
    EXPECT_EQ(wait(&event), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Chs_Charger_WaitForEvent",
                                              "error reading /dev/chscharger_fault, error no. 5: "
                                              "Input/output error\n")));
    EXPECT_EQ(event, kUntouched);
    // Closed within the failing call itself, not at the start of the next one.
    EXPECT_EQ(device_fds(), 0);
    phone.clear_log();
    // The byte the driver delivered is still there for the new open.
    EXPECT_EQ(wait(&event), 0);
    EXPECT_EQ(event, 0u);
    EXPECT_THAT(device_opens(), ElementsAre(kDeviceOpen, kDeviceOpen));
    EXPECT_EQ(device_fds(), 1);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(ChargerTest, EndOfTheDeviceClosesLikeAFailedRead)
{
    give_charger();
    boot();
    uint32_t event = kUntouched;
    // An empty result stands for end of file, a read that returns 0. It has no errno to report, so
    // the message differs from that of a failed read, while the closing is the same.
    phone.read_returns(kDevice, "");
    EXPECT_EQ(wait(&event), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(line("Chs_Charger_WaitForEvent", "end of file reading /dev/chscharger_fault\n")));
    EXPECT_EQ(event, kUntouched);
    EXPECT_EQ(device_fds(), 0);
    send_bytes(phone, kDevice, std::string(1, '\0'));
    EXPECT_EQ(wait(&event), 0);
    EXPECT_EQ(event, 1u);
    EXPECT_THAT(device_opens(), ElementsAre(kDeviceOpen, kDeviceOpen));
}

TEST_F(ChargerTest, MissingDeviceIsTriedAgainOnEveryWait)
{
    // No give_charger() before this, so the device node does not exist and both opens fail with
    // ENOENT.
    boot();
    uint32_t event = kUntouched;
    const std::string failed = line("Chs_Charger_WaitForEvent",
                                    "failed to open /dev/chscharger_fault file, error no. 2: "
                                    "No such file or directory\n");
    EXPECT_EQ(wait(&event), -1);
    EXPECT_EQ(wait(&event), -1);
    EXPECT_THAT(phone.log(), ElementsAre(failed, failed));
    EXPECT_THAT(device_opens(), ElementsAre(kDeviceOpen, kDeviceOpen));
    // Once the driver is there, the next wait gets through.
    give_charger();
    send_bytes(phone, kDevice, "\x01");
    EXPECT_EQ(wait(&event), 0);
    EXPECT_EQ(event, 0u);
    // Two failed attempts and the one that got through.
    EXPECT_EQ(device_opens().size(), 3u);
}

TEST_F(ChargerTest, RefusedOpenIsLoggedWithItsErrno)
{
    give_charger();
    boot();
    // The device exists this time and only the open is refused, so the errno is 13 and not the 2
    // of a missing device.
    phone.fail(kDevice, Op::Open, EACCES, 1);
    uint32_t event = kUntouched;
    EXPECT_EQ(wait(&event), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Chs_Charger_WaitForEvent",
                                              "failed to open /dev/chscharger_fault file, error no. 13: "
                                              "Permission denied\n")));
    EXPECT_EQ(event, kUntouched);
    EXPECT_EQ(device_fds(), 0);
}

TEST_F(ChargerTest, WaitWithoutAPointerOpensNothing)
{
    give_charger();
    boot();
    // A byte is waiting, so a read made despite the null pointer would lower the unread count
    // checked at the end.
    send_bytes(phone, kDevice, std::string(1, '\0'));
    EXPECT_EQ(wait(nullptr), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(line("Chs_Charger_WaitForEvent", "error: passing a null pointer for event.\n")));
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_EQ(unread_bytes(phone, kDevice), 1u);
}

// ---- The shipped phone ----

TEST_F(ChargerTest, ColourDeskPhoneHasAWorkingCharger)
{
    // The profile supplies the attributes and the device here, in place of give_charger().
    phone.load_profile(std::string(TOVAN_PROFILES) + "/desk-colour/phone.conf");
    boot();
    uint32_t value = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Cap_ChsCharger)(&value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(TOVAN_FN(*lib, Chs_Charger_Get_State)(&value), 0);
    // The same variable held 1 from the capability call, so the 0 must have been stored by this
    // one.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(TOVAN_FN(*lib, Chs_Charger_Enable)(), 0);
    EXPECT_EQ(phone.contents(kEnable), "1");
    // The phone's device is a named pipe, which holds bytes only while the
    // library has it open.
    auto waiting = std::async(std::launch::async, [&] { return wait(&value); });
    while (device_fds() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    send_bytes(phone, kDevice, std::string(1, '\0'));
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);
    // The waiting thread writes this variable, so it is read only after get() has returned.
    EXPECT_EQ(value, 1u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

}  // namespace
