// The USB host port: its current limit, supply on and off, over-current
// polling, and the wait for the port's uevents and over-current reports.
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "phone_test.h"
#include "tovan/usb.h"
#include "tovansim/uevent.h"
#include "tovansim/usb.h"

using namespace tovansim;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr char kOverload[] = "/dev/usb_overload";
constexpr char kEnabled[] = "/sys/class/usb/power/enabled";
constexpr char kLimit[] = "/sys/class/usb/power/limit";
constexpr char kLimitGpio[] = "/proc/device-tree/usbpower/limit_gpio";
// Nanoseconds, the unit of slept_ns().
constexpr uint64_t kSecond = 1000000000;
const std::string kPort = kUsbPortDevpath;
const std::string kInterface = kPort + "/1-1:1.0";

std::string line(std::string_view function, std::string_view message)
{
    return lib_line(function, "drvUSB.cpp", message);
}

// One string of a message, NUL-terminated.
std::string s(std::string_view text) { return std::string(text) + '\0'; }

// The phone's files stand in for the port's sysfs attributes and its over-current device. Tests
// lay out files, call boot() and then reach the library's functions by name through lib. Between
// steps they empty the log and the records, so that each check sees just what the last call did.
class UsbTest : public PhoneTest {
protected:
    void SetUp() override
    {
        phone.report_device(kOverload);
        phone.file(kEnabled, "0");
        phone.file(kLimit, "1");
    }

    // Writes one byte to the far end of the device's stream. Bytes queue up there until the
    // library reads them, so two reports before a read are two pending reports.
    void report(uint8_t byte) { ASSERT_EQ(write(phone.stream_peer(kOverload), &byte, 1), 1); }

    // The lines logged since the last look.
    std::vector<std::string> take_log()
    {
        // The log is emptied after the copy, so consecutive calls return separate batches and a
        // test can match a batch in full.
        auto lines = phone.log();
        phone.clear_log();
        return lines;
    }

    // A null event is passed through on purpose: it is how a test makes the library close the
    // socket and the device.
    int wait(UsbEvent *event) { return TOVAN_FN(*lib, Usb_WaitForUsbEvent)(event); }

    // Boots and opens the wait's socket and device: the first call returns
    // at once on a queued over-current report.
    void boot_waiting()
    {
        boot();
        // The report has to be queued before the wait, which would otherwise block with nothing to
        // return.
        report(1);
        UsbEvent e{};
        ASSERT_EQ(wait(&e), 0);
        ASSERT_EQ(e.type, USB_EVENT_OVERCURRENT);
        ASSERT_TRUE(waiting());
        // The opens and lines of the set-up are dropped here, so tests can demand that no file was
        // opened or that nothing was logged since.
        phone.clear_log();
        phone.clear_records();
    }

    bool waiting() const
    {
        auto fds = phone.open_fds();
        auto has = [&](const std::string &p) { return std::find(fds.begin(), fds.end(), p) != fds.end(); };
        // The library must hold both descriptors or neither. The check sits in this helper, so
        // every test that asks whether a wait is open also checks the pair.
        EXPECT_EQ(has(kUeventSocket), has(kOverload)) << "the socket and the device go together";
        return has(kUeventSocket);
    }

    void send(const std::string &datagram) { ASSERT_EQ(send_uevent(datagram), 1); }

    void interface_class(const std::string &interface, const char *text)
    {
        // The devpath of a uevent is relative to /sys, so the attribute the library reads for an
        // interface is found by putting /sys in front.
        phone.file("/sys" + interface + "/bInterfaceClass", text);
    }

    void TearDown() override
    {
        // The wait's descriptors stay open by design; the closing step ends them.
        if (lib && waiting()) wait(nullptr);
        // The base teardown comes last, since the closing call above still goes through lib. A
        // test that did not boot has no lib and skips that call.
        PhoneTest::TearDown();
    }
};

// ---- Usb_Port1_SetMaxSrcPower ----

struct LimitCase {
    int gpios;  // -1: no property
    // The highest level is '2' for a count of exactly two. A missing property, an empty one, one
    // GPIO and three all stop at '1'.
    char highest;
};

class UsbLimitTest : public UsbTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(UsbLimitTest, AcceptsLevelsUpToTheHighestOfTheGpioCount)
{
    const LimitCase c = GetParam();
    // One GPIO specifier takes 16 bytes, and just the size matters, so the content is filler. A
    // count of 0 still creates the property, empty, which is a different case from having none.
    if (c.gpios >= 0) phone.file(kLimitGpio, std::string(16 * static_cast<size_t>(c.gpios), 'g'));
    boot();
    auto set = TOVAN_FN(*lib, Usb_Port1_SetMaxSrcPower);
    std::vector<std::string> written;
    // In ASCII '/' comes right before '0' and ':' right after '9', so the string tries levels
    // outside the digits on both sides as well as the three real ones.
    for (char level : std::string("/012:")) {
        if (level == '\0') continue;
        bool accepted = level >= '0' && level <= c.highest;
        EXPECT_EQ(set(level), accepted ? 0 : -1) << level;
        if (accepted) {
            written.push_back(std::string(1, level));
            EXPECT_THAT(take_log(), IsEmpty()) << level;
        } else {
            // A refused level is answered with two lines, and the first names the highest level
            // allowed for this GPIO count, so the text changes with the parameter.
            EXPECT_THAT(take_log(),
                        ElementsAre(line("Usb_Port1_SetMaxSrcPower",
                                         std::string("wrong settings for usb power limits ") + level +
                                             ", value should be between '0' and '" + c.highest + "'\n"),
                                    line("Usb_Port1_SetMaxSrcPower",
                                         "'0' for low power, '1' for high power.  And '2' for med power if "
                                         "supported\n")))
                << level;
        }
        phone.clear_log();
    }
    // Exactly the accepted levels reach the attribute, one character per write and in call order:
    // "0", "1" in most cases and "0", "1", "2" with two GPIOs. A refused level must leave no write
    // behind.
    EXPECT_THAT(phone.writes(kLimit), ElementsAreArray(written));
}

