// What the library does when a process loads it.
#include <fcntl.h>

#include <cerrno>

#include "phone_test.h"
#include "tovan/capability.h"
#include "tovan/l2switch.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Keeps the order of the opens and drops paths outside /dev, so files read while probing do not
// disturb the comparisons.
std::vector<OpenRecord> device_opens(const Phone &phone)
{
    std::vector<OpenRecord> out;
    for (auto &o : phone.opens())
        if (o.path.starts_with("/dev/")) out.push_back(o);
    return out;
}

class LoadTest : public PhoneTest {
protected:
    // Enables the three nodes probed at load and supplies their devices. Tests can still add
    // faults afterwards, because nothing is loaded here.
    void full_phone()
    {
        for (const char *node : {"button-slave", "button", "ethernet"}) phone.dt_node(node);
        phone.stream("/dev/bm_slave");
        phone.stream("/dev/bmreq");
        phone.device("/dev/tovan-net");
        quiet_load();
    }
};

// The order of the list is part of the check: button slave, button, network, then keypad. The
// keypad alone is opened for reading and writing.
TEST_F(LoadTest, InitialisersOpenTheirDevicesInOrderWithTheirFlags)
{
    full_phone();
    load();
    EXPECT_THAT(device_opens(phone),
                ElementsAre(OpenRecord{"/dev/bm_slave", O_RDONLY | O_CLOEXEC},
                            OpenRecord{"/dev/bmreq", O_RDONLY | O_CLOEXEC},
                            OpenRecord{"/dev/tovan-net", O_RDONLY | O_CLOEXEC},
                            OpenRecord{"/dev/input/event0", O_RDWR | O_APPEND | O_CLOEXEC}));
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_GE(lib->var<int>("Net_fd"), 0);
    EXPECT_THAT(phone.open_fds(), ::testing::UnorderedElementsAre("/dev/bm_slave", "/dev/bmreq",
                                                                   "/dev/tovan-net",
                                                                   "/dev/input/event0"));

    // The three answers asked at load are cached.
    phone.remove("/sys/firmware/devicetree/base");
    for (const char *name : {"Cap_ButtonModuleSlave", "Cap_ButtonModule", "Cap_Ethernet"}) {
        uint32_t answer = 0;
        EXPECT_EQ(lib->fn<int(uint32_t *)>(name)(&answer), 0) << name;
        EXPECT_EQ(answer, 1u) << name;
    }
}

TEST_F(LoadTest, APhoneWithoutTheHardwareOpensOnlyTheKeypadAndSaysNothing)
{
    phone.dt_node("ethernet", "disabled");
    // The device exists while its node is disabled. That it stays unopened shows that the device
    // tree decides, not the presence of the device file.
    phone.device("/dev/tovan-net");
    quiet_load();
    load();
    EXPECT_THAT(device_opens(phone),
                ElementsAre(OpenRecord{"/dev/input/event0", O_RDWR | O_APPEND | O_CLOEXEC}));
    EXPECT_EQ(lib->var<int>("Net_fd"), -1);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(LoadTest, AFailedCapabilityQueryOpensNothing)
{
    full_phone();
    // Each fault serves one probe, the one made during load. The devices are all there, so the
    // failed query alone keeps them closed; the keypad is opened regardless, as it depends on none
    // of the three.
    for (const char *node : {"button-slave", "button", "ethernet"})
        phone.platform_result("enabled_in_device_tree", node, -1, EIO, 1);
    load();
    EXPECT_THAT(device_opens(phone),
                ElementsAre(OpenRecord{"/dev/input/event0", O_RDWR | O_APPEND | O_CLOEXEC}));
    EXPECT_EQ(lib->var<int>("Net_fd"), -1);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Mixes two kinds of failure: the button slave and keypad devices are missing (errno 2), while the
// other two exist but refuse to open (16 and 13). quiet_load() is left out so that the keypad
// failure is logged too.
TEST_F(LoadTest, EachFailedOpenLogsOnceAndTheLoadGoesOn)
{
    for (const char *node : {"button-slave", "button", "ethernet"}) phone.dt_node(node);
    phone.stream("/dev/bmreq");
    phone.fail("/dev/bmreq", Op::Open, EBUSY);
    phone.device("/dev/tovan-net");
    phone.fail("/dev/tovan-net", Op::Open, EACCES);
    load();
    EXPECT_THAT(
        phone.log(),
        ElementsAre(lib_line("BMslave_init", "drvBMslave.cpp", "Failed to open /dev/bm_slave, errno=2\n"),
                    lib_line("BM_init", "drvBM.cpp", "Failed to open /dev/bmreq, errno=16\n"),
                    lib_line("Net_fd_init", "net_ioctl.cpp",
                             "ERROR: Failed to open /dev/tovan-net! errno=13 Permission denied\n"),
                    lib_line("drvKEYPAD_init", "drvKEYPAD.cpp",
                             "Could not open the keypad device, errno=2\n")));
    EXPECT_EQ(lib->var<int>("Net_fd"), -1);
    // No descriptor remains after the failures, which agrees with Net_fd holding -1.
    EXPECT_THAT(phone.open_fds(), IsEmpty());
}

TEST_F(LoadTest, EveryInstanceRunsItsInitialisersAgain)
{
    full_phone();
    load();
    lib.reset();  // the first instance unloaded
    // Unloading leaves all four descriptors open, so a process that loads the library again
    // gathers another set.
    EXPECT_THAT(phone.open_fds(), ::testing::SizeIs(4));  // never closed by the library
    // Forgets the first instance's opens; otherwise the count below would include both loads.
    phone.clear_records();
    load();
    EXPECT_THAT(device_opens(phone), ::testing::SizeIs(4));
}

}  // namespace
