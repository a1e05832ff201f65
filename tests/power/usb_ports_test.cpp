// The USB controllers' roles, a peripheral's connection, and the number of
// current-limit GPIOs; their lines name drvUSB.cpp.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "power_phone.h"
#include "tovan/capability.h"
#include "tovan/power.h"

using namespace tovansim;
using namespace powertest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Checks how device-tree nodes and kernel attributes become a mask of USB roles, a connected flag
// and a count of limit GPIOs. A test lays out node states and property bytes, boots the phone and
// calls the function. Cap_USB goes through controller 1, controller 2 and port power control in
// that order, adding bits as it goes and stopping at the first failure. Whether a node is enabled
// is cached after a successful answer, while roles are read on each call, so a test that needs a
// changed state has to set it before the first answer. The last tests check the shipped profiles
// and the loader's "cells" lines.
const std::string kDrMode = kDeviceTree + "usb@00300000/dr_mode";
// This property is a 4-byte number, while dr_mode is text. Both sit under nodes with padded
// addresses, "usb@00400000", whereas the status nodes are "soc/usb@400000"; the two spellings are
// separate paths and both are needed.
const std::string kMode = kDeviceTree + "usb@00400000/mode";
const std::string kLimitGpio = kDeviceTree + "usbpower/limit_gpio";
// Ordered by the index that Usb_Port_Get_Peripheral_Status takes. The two controllers keep the
// value in quite different places.
const char *const kConnection[] = {"/sys/kernel/debug/300000.usb/connection",
                                   "/sys/devices/platform/400000.usb/musb-fdrc/connection"};

// One device-tree cell, most significant byte first whatever the host's order: 0x102 becomes 00 00
// 01 02. The braces build exactly four characters, so zero bytes do not end the string.
std::string cell(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

class UsbPortsTest : public PowerPhone {
protected:
    // A controller node as the device tree has it; nullptr: no node.
    void controller(const char *node, const char *status)
    {
        // A null status means that the board has no such node. It has to be skipped rather than
        // turned into a string.
        if (status) phone.dt_node(std::string("soc/") + node, status);
    }
};

// ---- Cap_USB ----

struct CapsCase {
    const char *usb1;     // status of soc/usb@300000, nullptr: no node
    const char *dr_mode;  // nullptr: no property
    const char *usb2;
    std::optional<uint32_t> mode;
    const char *usbpower;
    uint32_t caps;
};

// Controller 1 adds 1 for "host", 2 for "peripheral" and 3 for "otg". Controller 2 adds its mode
// times 4, and enabled power control adds 16. The third row is thus 1 + 4 + 16 = 21, and the sixth
// 3 + 12 + 16 = 31. Disabled or absent nodes add nothing.
const CapsCase kCaps[] = {
    {"okay", "otg", "disabled", 2, nullptr, 3},
    {"disabled", "host", "okay", 1, "okay", 20},
    {"okay", "host", "okay", 1, "okay", 21},
    {"okay", "peripheral", "okay", 2, "disabled", 10},
    {nullptr, nullptr, "okay", 3, nullptr, 12},
    {"okay", "otg", "okay", 3, "okay", 31},
    {nullptr, nullptr, nullptr, {}, "okay", 16},
    {"disabled", nullptr, "disabled", {}, "disabled", 0},  // disabled roles are not read
};

class CapsTest : public UsbPortsTest, public ::testing::WithParamInterface<CapsCase> {};

TEST_P(CapsTest, MaskOfRolesAndPowerControl)
{
    const CapsCase &c = GetParam();
    controller("usb@300000", c.usb1);
    controller("usb@400000", c.usb2);
    // Device-tree strings carry their terminating zero as part of the property, so it is added
    // here explicitly.
    if (c.dr_mode) phone.file(kDrMode, std::string(c.dr_mode) + '\0');
    if (c.mode) phone.file(kMode, cell(*c.mode));
    if (c.usbpower) phone.dt_node("usbpower", c.usbpower);
    boot();
    // The mask has to be set, not merely added to: the last row expects 0 where 77 stood before.
    uint32_t caps = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Cap_USB)(&caps), 0);
    EXPECT_EQ(caps, c.caps);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Boards, CapsTest, ::testing::ValuesIn(kCaps));

struct RoleFailure {
    const char *dr_mode;             // controller 1 is enabled when set
    std::optional<std::string> mode;  // controller 2's property bytes
    std::string message;
    uint32_t caps;  // the bits found before the failure
};