INSTANTIATE_TEST_SUITE_P(GpioCounts, UsbLimitTest,
                         ::testing::Values(LimitCase{-1, '1'}, LimitCase{0, '1'}, LimitCase{1, '1'},
                                           LimitCase{2, '2'}, LimitCase{3, '1'}),
                         [](const auto &param_info) {
                             // Test names may hold only letters, digits and underscores, so the -1
                             // of a missing property needs a word in place of its minus sign.
                             return param_info.param.gpios < 0 ? std::string("NoProperty")
                                                         : "Gpios" + std::to_string(param_info.param.gpios);
                         });

TEST_F(UsbTest, CountsGpiosBySizeRoundingDown)
{
    // 47 divided by 16 is 2 with 15 left over. Rounding up would give 3, which allows no more than
    // '1', so accepting '2' below proves the rounding down.
    phone.file(kLimitGpio, std::string(47, 'g'));  // 2 specifiers and most of a third
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_SetMaxSrcPower)('2'), 0);
    EXPECT_THAT(phone.writes(kLimit), ElementsAre("2"));
}

TEST_F(UsbTest, LimitWithAPropertyThatCannotBeExaminedAllowsUpToOne)
{
    // 32 bytes are two specifiers and would allow '2'. With the stat failing, the count cannot be
    // had and the limit falls back to '1', which is still written.
    phone.file(kLimitGpio, std::string(32, 'g'));
    phone.fail(kLimitGpio, Op::Stat, EACCES);
    boot();
    auto set = TOVAN_FN(*lib, Usb_Port1_SetMaxSrcPower);
    EXPECT_EQ(set('1'), 0);
    EXPECT_THAT(take_log(), ElementsAre(line("get_usb_num_limit_gpio", "Failed to stat DRVUSB_POWER_LIMIT_PATH\n")));
    EXPECT_EQ(set('2'), -1);
    EXPECT_THAT(phone.writes(kLimit), ElementsAre("1"));
}

TEST_F(UsbTest, ALimitWriteThatFailsIsReported)
{
    boot();
    // The open is what fails here, yet the expected line speaks of a write. Usb_Port1_On and
    // Usb_Port1_Off have separate lines for the two steps.
    phone.fail(kLimit, Op::Open, EIO);
    EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_SetMaxSrcPower)('0'), -1);
    EXPECT_THAT(take_log(), ElementsAre(line("Usb_Port1_SetMaxSrcPower",
                                              "failed to write usb device: /sys/class/usb/power/limit error no. "
                                              "5: Input/output error\n")));
}

// ---- Usb_Port1_On / Usb_Port1_Off ----

TEST_F(UsbTest, OnLoadsTheDriversThenEnablesThePort)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_On)(), 0);
    EXPECT_THAT(phone.commands(), ElementsAre("/usr/sbin/usb_drivers.sh load"));
    EXPECT_THAT(phone.writes(kEnabled), ElementsAre("1"));
    // Switching on opens the attribute with O_CLOEXEC, while switching off, below, expects
    // O_WRONLY alone. The two differ, and the flags are compared exactly.
    EXPECT_THAT(phone.opens(), Contains(OpenRecord{kEnabled, O_WRONLY | O_CLOEXEC}));
    EXPECT_THAT(take_log(), IsEmpty());
}

TEST_F(UsbTest, OnLeavesThePortAloneWhenTheDriversDoNotLoad)
{
    // Either status makes the call fail, but a positive exit status gets a line of its own while
    // -1 adds none.
    struct {
        int status;
        std::vector<std::string> log;
    } cases[] = {
        {3, {line("Usb_Port1_On", "'/usr/sbin/usb_drivers.sh load' failed with exit status 3\n")}},
        {-1, {}},
    };
    boot();
    for (auto &c : cases) {
        phone.command_status("/usr/sbin/usb_drivers.sh", c.status);
        EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_On)(), -1) << c.status;
        EXPECT_EQ(take_log(), c.log) << c.status;
    }
    // Checked once after both passes: without drivers the attribute is not even opened, so the
    // port cannot be powered before they are loaded.
    EXPECT_THAT(phone.writes(kEnabled), IsEmpty());
    EXPECT_THAT(phone.opens(), IsEmpty());
}

TEST_F(UsbTest, OnReportsThePortItCannotEnable)
{
    boot();
    // The final 1 limits the fault to one use. The first call fails at the open; the second gets
    // past the open and fails at the write, which has a different line.
    phone.fail(kEnabled, Op::Open, EACCES, 1);
    EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_On)(), -1);
    phone.fail(kEnabled, Op::Write, EIO, 1);
    EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_On)(), -1);
    EXPECT_THAT(take_log(),
                ElementsAre(line("Usb_Port1_On", "failed to open usb device: /sys/class/usb/power/enabled error no. "
                                                 "13: Permission denied\n"),
                            line("Usb_Port1_On", "failed to write usb device: /sys/class/usb/power/enabled error "
                                                 "no. 5: Input/output error\n")));
    // Each attempt loads the drivers again, and a port that cannot be enabled does not cause them
    // to be unloaded.
    EXPECT_THAT(phone.commands(), ElementsAre("/usr/sbin/usb_drivers.sh load", "/usr/sbin/usb_drivers.sh load"));
}

