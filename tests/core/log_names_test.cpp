// The steps inside the library that log under their own names: each logs
// its line, whichever function called it, with the line of the logging
// statement in the file the line names. The expected line numbers are read
// from the library's sources, so the cases stay true as the code moves.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "phone_test.h"
#include "tovan/tovan.h"
#include "tovansim/uevent.h"
#include "tovansim/usb.h"

using namespace tovansim;
using ::testing::Contains;

namespace {

constexpr char kOverload[] = "/dev/usb_overload";
const std::string kPort = kUsbPortDevpath;
// Built from kPort, so it has to stay below it: strings at namespace scope in one file are
// initialised in order of definition.
const std::string kInterface = kPort + "/1-1:1.0";

// One log line and the way to provoke it. The name identifies the test and must be unique, while
// the step may repeat: two cases expect net_init_send_cmd, reached through different functions.
struct StepCase {
    const char *name;
    const char *step;    // the name the line carries
    const char *source;  // under src/: the file that holds the logging statement
    const char *marker;  // text of that statement's first line, found nowhere else in the file
    std::string message;
    // May be empty when a plain phone already lacks what the step needs.
    std::function<void(Phone &)> arrange;
    // Provokes the line on the booted library; without one, the load does.
    std::function<void(Phone &, Library &)> act;
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

// Overrides the probe's result without creating anything. The library therefore believes in the
// hardware and goes on to open a device that is missing, which gives the errno 2 lines.
void enable(Phone &phone, const char *node) { phone.platform_result("enabled_in_device_tree", node, 1); }

// Opens the USB wait with a queued over-current report, has it take one
// datagram, and closes it again.
void usb_message(Phone &phone, Library &lib, const std::string &datagram)
{
    auto wait = TOVAN_FN(lib, Usb_WaitForUsbEvent);
    const uint8_t overcurrent = 1;
    // The byte has to be queued before the first wait, which then returns with this report instead
    // of waiting for something to happen.
    ASSERT_EQ(write(phone.stream_peer(kOverload), &overcurrent, 1), 1);
    UsbEvent event{};
    // A failed ASSERT leaves just this helper, not the test that called it; the case then also
    // fails because its log line is missing.
    ASSERT_EQ(wait(&event), 0);
    // Sent after the first wait, which opened the socket. A datagram sent earlier would find no
    // listener.
    ASSERT_EQ(send_uevent(datagram), 1);
    EXPECT_EQ(wait(&event), 0);
    // The NULL call is the closing one, so the wait does not stay open after the case.
    wait(nullptr);
}

// Supplies the over-current device, without which the wait would stop at that open and not reach
// the socket or the datagram steps.
void usb_wait_phone(Phone &phone) { phone.report_device(kOverload); }

// Built on the first call and kept until the process ends, so the suite setup and the test
// parameters share one table and references into it stay valid. A case can be added here alone, as
// long as its marker occurs on a single line of its source file.
const std::vector<StepCase> &cases()
{
    static const std::vector<StepCase> all = {
        // Load time, in the loader's order.
        {"BMslave_init", "BMslave_init", "buttonmodule/drvBMslave.cpp", R"("Failed to open " TOVAN_BM_SLAVE_DEVICE)",
         "Failed to open /dev/bm_slave, errno=2", [](Phone &p) { enable(p, "button-slave"); }, nullptr},
        {"BM_init", "BM_init", "buttonmodule/drvBM.cpp", R"("Failed to open " TOVAN_BM_REQUEST_DEVICE)",
         "Failed to open /dev/bmreq, errno=2", [](Phone &p) { enable(p, "button"); }, nullptr},
        {"drvLED_init", "drvLED_init", "led/drvLED.cpp", "open_attribute(path, O_RDONLY",
         R"(Call to open("/sys/class/leds/LED_SPEAKER/brightness") failed, errno=13)",
         [](Phone &p) {
             p.file("/sys/class/leds/LED_SPEAKER/brightness", "0");
             // The attribute exists but refuses to open, so the line carries errno 13 (EACCES) and
             // not the 2 of a missing file.
             p.fail("/sys/class/leds/LED_SPEAKER/brightness", Op::Open, EACCES, 1);
         },
         nullptr},
        {"Net_fd_init", "Net_fd_init", "network/net_ioctl.cpp", "ERROR: Failed to open ",
         "ERROR: Failed to open /dev/tovan-net! errno=2 No such file or directory",
         [](Phone &p) { enable(p, "ethernet"); }, nullptr},
        {"drvKEYPAD_init", "drvKEYPAD_init", "input/drvKEYPAD.cpp", "Could not open the keypad device",
         "Could not open the keypad device, errno=2", nullptr, nullptr},

        {"wireless_hardware", "wireless_hardware", "core/capability.cpp", "Failed to read Wi-Fi module presence",
         "Failed to read Wi-Fi module presence, rc=-1, errno=2", [](Phone &p) { enable(p, "wifi_control"); },
         [](Phone &, Library &l) {
             // Called through the Bluetooth query on purpose: the line still names the shared
             // step. The control node is reported as enabled but no presence file exists, hence
             // errno 2.
             uint32_t flag;
             EXPECT_EQ(TOVAN_FN(l, Cap_Bluetooth)(&flag), -1);
         }},

        // One step behind three bring-up functions.
        {"net_init_send_cmd", "net_init_send_cmd", "network/networking.cpp", "run_netinit(TOVAN_SITE, words)",
         "'/usr/sbin/netinit.sh ipv4' failed with exit status 1",
         [](Phone &p) { p.command_status("/usr/sbin/netinit.sh", 1); },
         [](Phone &, Library &l) { EXPECT_EQ(TOVAN_FN(l, net_init)(1, 0), -1); }},
        {"net_init_send_cmd_IPv6", "net_init_send_cmd", "network/networking.cpp", "run_netinit(TOVAN_SITE, words)",
         "'/usr/sbin/netinit.sh  ipv6-init-ac' failed with exit status 1",
         [](Phone &p) { p.command_status("/usr/sbin/netinit.sh", 1); },
         [](Phone &, Library &l) { EXPECT_EQ(TOVAN_FN(l, net_init_IPv6)(1, 1), -1); }},

        // The reader and the writer behind four parameter functions.
        {"ipv6_get_sysctl_parm_generic", "ipv6_get_sysctl_parm_generic", "network/ipv6_api.cpp",
         "Failed to read value for", "Failed to read value for /proc/sys/net/ipv6/conf/eth1/mtu, rc=-1, errno=2",
         nullptr,
         [](Phone &, Library &l) {
             // Parameter 13 selects mtu, as the expected path shows. The phone has no such file
             // for eth1, so the read fails with errno 2.
             int value;
             EXPECT_EQ(TOVAN_FN(l, ipv6_get_sysctl_parm)("eth1", 13, &value), -1);
         }},
        {"ipv6_get_sysctl_parm_generic_string", "ipv6_get_sysctl_parm_generic", "network/ipv6_api.cpp",
         "Failed to read value for",
         "Failed to read value for /proc/sys/net/ipv6/conf/eth1/stable_secret, rc=-1, errno=2", nullptr,
         [](Phone &, Library &l) {
             // Parameter 19 selects stable_secret and takes the string function, yet the failure
             // is logged by the same reader as the integer case above.
             char value[16];
             EXPECT_EQ(TOVAN_FN(l, ipv6_get_sysctl_strparm)("eth1", 19, value, sizeof value), -1);
         }},
        {"ipv6_set_sysctl_parm_generic", "ipv6_set_sysctl_parm_generic", "network/ipv6_api.cpp",
         "Failed to update sysctl parameter",
         "Failed to update sysctl parameter /proc/sys/net/ipv6/conf/eth1/mtu, rc=-1, errno=2", nullptr,
         [](Phone &, Library &l) { EXPECT_EQ(TOVAN_FN(l, ipv6_set_sysctl_parm)("eth1", 13, 1280), -1); }},
        {"ipv6_set_sysctl_parm_generic_string", "ipv6_set_sysctl_parm_generic", "network/ipv6_api.cpp",
         "NULL stable_secret", "NULL stable_secret", nullptr,
         [](Phone &, Library &l) { EXPECT_EQ(TOVAN_FN(l, ipv6_set_sysctl_strparm)("eth0", 19, nullptr), -1); }},

        {"ReadBacklightSetting", "ReadBacklightSetting", "display/drvBacklight.cpp",
         "Failed to read configdata (index", "Failed to read configdata (index = 248), rc=-5",
         [](Phone &p) { p.platform_result("ConfigData_Read", "248", -5); },
         [](Phone &, Library &l) { EXPECT_EQ(TOVAN_FN(l, GpioSetLcdBacklight)(3), -1); }},
        // Level 0 is read and written; level 6 is not in the store.
        {"Backlight_Init_n", "Backlight_Init_n", "display/drvBacklight.cpp", "Call to GpioSetLcdBacklight failed",
         "Call to GpioSetLcdBacklight failed for bl_index 0",
         [](Phone &p) {
             // The framebuffer and the brightness attribute have to exist so that initialisation
             // gets as far as setting levels.
             p.file("/dev/fb0", "");
             p.file("/sys/class/backlight/dvf9a-bl.0/disabled_brightness", "");
             // The index read is 245 plus the level: level 0 reads 245, level 3 reads 248 as in
             // the case above, and level 6 reads 251. Storing 245 lets the first level succeed.
             p.store(245, "10");
             // Makes the read for level 6 fail, which in turn makes GpioSetLcdBacklight fail and
             // produces the caller's line.
             p.platform_result("ConfigData_Read", "251", -5);
         },
         [](Phone &, Library &l) { EXPECT_EQ(TOVAN_FN(l, Backlight_Init)(), -1); }},
        {"SetThreadPriorityIfApplicable", "SetThreadPriorityIfApplicable", "display/drvLCD.cpp",
         "Failed to write policy for LCDindex", "Failed to write policy for LCDindex 0, errno=13",
         [](Phone &p) {
             p.file("/dev/fb0", "");
             // All three attributes exist, so the refused policy write is the one thing that goes
             // wrong.
             for (const char *attribute : {"fbowner", "policy", "priority"})
                 p.file(std::string("/sys/class/graphics/fb0/device/") + attribute, "");
             // Refusing the open keeps the file in place and yields errno 13; removing the file
             // would yield 2 instead.
             p.fail("/sys/class/graphics/fb0/device/policy", Op::Open, EACCES);
         },
         [](Phone &, Library &l) { EXPECT_EQ(TOVAN_FN(l, LcdInit)(), -1); }},

        // A data call opens the device through UsbhidInit.
        {"UsbhidInit", "UsbhidInit", "input/drvUSBHID.cpp", "Could not open the usb hid device",
         "Could not open the usb hid device, errno=2", nullptr,
         [](Phone &, Library &l) {
             UsbhidEvent events[64];
             uint32_t count;
             EXPECT_EQ(TOVAN_FN(l, UsbhidRead)(events, &count), -1);
         }},

        {"get_usb_num_limit_gpio", "get_usb_num_limit_gpio", "power/drvUSB.cpp",
         "Failed to stat DRVUSB_POWER_LIMIT_PATH", "Failed to stat DRVUSB_POWER_LIMIT_PATH",
         [](Phone &p) {
             p.file("/proc/device-tree/usbpower/limit_gpio", std::string(16, 'g'));
             // The file is there but its stat is refused. The expected message holds the
             // constant's name literally and not the path behind it.
             p.fail("/proc/device-tree/usbpower/limit_gpio", Op::Stat, EACCES);
         },
         [](Phone &, Library &l) {
             uint32_t count;
             EXPECT_EQ(TOVAN_FN(l, Cap_numUSBLimitGPIO)(&count), -1);
         }},
        {"init_usb_over_current", "init_usb_over_current", "power/drvUSB.cpp", "failed to open %s file",
         "failed to open /dev/usb_overload file, error no. 2: No such file or directory", nullptr,
         [](Phone &, Library &l) {
             // Nothing is arranged: the over-current device is absent, so the query's own attempt
             // to open it fails with errno 2.
             uint32_t fault;
             EXPECT_EQ(TOVAN_FN(l, Usb_HadPowerFault)(&fault), -1);
         }},
        {"init_socket4netlink", "init_socket4netlink", "power/drvUSB.cpp", "failed to bind netlink socket",
         "failed to bind netlink socket, error no. 98: Address already in use",
         [](Phone &p) {
             // Needed first, because the over-current device is opened before the socket and its
             // failure would hide the bind error.
             usb_wait_phone(p);
             // A write fault on the socket's path is what makes the bind fail here, once, with
             // errno 98 (EADDRINUSE).
             p.fail(kUeventSocket, Op::Write, EADDRINUSE, 1);
         },
         [](Phone &, Library &l) {
             UsbEvent event{};
             EXPECT_EQ(TOVAN_FN(l, Usb_WaitForUsbEvent)(&event), -1);
         }},
        {"get_usb_devpath", "get_usb_devpath", "power/drvUSB.cpp", "composed path is",
         "composed path is " + kInterface,
         [](Phone &p) {
             usb_wait_phone(p);
             // Class 08 is USB mass storage. With the file in place the lookup succeeds and the
             // composed path is logged; the get_usb_device_number case sends the same datagram
             // without the file and gets the failed open.
             p.file("/sys" + kInterface + "/bInterfaceClass", "08\n");
         },
         [](Phone &p, Library &l) { usb_message(p, l, uevent("add", kInterface, "usb")); }},
        {"is_usb_bulk_device", "is_usb_bulk_device", "power/drvUSB.cpp", "longer than the max length of the buffer",
         "usb devpath of 257 is longer than the max length of the buffer size", usb_wait_phone,
         [](Phone &p, Library &l) {
             // Pads the device path to exactly 236 characters: the port, 5 for "/1-1:", and the
             // rest filled with i. Adding 4 for "/sys" and 16 for "/bInterfaceClass" makes 256,
             // and a terminating null brings it to the 257 in the message. Subtracting the port's
             // length keeps the sum right if kPort changes.
             usb_message(p, l, uevent("add", kPort + "/1-1:" + std::string(236 - kPort.size() - 5, 'i'), "usb"));
         }},
        {"get_usb_device_number", "get_usb_device_number", "power/drvUSB.cpp", "failed to open the device of",
         "failed to open the device of /sys" + kInterface + "/bInterfaceClass: error no. 2: No such file or directory",
         usb_wait_phone, [](Phone &p, Library &l) { usb_message(p, l, uevent("add", kInterface, "usb")); }},
        {"get_usb1_mode", "get_usb1_mode", "power/drvUSB.cpp", R"(Read unexpected mode \")",
         R"(Read unexpected mode "device")",
         [](Phone &p) {
             enable(p, "300000.usb");
             // Device tree strings end in a null byte, which is appended explicitly because
             // std::string would not write one to the file.
             p.file("/sys/firmware/devicetree/base/usb@00300000/dr_mode", std::string("device") + '\0');
         },
         [](Phone &, Library &l) {
             uint32_t caps;
             EXPECT_EQ(TOVAN_FN(l, Cap_USB)(&caps), -1);
         }},
        {"get_usb2_mode", "get_usb2_mode", "power/drvUSB.cpp", "Read unexpected mode %d", "Read unexpected mode 4",
         [](Phone &p) {
             // Turns the first controller off so that the query gets past it and the line comes
             // from the second one's step.
             p.platform_result("enabled_in_device_tree", "300000.usb", 0);
             enable(p, "400000.usb");
             // A device tree cell is four bytes, most significant first, so this reads as 4. The
             // explicit length is needed: without it the string would end at the leading null byte
             // and be empty.
             p.file("/sys/firmware/devicetree/base/usb@00400000/mode", std::string("\0\0\0\4", 4));
         },
         [](Phone &, Library &l) {
             uint32_t caps;
             EXPECT_EQ(TOVAN_FN(l, Cap_USB)(&caps), -1);
         }},

        {"init_bm_power_fault", "init_bm_power_fault", "buttonmodule/drvBM.cpp", "Failed to open %s file",
         "Failed to open /dev/button_fault file, error no. 2: No such file or directory", nullptr,
         [](Phone &, Library &l) {
             // The fault device is absent on a plain phone, so the check fails while opening it.
             uint32_t fault;
             EXPECT_EQ(TOVAN_FN(l, BM_CheckPowerFault)(&fault), -1);
         }},

        {"update_saved_time", "update_saved_time", "system/time_date.cpp", "failed with exit status",
         "'/usr/bin/time_update.sh save' failed with exit status 1",
         [](Phone &p) { p.command_status("/usr/bin/time_update.sh", 1); },
         [](Phone &, Library &l) {
             struct tm t = {};
             t.tm_year = 126;
             // Days of the month count from 1, so the 0 of the cleared structure would not be a
             // valid day.
             t.tm_mday = 1;
             // The call succeeds although the save script exits with 1: that failure is logged and
             // not passed on to the caller.
             EXPECT_EQ(TOVAN_FN(l, time_SetSystemTime)(t), 0);
         }},
    };
    return all;
}

// The sources of every case's file, one string per line.
std::map<std::string, std::vector<std::string>> g_sources;

// Runs each case on a fresh phone and compares the complete line, including the line number, with
// one worked out from the sources.
class LogNamesTest : public PhoneTest, public ::testing::WithParamInterface<StepCase> {
public:
    // Read before any phone exists: a phone's jail keeps the test away from
    // the host's other files.
    static void SetUpTestSuite()
    {
        for (const StepCase &c : cases()) {
            auto &lines = g_sources[c.source];
            // Several cases share a file, and reading it again would append its lines a second
            // time, so that each marker would be found twice.
            if (!lines.empty()) continue;
            // A file that cannot be opened leaves an empty list; line_of() then finds no marker
            // and the case fails there.
            std::ifstream file(std::string(TOVAN_SOURCE_DIR) + "/" + c.source);
            for (std::string line; std::getline(file, line);) lines.push_back(line);
        }
    }

protected:
    // The number of the one source line that holds the marker; 0 if none
    // or several do.
    static int line_of(const StepCase &c)
    {
        const auto &lines = g_sources[c.source];
        // The count is kept beside the position so that an ambiguous marker is noticed instead of
        // silently giving the last match.
        int found = 0, count = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(c.marker) == std::string::npos) continue;
            found = static_cast<int>(i + 1);
            ++count;
        }
        EXPECT_EQ(count, 1) << "lines of src/" << c.source << " holding " << c.marker;
        return count == 1 ? found : 0;
    }
};

TEST_P(LogNamesTest, LineNamesTheStepAndItsStatement)
{
    const StepCase &c = GetParam();
    // Has to come before the library is loaded, because some steps run in the load-time
    // initialisers and would otherwise see a bare phone.
    if (c.arrange) c.arrange(phone);
    if (c.act) {
        boot();
        c.act(phone, *lib);
    } else {
        // Loading is enough for a case without act, as its line comes from an initialiser.
        load();
    }
    // The log names the file without its directory: in "buttonmodule/drvBM.cpp" the last slash is
    // at 12, so the text from 13 on, "drvBM.cpp", is kept.
    const std::string file = std::string(c.source).substr(std::string(c.source).rfind('/') + 1);
    const std::string expected = "libtovan (line " + std::to_string(line_of(c)) + " of " + c.step + " in " + file +
                                 "): " + c.message;
    // The raw log is used because it keeps the line numbers. Contains allows for other lines, such
    // as the missing keypad's, which the load may add on a phone that was not prepared for
    // silence.
    EXPECT_THAT(phone.raw_log(), Contains(expected));
}

// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must not repeat.
INSTANTIATE_TEST_SUITE_P(Steps, LogNamesTest, ::testing::ValuesIn(cases()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