// Lengths are given because a literal starting with a zero byte would otherwise become an empty
// string. Names are case-sensitive, and numbers are big-endian: bytes 1 0 0 0 read as 1 << 24 =
// 16777216, not as 1.
const RoleFailure kRoleFailures[] = {
    {"device", {}, "Read unexpected mode \"device\"\n", 0},
    {"Host", {}, "Read unexpected mode \"Host\"\n", 0},
    {"host", std::string("\0\0\0\4", 4), "Read unexpected mode 4\n", 1},
    {"host", std::string("\0\0\0\0", 4), "Read unexpected mode 0\n", 1},
    {"otg", std::string("\1\0\0\0", 4), "Read unexpected mode 16777216\n", 3},
    // A short read sets no errno: only the length is compared.
    {"peripheral", std::string("\0\1", 2), "Failed to read /sys/firmware/devicetree/base/usb@00400000/mode, mode_len=2, errno=", 2},
};

class RoleFailureTest : public UsbPortsTest, public ::testing::WithParamInterface<RoleFailure> {};

TEST_P(RoleFailureTest, IsLoggedUnderItsControllerAndFails)
{
    const RoleFailure &f = GetParam();
    controller("usb@300000", "okay");
    controller("usb@400000", f.mode ? "okay" : "disabled");
    phone.file(kDrMode, std::string(f.dr_mode) + '\0');
    if (f.mode) phone.file(kMode, *f.mode);
    // Power control is enabled, yet 16 is missing from the expected masks, because the role
    // failure ends the call before it is added.
    phone.dt_node("usbpower", "okay");
    boot();
    uint32_t caps = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Cap_USB)(&caps), -1);
    EXPECT_EQ(caps, f.caps);
    auto log = phone.log();
    ASSERT_EQ(log.size(), 1u);
    // A row with mode bytes fails in controller 2 after controller 1 succeeded; a row without them
    // fails in controller 1. That decides which function the line names.
    EXPECT_THAT(log[0], StartsWith(usb_line(f.mode ? "get_usb2_mode" : "get_usb1_mode", f.message)));
}

INSTANTIATE_TEST_SUITE_P(Roles, RoleFailureTest, ::testing::ValuesIn(kRoleFailures));

TEST_F(UsbPortsTest, MissingRolePropertiesAreLogged)
{
    controller("usb@300000", "okay");
    controller("usb@400000", "okay");
    boot();
    auto caps_fn = TOVAN_FN(*lib, Cap_USB);
    uint32_t caps = kUntouched;
    EXPECT_EQ(caps_fn(&caps), -1);
    // Repairs controller 1 so that the second call gets as far as controller 2. Its bit, 1,
    // remains in the mask although the call fails.
    phone.file(kDrMode, std::string("host") + '\0');
    EXPECT_EQ(caps_fn(&caps), -1);
    EXPECT_EQ(caps, 1u);
    EXPECT_THAT(phone.log(),
                ElementsAre(usb_line("get_usb1_mode", "Failed to read " + kDrMode + ", rc=-1, errno=2\n"),
                            usb_line("get_usb2_mode", "Failed to open " + kMode + ", errno=2\n")));
}

TEST_F(UsbPortsTest, ControllerStatesAreCachedAndRolesReadEachTime)
{
    controller("usb@300000", "okay");
    controller("usb@400000", "disabled");
    phone.file(kDrMode, std::string("host") + '\0');
    boot();
    auto caps_fn = TOVAN_FN(*lib, Cap_USB);
    // A device-tree question that cannot be answered fails silently and is
    // asked again.
    phone.platform_result("enabled_in_device_tree", "300000.usb", -1, EIO, 1);
    uint32_t caps = kUntouched;
    EXPECT_EQ(caps_fn(&caps), -1);
    EXPECT_EQ(caps, 0u);
    // Each failure is set for one call and hits the next question in turn. By now controller 1 has
    // answered and added its 1, so the mask shows how far the call came.
    phone.platform_result("enabled_in_device_tree", "400000.usb", -1, EIO, 1);
    EXPECT_EQ(caps_fn(&caps), -1);
    EXPECT_EQ(caps, 1u);
    phone.platform_result("enabled_in_device_tree", "usbpower", -1, EIO, 1);
    EXPECT_EQ(caps_fn(&caps), -1);
    EXPECT_EQ(caps_fn(&caps), 0);
    EXPECT_EQ(caps, 1u);
    // Answers now stand; the role is read afresh.
    controller("usb@300000", "disabled");
    // Were this answer not cached, the call would go looking for the mode property, which does not
    // exist, and fail. The changed usbpower would likewise add 16. The mask of 3 shows just the
    // new "otg" role.
    controller("usb@400000", "okay");
    phone.dt_node("usbpower", "okay");
    phone.file(kDrMode, std::string("otg") + '\0');
    EXPECT_EQ(caps_fn(&caps), 0);
    EXPECT_EQ(caps, 3u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(UsbPortsTest, CapsSharesTheUsbHostCache)
{
    phone.dt_node("usbpower", "okay");
    boot();
    uint32_t host = kUntouched, caps = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Cap_USBHost)(&host), 0);
    // Disabled after Cap_USBHost has stored its answer. Cap_USB still reports 16, so both
    // functions use the same cached state, whichever asks first.
    phone.dt_node("usbpower", "disabled");
    EXPECT_EQ(TOVAN_FN(*lib, Cap_USB)(&caps), 0);
    EXPECT_EQ(caps, 16u);
}