TEST_F(UsbTest, OffDisablesThePortThenUnloadsTheDrivers)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_Off)(), 0);
    EXPECT_THAT(phone.writes(kEnabled), ElementsAre("0"));
    // The match covers the whole list, so switching off opens this attribute once and nothing
    // else.
    EXPECT_THAT(phone.opens(), ElementsAre(OpenRecord{kEnabled, O_WRONLY}));
    EXPECT_THAT(phone.commands(), ElementsAre("/usr/sbin/usb_drivers.sh unload"));
    EXPECT_THAT(take_log(), IsEmpty());
}

TEST_F(UsbTest, OffUnloadsTheDriversEvenWhenThePortCannotBeDisabled)
{
    // The two steps fail independently. In the first two cases the script succeeds and the result
    // is still -1; in the third both fail and both lines appear, the attribute's first.
    struct {
        Op op;
        int error;
        int status;
        std::vector<std::string> log;
    } cases[] = {
        {Op::Open, ENOENT, 0,
         {line("Usb_Port1_Off",
               "failed to open usb device: /sys/class/usb/power/enabled error no. 2: No such file or directory\n")}},
        {Op::Write, EIO, 0,
         {line("Usb_Port1_Off",
               "failed to disable usb device: /sys/class/usb/power/enabled error no. 5: Input/output error\n")}},
        {Op::Write, EIO, 4,
         {line("Usb_Port1_Off",
               "failed to disable usb device: /sys/class/usb/power/enabled error no. 5: Input/output error\n"),
          line("Usb_Port1_Off", "'/usr/sbin/usb_drivers.sh unload' failed with exit status 4\n")}},
    };
    boot();
    for (auto &c : cases) {
        // The records are cleared in every pass, since the check on the commands below expects a
        // single unload.
        phone.clear_records();
        phone.fail(kEnabled, c.op, c.error, 1);
        phone.command_status("/usr/sbin/usb_drivers.sh", c.status);
        EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_Off)(), -1);
        EXPECT_EQ(take_log(), c.log);
        EXPECT_THAT(phone.commands(), ElementsAre("/usr/sbin/usb_drivers.sh unload"));
    }
}

TEST_F(UsbTest, OffFailsOnAFailedUnloadAloneToo)
{
    boot();
    // The two calls cover both kinds of script failure. Both return -1, but only the status 1 is
    // logged, hence one line for two calls.
    phone.command_status("/usr/sbin/usb_drivers.sh", -1);
    EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_Off)(), -1);
    phone.command_status("/usr/sbin/usb_drivers.sh", 1);
    EXPECT_EQ(TOVAN_FN(*lib, Usb_Port1_Off)(), -1);
    EXPECT_THAT(take_log(), ElementsAre(line("Usb_Port1_Off",
                                              "'/usr/sbin/usb_drivers.sh unload' failed with exit status 1\n")));
    // The port was switched off both times before the script failed, and it is not switched on
    // again.
    EXPECT_THAT(phone.writes(kEnabled), ElementsAre("0", "0"));
}

// The trace of each switch: the script and the attribute in their order,
// each failure's line where it happened, and nothing else.
TEST_F(UsbTest, TheScriptAndThePortAttributeComeInTheirOrder)
{
    // The load entry has no result yet because the cases append " = 0" or " = 2" to it. The unload
    // entry carries its " = 0", as the script succeeds in every case that reaches it.
    const std::string load = R"(exec_command("/usr/sbin/usb_drivers.sh load"))";
    const std::string unload = R"(exec_command("/usr/sbin/usb_drivers.sh unload") = 0)";
    const std::string open_on = R"(open("/sys/class/usb/power/enabled", O_WRONLY|O_CLOEXEC))";
    const std::string open_off = R"(open("/sys/class/usb/power/enabled", O_WRONLY))";
    const std::string closed = R"(close("/sys/class/usb/power/enabled") = 0)";
    // Log lines appear in the trace between the accesses, marked with "log ", so their place can
    // be checked: a failed write is reported before the close.
    auto log = [](const char *function, const std::string &message) { return "log " + line(function, message); };
    // A failed open has no close after it, while a failed write does, and the unload follows in
    // both. When the load fails, the trace ends at its line without an open.
    struct {
        const char *what;
        bool on;
        Op op;
        int error;   // of the attribute, once; 0: none
        int status;  // of the script
        int result;
        std::vector<std::string> trace;
    } cases[] = {
        {"on", true, Op::Open, 0, 0, 0,
         {load + " = 0", open_on, R"(write("/sys/class/usb/power/enabled", "1") = 1)", closed}},
        {"on, no drivers", true, Op::Open, 0, 2, -1,
         {load + " = 2", log("Usb_Port1_On", "'/usr/sbin/usb_drivers.sh load' failed with exit status 2\n")}},
        {"off", false, Op::Open, 0, 0, 0,
         {open_off, R"(write("/sys/class/usb/power/enabled", "0") = 1)", closed, unload}},
        {"off, not disabled", false, Op::Write, EIO, 0, -1,
         {open_off, R"(write("/sys/class/usb/power/enabled", "0") = -1 EIO)",
          log("Usb_Port1_Off",
              "failed to disable usb device: /sys/class/usb/power/enabled error no. 5: Input/output error\n"),
          closed, unload}},
        {"off, no attribute", false, Op::Open, ENOENT, 0, -1,
         {open_off + " = -1 ENOENT",
          log("Usb_Port1_Off",
              "failed to open usb device: /sys/class/usb/power/enabled error no. 2: No such file or directory\n"),
          unload}},
    };
    boot();
    // Tracing starts after the boot, so what the boot itself accesses is not part of any expected
    // trace.
    phone.trace_start();
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        phone.clear_records();
        // With an error of 0 no fault is set, and the op given in that case has no effect.
        if (c.error) phone.fail(kEnabled, c.op, c.error, 1);
        phone.command_status("/usr/sbin/usb_drivers.sh", c.status);
        EXPECT_EQ(c.on ? TOVAN_FN(*lib, Usb_Port1_On)() : TOVAN_FN(*lib, Usb_Port1_Off)(), c.result);
        EXPECT_THAT(phone.accesses(), ElementsAreArray(c.trace));
    }
}

// ---- Usb_HadPowerFault ----

TEST_F(UsbTest, HadPowerFaultTakesOnePendingReportOfAnyValue)
{
    boot();
    auto fault = TOVAN_FN(*lib, Usb_HadPowerFault);
    // 77 is neither of the answers 0 and 1, so the checks show whether the call stored something
    // at all.
    uint32_t flag = 77;
    EXPECT_EQ(fault(&flag), 0);
    EXPECT_EQ(flag, 0u);
    // Two reports are queued and each call takes one, so the next two calls answer 1 and the third
    // 0. The byte 0 counts like 7 here: its arrival is the fault, not its value.
    report(0);
    report(7);
    EXPECT_EQ(fault(&flag), 0);
    EXPECT_EQ(flag, 1u);
    flag = 77;
    EXPECT_EQ(fault(&flag), 0);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(fault(&flag), 0);
    EXPECT_EQ(flag, 0u);
    EXPECT_THAT(take_log(), IsEmpty());
    EXPECT_THAT(phone.opens(), Contains(OpenRecord{kOverload, O_RDONLY | O_NONBLOCK | O_CLOEXEC}));
    // Every call opens the device for itself and closes it again, unlike the wait, which keeps its
    // descriptor between calls.
    EXPECT_THAT(phone.open_fds(), Not(Contains(std::string(kOverload))));
}

TEST_F(UsbTest, HadPowerFaultFailuresLeaveTheFlagAndNoDescriptor)
{
    boot();
    auto fault = TOVAN_FN(*lib, Usb_HadPowerFault);
    uint32_t flag = 77;
    // The null pointer is refused before the device is opened, which the empty list of opens
    // confirms.
    EXPECT_EQ(fault(nullptr), -1);
    EXPECT_THAT(take_log(), ElementsAre(line("Usb_HadPowerFault", "fault is NULL\n")));
    EXPECT_THAT(phone.opens(), IsEmpty());

    phone.fail(kOverload, Op::Open, ENOENT, 1);
    EXPECT_EQ(fault(&flag), -1);
    // A failed open logs twice, first in the function that opens the device and then in its
    // caller.
    EXPECT_THAT(take_log(),
                ElementsAre(line("init_usb_over_current",
                                 "failed to open /dev/usb_overload file, error no. 2: No such file or directory\n"),
                            line("Usb_HadPowerFault", "Call to init_usb_over_current failed\n")));

    phone.fail(kOverload, Op::Read, EIO, 1);
    EXPECT_EQ(fault(&flag), -1);
    EXPECT_THAT(take_log(), ElementsAre(line("Usb_HadPowerFault", "Call to read() failed, errno=5 -- Input/output error\n")));

    // An empty read result means end of file, which is not the same as no report pending: it is an
    // error and leaves the flag alone.
    phone.read_returns(kOverload, "");
    EXPECT_EQ(fault(&flag), -1);
    EXPECT_THAT(take_log(), ElementsAre(line("Usb_HadPowerFault", "read() returned unexpected value 0\n")));
    // Still the starting value after four failures, so a caller cannot mistake a failed call for
    // an answer.
    EXPECT_EQ(flag, 77u);
    EXPECT_THAT(phone.open_fds(), Not(Contains(std::string(kOverload))));
}

// ---- Usb_WaitForUsbEvent: opening ----

TEST_F(UsbTest, TheFirstWaitBindsAUeventSocketAndOpensTheDevice)
{
    boot();
    report(1);
    // 7 is none of the types expected in these tests, so a type that was not stored shows up as 7.
    UsbEvent e{7, nullptr};
    ASSERT_EQ(wait(&e), 0);
    EXPECT_EQ(e.type, USB_EVENT_OVERCURRENT);
    EXPECT_EQ(e.devpath, nullptr);
    // The socket is bound with the process id as its address and to group 1, on which the kernel
    // multicasts its uevents.
    EXPECT_THAT(netlink_binds(),
                ElementsAre(NetlinkBind{AF_NETLINK, static_cast<uint32_t>(getpid()), 1, sizeof(sockaddr_nl)}));
    EXPECT_THAT(phone.opens(), ElementsAre(OpenRecord{kOverload, O_RDONLY | O_NONBLOCK | O_CLOEXEC}));
    EXPECT_TRUE(waiting());
    // Later calls keep both.
    report(1);
    ASSERT_EQ(wait(&e), 0);
    // Still one bind after two waits: the second call reused the socket and did not open another.
    EXPECT_THAT(netlink_binds(), ::testing::SizeIs(1));
    EXPECT_THAT(take_log(), IsEmpty());
}