TEST_F(UsbPortsTest, CapsWithoutAPointer)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Cap_USB)(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(usb_line("Cap_USB", "caps is NULL\n")));
}

// ---- Peripheral connection ----

struct ConnectionCase {
    uint32_t index;
    const char *contents;
    uint32_t status;
};

// The status is reduced to 0 or 1 and not passed through: 5 and the largest 32-bit value,
// 4294967295, both give 1.
const ConnectionCase kConnections[] = {
    {0, "0\n", 0}, {0, "1\n", 1}, {0, "5\n", 1}, {1, "0\n", 0}, {1, "1\n", 1}, {1, "4294967295\n", 1},
};

class ConnectionTest : public UsbPortsTest, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(ConnectionTest, NonZeroIsConnected)
{
    const ConnectionCase &c = GetParam();
    phone.file(kConnection[c.index], c.contents);
    phone.file(kConnection[1 - c.index], "7\n");  // the other controller stays unasked
    // Makes a look at the wrong controller fail to open, so it cannot go unnoticed.
    phone.fail(kConnection[1 - c.index], Op::Open, EIO);
    boot();
    uint32_t status = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Usb_Port_Get_Peripheral_Status)(c.index, &status), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Controllers, ConnectionTest, ::testing::ValuesIn(kConnections));

TEST_F(UsbPortsTest, ConnectionChecksIndexBeforePointer)
{
    phone.file(kConnection[0], "1\n");
    boot();
    auto status_fn = TOVAN_FN(*lib, Usb_Port_Get_Peripheral_Status);
    uint32_t status = kUntouched;
    // Index 2 is the first past the end and the pointer is null as well; the log must complain
    // about the index.
    EXPECT_EQ(status_fn(2, nullptr), -1);
    EXPECT_EQ(status_fn(0xFFFFFFFF, &status), -1);
    EXPECT_EQ(status_fn(0, nullptr), -1);
    EXPECT_EQ(status, kUntouched);
    EXPECT_THAT(phone.log(),
                ElementsAre(usb_line("Usb_Port_Get_Peripheral_Status", "index (2) is invalid (not 0 or 1)\n"),
                            usb_line("Usb_Port_Get_Peripheral_Status",
                                     "index (4294967295) is invalid (not 0 or 1)\n"),
                            usb_line("Usb_Port_Get_Peripheral_Status", "status is NULL\n")));
    // Both arguments are checked before the attribute is opened, so even a valid index with a null
    // pointer reads nothing.
    EXPECT_THAT(phone.opens(), IsEmpty());
}

TEST_F(UsbPortsTest, ConnectionThatIsNoNumber)
{
    phone.file(kConnection[0], "none\n");
    boot();
    auto status_fn = TOVAN_FN(*lib, Usb_Port_Get_Peripheral_Status);
    uint32_t status = kUntouched;
    // The file opens but holds no number, so rc is 0 and errno is not pinned down. The second
    // controller has no file at all, which gives rc=-1 and errno 2.
    EXPECT_EQ(status_fn(0, &status), -1);
    EXPECT_EQ(status_fn(1, &status), -1);
    EXPECT_EQ(status, kUntouched);
    auto log = phone.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[0], StartsWith(usb_line("Usb_Port_Get_Peripheral_Status",
                                            std::string("Failed to read ") + kConnection[0] + ", rc=0, errno=")));
    EXPECT_EQ(log[1], usb_line("Usb_Port_Get_Peripheral_Status",
                               std::string("Failed to read ") + kConnection[1] + ", rc=-1, errno=2\n"));
}

// ---- Limit GPIO count ----

struct GpioCase {
    std::optional<size_t> bytes;  // the property's size; none: no property
    uint32_t count;
};