TEST_F(UsbTest, AWaitThatCannotOpenClosesWhatItOpened)
{
    // This line closes every failed set-up, after the more exact one from the step that failed.
    const std::string init = line("Usb_WaitForUsbEvent", "failed to initialize either netlink socket or usb over current.\n");
    const std::string socket_flags = line(
        "init_socket4netlink", "failed to change netlink file descriptor to non-blocking, error No. 5: Input/output error\n");
    const std::string device_flags = line(
        "init_usb_over_current", "failed to change usb overload file descriptor to non-blocking, error No. 5: Input/output error\n");
    // The cases follow the order of the set-up: open, bind and flags of the socket, then open and
    // flags of the device. A failure at the socket must leave the device untried; one at the
    // device must close the socket already open.
    struct {
        std::string fault;
        std::string message;
        bool device_tried;  // the set-up went on to open the device
    } cases[] = {
        {"open netlink:uevent EMFILE once",
         line("init_socket4netlink", "failed to open the netlink socket: error no. 24: Too many open files\n"), false},
        {"write netlink:uevent EADDRINUSE once",
         line("init_socket4netlink", "failed to bind netlink socket, error no. 98: Address already in use\n"), false},
        // The socket's flags are read, then set; the device's likewise.
        {"fcntl netlink:uevent F_GETFL EIO once", socket_flags, false},
        {"fcntl netlink:uevent F_SETFL EIO once", socket_flags, false},
        {"open /dev/usb_overload ENODEV once",
         line("init_usb_over_current", "failed to open /dev/usb_overload file, error no. 19: No such device\n"), true},
        {"fcntl /dev/usb_overload F_GETFL EIO once", device_flags, true},
        {"fcntl /dev/usb_overload F_SETFL EIO once", device_flags, true},
    };
    boot();
    for (auto &c : cases) {
        // An empty answer means the fault was accepted; a misspelt one would otherwise leave the
        // case testing nothing.
        ASSERT_EQ(phone.fault(c.fault), "") << c.fault;
        UsbEvent e{7, nullptr};
        EXPECT_EQ(wait(&e), -1) << c.fault;
        EXPECT_THAT(take_log(), ElementsAre(c.message, init)) << c.fault;
        EXPECT_FALSE(waiting()) << c.fault;
        EXPECT_EQ(e.type, 7) << c.fault;
        // The set-up opens the device at most once, and the records are cleared at the end of each
        // pass, so the count belongs to this attempt alone.
        EXPECT_EQ(phone.opens().size(), c.device_tried ? 1u : 0u) << c.fault;
        phone.clear_records();
    }
    // Each attempt starts afresh.
    report(1);
    UsbEvent e{};
    EXPECT_EQ(wait(&e), 0);
    EXPECT_EQ(e.type, USB_EVENT_OVERCURRENT);
}

TEST_F(UsbTest, ANullEventClosesBoth)
{
    boot_waiting();
    // The call fails and reports the null pointer, but it closes the descriptors as well. TearDown
    // relies on that.
    EXPECT_EQ(wait(nullptr), -1);
    EXPECT_THAT(take_log(), ElementsAre(line("Usb_WaitForUsbEvent", "error: passing a null pointer for event.\n")));
    EXPECT_FALSE(waiting());
}

// ---- Usb_WaitForUsbEvent: the port's events ----

struct EventCase {
    const char *name;
    std::string datagram;
    int type;
    std::string devpath;
    // Also tells the test what to expect of the lookup: no lines means that no file may have been
    // opened.
    std::vector<std::string> log;
    // Nanoseconds the wait is to sleep: a full second for an add of the device itself, 0 for
    // interfaces and what lies below them.
    uint64_t slept;
    const char *interface_class = nullptr;  // of kInterface; nullptr: none laid out
};

// GoogleTest finds this through the type's namespace and prints the name for a failing case
// instead of the bytes of the struct.
void PrintTo(const EventCase &c, std::ostream *os) { *os << c.name; }

// The line logged when an added path is cut back to its interface for the class lookup. Its
// presence or absence shows whether a lookup began.
std::string composed(const std::string &path)
{
    return line("get_usb_devpath", "composed path is " + path + "\n");
}

std::vector<EventCase> event_cases()
{
    // The path comes to 236 characters. With "/sys" before it and "/bInterfaceClass" after it that
    // is 4 + 236 + 16 = 256, and the closing NUL makes the 257 of the expected message.
    const std::string long_interface = kPort + "/1-1:" + std::string(236 - kPort.size() - 5, 'i');
    // Type 0 is an add, 1 a remove and 3 anything else; an interface looked up counts as an add
    // only if its class reads 08. The strings of a message are searched for text, so "NOTE=add"
    // turns a bind into an add and port 1-10 matches as 1-1. A string is examined only if
    // something follows it, which is why the same note in last place changes nothing.
    return {
        {"DeviceAddPausesWithoutLookup", uevent("add", kPort, "usb", {"DEVTYPE=usb_device"}), 0, kPort, {}, kSecond},
        {"MassStorageInterface", uevent("add", kInterface, "usb"), 0, kInterface, {composed(kInterface)}, 0, "08\n"},
        {"HidInterface", uevent("add", kInterface, "usb"), 3, kInterface, {composed(kInterface)}, 0, "03\n"},
        {"BelowAnInterfaceLooksUpTheInterface", uevent("add", kInterface + "/host0", "scsi"), 0,
         kInterface + "/host0", {composed(kInterface)}, 0, "08"},
        {"BlockDeviceWithoutLookup",
         uevent("add", kInterface + "/host0/target0:0:0/0:0:0:0/block/sda", "block"), 0,
         kInterface + "/host0/target0:0:0/0:0:0:0/block/sda", {}, 0},
        {"Remove", uevent("remove", kInterface, "usb"), 1, kInterface, {}, 0},
        {"Change", uevent("change", kPort, "usb"), 3, kPort, {}, 0},
        {"BindWithALaterAddString",
         s("bind@" + kPort) + s("ACTION=bind") + s("NOTE=add") + s("SEQNUM=4"), 0, kPort, {}, kSecond},
        {"ALastStringIsNeverExamined", s("bind@" + kPort) + s("ACTION=bind") + s("NOTE=add"), 3, kPort, {}, 0},
        {"Port10CountsAsThePort", uevent("add", "/devices/platform/soc/300000.usb/usb1/1-10", "usb"), 0,
         "/devices/platform/soc/300000.usb/usb1/1-10", {}, kSecond},
        {"HubPortWithoutClassAttribute", uevent("add", kPort + "/1-1.3/1-1.3:1.0", "usb"), 3,
         kPort + "/1-1.3/1-1.3:1.0",
         {composed(kPort + "/1-1.3/1-1.3:1.0"),
          line("get_usb_device_number", "failed to open the device of /sys" + kPort +
                                            "/1-1.3/1-1.3:1.0/bInterfaceClass: error no. 2: No such file or "
                                            "directory\n")},
         0},
        {"ClassNotANumberIsNotMassStorage", uevent("add", kInterface, "usb"), 3, kInterface, {composed(kInterface)},
         0, "x8"},
        {"EmptyClassIsNotMassStorage", uevent("add", kInterface, "usb"), 3, kInterface, {composed(kInterface)}, 0,
         ""},
        {"InterfacePathTooLongForTheAttribute", uevent("add", long_interface, "usb"), 3, long_interface,
         {composed(long_interface),
          line("is_usb_bulk_device", "usb devpath of 257 is longer than the max length of the buffer size\n")},
         0},
        {"DevpathOf255Fits", uevent("remove", kPort + "/" + std::string(255 - kPort.size() - 1, 'd'), "usb"), 1,
         kPort + "/" + std::string(255 - kPort.size() - 1, 'd'), {}, 0},
        // Malformed datagrams: each string ends inside what was received.
        {"LastStringWithoutNul", s("remove@" + kPort) + "ACTION=remove", 1, kPort, {}, 0},
        {"AnEmptyStringEndsTheWalk", s("change@" + kPort) + s("") + s("ACTION=add") + s("X=1"), 3, kPort, {}, 0},
        {"AnEmptyHeaderIsPassedOver", s("") + s("ACTION=remove@" + kPort) + s("X=1"), 1, kPort, {}, 0},
        {"AFullBufferEndsAtItsEnd", s("remove@" + kPort) + std::string(3000, 'x'), 1, kPort, {}, 0},
        {"ARelevantMarkHoldsForLaterStrings",
         s("change@/devices/virtual/x") + s("DEVPATH=usb1/1-1") + s("ACTION=add@/devices/y") + s("Z=1"), 0,
         "/devices/y", {}, 0},
    };
}

class UsbEventTest : public UsbTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(UsbEventTest, StoresTheEventOfThePort)
{
    const EventCase &c = GetParam();
    // The attribute is laid out before the boot, and only for the cases that name a class; the
    // others run without the file.
    if (c.interface_class) interface_class(kInterface, c.interface_class);
    boot_waiting();
    // The count of time slept keeps growing, so the case is judged by the difference around its
    // own wait.
    uint64_t before = slept_ns();
    send(c.datagram);
    UsbEvent e{7, nullptr};
    ASSERT_EQ(wait(&e), 0);
    EXPECT_EQ(e.type, c.type);
    // This has to stop the test when it fails, since the next line builds a string from the
    // pointer.
    ASSERT_NE(e.devpath, nullptr);
    EXPECT_EQ(std::string(e.devpath), c.devpath);
    EXPECT_EQ(take_log(), c.log);
    EXPECT_EQ(slept_ns() - before, c.slept);
    std::vector<OpenRecord> lookups;
    for (auto &o : phone.opens()) lookups.push_back(o);
    // A case that logs but lays out no class, such as a path too long, is left to its log lines:
    // neither branch looks at its opens.
    if (c.log.empty()) {
        EXPECT_THAT(lookups, IsEmpty()) << "no class lookup";
    } else if (c.interface_class) {
        EXPECT_THAT(lookups, ElementsAre(OpenRecord{"/sys" + kInterface + "/bInterfaceClass", O_RDONLY | O_CLOEXEC}));
    }
    // A wait that returns an event leaves the socket and the device open for the next call.
    EXPECT_TRUE(waiting());
}