// One specifier takes 16 bytes, four cells, and a partial one is dropped: 31 / 16 = 1. A missing
// property counts as zero GPIOs and is not an error.
const GpioCase kGpios[] = {
    {{}, 0}, {0, 0}, {15, 0}, {16, 1}, {31, 1}, {32, 2}, {48, 3}, {64, 4},
};

class GpioCountTest : public UsbPortsTest, public ::testing::WithParamInterface<GpioCase> {};

TEST_P(GpioCountTest, IsTheSpecifiersOfTheProperty)
{
    phone.dt_node("usbpower", "okay");
    // Tests whether a size is given, not whether it is zero, so the row with 0 still creates an
    // empty property. The bytes are all zero because the count depends on the size alone.
    if (GetParam().bytes) phone.file(kLimitGpio, std::string(*GetParam().bytes, '\0'));
    boot();
    uint32_t count = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Cap_numUSBLimitGPIO)(&count), 0);
    EXPECT_EQ(count, GetParam().count);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, GpioCountTest, ::testing::ValuesIn(kGpios));

TEST_F(UsbPortsTest, GpioCountFailures)
{
    phone.file(kLimitGpio, std::string(32, '\0'));
    // Linux offers the same tree under /proc/device-tree, so both spellings are made to fail. The
    // 32-byte property exists and would count as 2; unlike a missing property, one whose size
    // cannot be asked is an error.
    phone.fail("/proc/device-tree/usbpower/limit_gpio", Op::Stat, EACCES);
    phone.fail(kLimitGpio, Op::Stat, EACCES);
    boot();
    auto count_fn = TOVAN_FN(*lib, Cap_numUSBLimitGPIO);
    uint32_t count = kUntouched;
    EXPECT_EQ(count_fn(&count), -1);
    EXPECT_EQ(count_fn(nullptr), -1);
    EXPECT_EQ(count, kUntouched);
    EXPECT_THAT(phone.log(),
                ElementsAre(usb_line("get_usb_num_limit_gpio", "Failed to stat DRVUSB_POWER_LIMIT_PATH\n"),
                            usb_line("Cap_numUSBLimitGPIO", "num_gpios is NULL\n")));
}


// ---- The shipped profiles ----

struct ProfileCase {
    const char *profile;
    uint32_t caps;
    uint32_t gpios;
};

// The first mask is written as its parts: both roles on controller 1, the 4 of controller 2, and
// power control, 23 in all.
const ProfileCase kProfiles[] = {
    {"desk-colour", 3 + 4 + 16, 2},
    {"desk-mono", 0, 0},
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// ProfileCase. Failures then show the profile's name instead of raw bytes.
void PrintTo(const ProfileCase &c, std::ostream *os) { *os << c.profile; }

class ProfileTest : public UsbPortsTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileTest, RolesAndLimitGpiosAsLaidOut)
{
    // Loaded before boot(), so that the library meets the profile's device tree from its first
    // question on.
    phone.load_profile(std::string(TOVAN_PROFILES) + "/" + GetParam().profile + "/phone.conf");
    boot();
    uint32_t caps = kUntouched, gpios = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Cap_USB)(&caps), 0);
    EXPECT_EQ(caps, GetParam().caps);
    EXPECT_EQ(TOVAN_FN(*lib, Cap_numUSBLimitGPIO)(&gpios), 0);
    EXPECT_EQ(gpios, GetParam().gpios);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Shipped, ProfileTest, ::testing::ValuesIn(kProfiles));

TEST_F(UsbPortsTest, CellsLineLaysOutBigEndianCells)
{
    // load_profile() takes a path on the host, while phone.file() takes one on the phone;
    // host_path() converts between them for the same manifest.
    const std::string manifest = phone.host_path("/.sim/cells.conf");
    phone.file("/.sim/cells.conf", "model cells\ncells /sys/firmware/devicetree/base/usbpower/limit_gpio 1 0x102 0xFFFFFFFF\n"
                                   "cells /sys/firmware/devicetree/base/empty\n");
    phone.load_profile(manifest);
    // Three numbers become 12 bytes, with 0x102 laid out as 00 00 01 02. The length is spelt out
    // because of the zero bytes.
    EXPECT_EQ(phone.contents(kLimitGpio), std::string("\0\0\0\1\0\0\1\2\xFF\xFF\xFF\xFF", 12));
    // A "cells" line without numbers is accepted and leaves the property empty.
    EXPECT_EQ(phone.contents("/sys/firmware/devicetree/base/empty"), "");
}

}  // namespace