INSTANTIATE_TEST_SUITE_P(Events, UsbEventTest, ::testing::ValuesIn(event_cases()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(UsbTest, OtherPortsAndUnexaminedMessagesAreWaitedPast)
{
    // The neighbouring port gets a real mass-storage class, so its add is passed over for its path
    // and not for want of a class.
    interface_class("/devices/platform/soc/300000.usb/usb1/1-2/1-2:1.0", "08");
    boot_waiting();
    // None of these may end the wait. The first two belong to other ports; the rest name the port
    // in a string that is not examined, or hold no usable string.
    const std::string passed[] = {
        uevent("add", "/devices/platform/soc/400000.usb/usb2/2-1", "usb"),
        uevent("add", "/devices/platform/soc/300000.usb/usb1/1-2/1-2:1.0", "usb"),
        "remove@" + kPort,                // one string, no NUL: never examined
        s("remove@" + kPort),             // one string
        std::string(2048, 'u'),           // fills the buffer, no NUL at all
        s("") + s("") + s("remove@" + kPort),
        std::string(1, '\0'),
    };
    for (auto &d : passed) send(d);
    // The one message that counts, sent last. Were an earlier one taken, the devpath below would
    // not be the interface's.
    send(uevent("remove", kInterface, "usb"));
    UsbEvent e{7, nullptr};
    ASSERT_EQ(wait(&e), 0);
    EXPECT_EQ(e.type, USB_EVENT_REMOVE);
    EXPECT_EQ(std::string(e.devpath), kInterface);
    EXPECT_THAT(take_log(), IsEmpty());
    EXPECT_THAT(phone.opens(), IsEmpty());
    // The adds of the other ports cause no pause either; the one-second sleep is kept for the
    // port's own device.
    EXPECT_EQ(slept_ns(), 0u);
}

// The receive takes 2048 bytes of a longer datagram and drops the rest: a
// string whose end lands on byte 2047 is examined (the byte after it is in
// the buffer), and what lies beyond byte 2048 is no message of its own.
TEST_F(UsbTest, ADatagramLongerThanTheBufferIsReadToItsLastByteAndNoFurther)
{
    boot_waiting();
    const std::string header = s("change@/devices/virtual/misc/x");
    const std::string action = s("remove@" + kPort);
    // The pad is sized so that header, pad and action, each with its NUL, fill 2047 bytes. The "z"
    // added next is byte 2048, the one that must follow the action for it to be examined.
    const std::string pad = s(std::string(2047 - header.size() - action.size() - 1, 'p'));
    std::string datagram = header + pad + action + "z";
    ASSERT_EQ(datagram.size(), 2048u);
    datagram += s("remove@" + kInterface);  // beyond the buffer
    send(datagram);
    // This tells the two outcomes apart: the second wait must return this add on the port, whereas
    // a leftover treated as a message would give a remove on the interface.
    send(uevent("add", kPort, "usb"));
    send(uevent("remove", kInterface, "usb"));  // so that a wait that skipped one cannot hang
    UsbEvent e{7, nullptr};
    ASSERT_EQ(wait(&e), 0);
    EXPECT_EQ(e.type, USB_EVENT_REMOVE);
    EXPECT_EQ(std::string(e.devpath), kPort);
    ASSERT_EQ(wait(&e), 0);  // the next datagram, not the long one's rest
    EXPECT_EQ(e.type, USB_EVENT_ADD);
    EXPECT_EQ(std::string(e.devpath), kPort);
    EXPECT_THAT(take_log(), IsEmpty());
}

TEST_F(UsbTest, AStickPluggedBetweenCallsIsSeenEventByEvent)
{
    boot_waiting();
    // Every level of a stick is an add: the device, then its mass-storage
    // interface and what hangs below it, looked up at the interface.
    usb_plug(phone, UsbDevice::Stick);
    const auto paths = usb_devpaths(UsbDevice::Stick);
    std::vector<std::pair<int, std::string>> seen;
    // One wait returns one event, so there are as many calls as levels. The messages sent between
    // calls stay queued in the socket that is already open.
    for (size_t i = 0; i < paths.size(); ++i) {
        UsbEvent e{7, nullptr};
        ASSERT_EQ(wait(&e), 0);
        seen.emplace_back(e.type, e.devpath);
    }
    std::vector<std::pair<int, std::string>> expected;
    for (auto &p : paths) expected.emplace_back(0, p);
    EXPECT_EQ(seen, expected);
    // The levels below the device add no pause, so the total for the whole stick is a single
    // second.
    EXPECT_EQ(slept_ns(), kSecond);  // the device itself, once
    usb_unplug(phone, UsbDevice::Stick);
    // Unplugging reports the levels from the innermost outwards, so the list is walked backwards.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        UsbEvent e{7, nullptr};
        ASSERT_EQ(wait(&e), 0);
        EXPECT_EQ(e.type, USB_EVENT_REMOVE);
        EXPECT_EQ(std::string(e.devpath), *it);
    }
}

TEST_F(UsbTest, AKeyboardIsAnotherEventButItsDeviceIsAnAdd)
{
    boot_waiting();
    usb_plug(phone, UsbDevice::Keyboard);
    std::vector<int> types;
    for (size_t i = 0; i < usb_devpaths(UsbDevice::Keyboard).size(); ++i) {
        UsbEvent e{7, nullptr};
        ASSERT_EQ(wait(&e), 0);
        types.push_back(e.type);
    }
    // The device itself, then its HID interface and what hangs below it.
    EXPECT_THAT(types, ElementsAre(0, 3, 3, 3));
    usb_unplug(phone, UsbDevice::Keyboard);
    UsbEvent e{};
    // Takes the four removes, one for each level counted above, so nothing stays queued when the
    // test ends.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(wait(&e), 0);
}

TEST_F(UsbTest, AWaitBlocksUntilThePortHasAnEvent)
{
    boot_waiting();
    // The wait runs on a second thread because it blocks. It hands back its result and type, and
    // the checks stay on the main thread.
    auto waiter = std::async(std::launch::async, [this] {
        UsbEvent e{7, nullptr};
        int rc = wait(&e);
        return std::pair{rc, e.type};
    });
    // Another port's event does not end the wait; a report of the port does.
    send(uevent("add", "/devices/platform/soc/400000.usb/usb2/2-1", "usb"));
    // A timeout is the expected outcome: the other port's message has been sent and the call is
    // still waiting 200 ms later.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    report(1);
    // Ten seconds is only an upper bound for a slow machine; the wait is expected to end as soon
    // as the report arrives.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), (std::pair{0, USB_EVENT_OVERCURRENT}));
}

// ---- Usb_WaitForUsbEvent: over-current ----

TEST_F(UsbTest, OverCurrentAfterAMessageOfTheSamePassWins)
{
    // Without the report, this HID interface would give type 3 and its devpath. Both are replaced:
    // the type becomes over-current and the devpath null.
    interface_class(kInterface, "03");
    boot_waiting();
    // Both are queued before the wait begins, so a single pass finds the socket and the device
    // ready together.
    send(uevent("add", kInterface, "usb"));
    report(1);
    UsbEvent e{7, nullptr};
    ASSERT_EQ(wait(&e), 0);
    EXPECT_EQ(e.type, USB_EVENT_OVERCURRENT);
    EXPECT_EQ(e.devpath, nullptr);
    EXPECT_THAT(take_log(), ElementsAre(composed(kInterface)));  // the message came first
}

TEST_F(UsbTest, UnknownOverCurrentBytesAreWarnedAboutAndWaitedPast)
{
    boot_waiting();
    // Here the value matters, unlike in Usb_HadPowerFault: the byte 1 is an over-current report,
    // while 0 and the character '2' are not and end nothing.
    report(0);
    report('2');
    send(uevent("add", "/devices/platform/soc/400000.usb/usb2/2-1", "usb"));
    UsbEvent e{7, nullptr};
    // First pass: the other port's message and the byte 0; then '2'; then a
    // remove on the port ends the wait.
    send(uevent("remove", kPort, "usb"));
    ASSERT_EQ(wait(&e), 0);
    EXPECT_EQ(e.type, USB_EVENT_REMOVE);
    EXPECT_EQ(std::string(e.devpath), kPort);
    // The byte is put into the warning as a raw character, so 0 appears as a NUL inside the line.
    // It has to be appended separately, as a NUL within the literal would cut the text short.
    EXPECT_THAT(take_log(),
                ElementsAre(line("Usb_WaitForUsbEvent", std::string("warning: unknown values read from usb over load: ") +
                                                            '\0' + "\n"),
                            line("Usb_WaitForUsbEvent", "warning: unknown values read from usb over load: 2\n")));
}

// ---- Usb_WaitForUsbEvent: fatal failures close both ----

TEST_F(UsbTest, FatalFailuresCloseBothAndTheNextCallReopens)
{
    // The path is 256 characters, one more than the longest accepted in the event cases. With its
    // NUL it no longer fits a buffer of 256.
    const std::string too_long = kPort + "/" + std::string(256 - kPort.size() - 1, 'd');
    struct {
        const char *name;
        // Run after boot_waiting, so that the fault hits the wait under test and not the one that
        // opened the descriptors.
        std::function<void()> arrange;
        std::vector<std::string> log;
    } cases[] = {
        {"DevpathOf256",
         [&] { send(uevent("remove", too_long, "usb")); },
         {line("get_usb_devpath",
               "The length of devpath is 256 which is longer than pre-defined max length 256\n")}},
        {"Receive",
         [this] {
             phone.fail(kUeventSocket, Op::Read, EIO, 1);
             // The message gives the wait something to receive. Without it the socket would not
             // become readable and the failing read would not be reached.
             send(uevent("remove", kPort, "usb"));
         },
         {line("get_usb_devpath", "failed to get data from netlink socket, error no.: 5 Input/output error\n")}},
        {"OverCurrentRead",
         [this] {
             phone.fail(kOverload, Op::Read, EIO, 1);
             report(1);
         },
         {line("Usb_WaitForUsbEvent", "failed to read values from usb over load, error no. 5, Input/output error\n")}},
    };
    for (auto &c : cases) {
        // Every case begins with a fresh boot and an open pair, as the one before it ended with
        // both closed.
        boot_waiting();
        c.arrange();
        UsbEvent e{7, nullptr};
        EXPECT_EQ(wait(&e), -1) << c.name;
        EXPECT_EQ(take_log(), c.log) << c.name;
        EXPECT_FALSE(waiting()) << c.name;
        // The next call binds a new socket and opens the device again.
        phone.clear_records();
        // Gives the reopened wait an event to return with, since anything sent to the old socket
        // is gone.
        report(1);
        EXPECT_EQ(wait(&e), 0) << c.name;
        EXPECT_EQ(e.type, USB_EVENT_OVERCURRENT) << c.name;
        EXPECT_THAT(netlink_binds(), ::testing::SizeIs(1)) << c.name;
        EXPECT_THAT(phone.opens(), ElementsAre(OpenRecord{kOverload, O_RDONLY | O_NONBLOCK | O_CLOEXEC})) << c.name;
        // Closes the pair again before the next pass boots. The line this logs for the null
        // pointer is then dropped with the rest of the log.
        wait(nullptr);
        phone.clear_log();
    }
}

}  // namespace
