// The library on the model network driver: what is set can be read back,
// and the driver refuses what a driver would refuse.
#include <sys/ioctl.h>

#include <cerrno>
#include <sstream>

#include "switch_phone.h"
#include "tovansim/net_driver.h"

using namespace switch_test;
using tovansim::NetDriver;
using tovansim::SwitchState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fixture that puts the library on a phone whose network device is answered by the model driver.
// The constructor leaves the library ready, so tests call through *lib at once and compare against
// driver.state(). Throughout, mask bit 0x001 is ports[0], 0x002 is ports[1] and 0x400 is ports[2],
// so 0x403 means all three.
class ModelSwitch : public PhoneTest {
protected:
    ModelSwitch()
    {
        phone.dt_node("ethernet");
        phone.stream("/dev/input/event0");
        // The handler answers the ioctls and record_size tells how many bytes a request carries.
        // The device has to be in place before boot(), because the library opens it while starting
        // up.
        phone.device(kNet, driver.handler(), driver.record_size());
        boot();
    }

    // Members are initialised before the constructor body runs, so handler() and record_size() can
    // already be taken from it there.
    NetDriver driver;
};

// A per-port setting and its getter, which takes one external port.
struct PortSetting {
    const char *name;
    int (*set)(const Library &, uint32_t mask, uint32_t value);
    int (*get)(const Library &, uint32_t mask, uint32_t *value);
    // With the default here, the read-back would pass even if the setter did nothing. Mdix uses 0
    // for that reason: its default is not 0.
    uint32_t value;  // not the default
    // Pointer to the field in the driver's own state, so one test body can check any setting
    // without going through the getter.
    uint32_t tovansim::SwitchPort::*field;
};

// TOVAN_FN needs the function's name in the source, so a table cannot hold just a string. A lambda
// without captures converts to the plain function pointer in PortSetting, and it takes the library
// as an argument because none is loaded yet when the table is built.
#define SETTER(fn) [](const Library &l, uint32_t m, uint32_t v) { return TOVAN_FN(l, fn)(m, v); }
#define GETTER(fn) [](const Library &l, uint32_t m, uint32_t *v) { return TOVAN_FN(l, fn)(m, v); }

const PortSetting kPortSettings[] = {
    {"Mdix", SETTER(L2Switch_SetAutoMDIXPort), GETTER(L2Switch_GetAutoMDIXPort), 0,
     &tovansim::SwitchPort::mdix_mode},
    {"Stp", SETTER(L2Switch_setStpState), GETTER(L2Switch_getStpState), 3,
     &tovansim::SwitchPort::stp_state},
    {"FlowControl", SETTER(L2Switch_SetFlowControlMode), GETTER(L2Switch_GetFlowControlMode), 1,
     &tovansim::SwitchPort::flow_control},
    {"TestMode", SETTER(L2Switch_SetTestMode), GETTER(L2Switch_GetTestMode), 4,
     &tovansim::SwitchPort::test_mode},
    {"Eee", SETTER(L2Switch_SetEEEPort), GETTER(L2Switch_GetEEEPort), 1,
     &tovansim::SwitchPort::eee_mode},
    {"LinkMode", SETTER(L2Switch_SetLinkMode),
     [](const Library &l, uint32_t m, uint32_t *v) {
         // This getter has a third parameter that the shared signature has no room for. It is
         // passed as null, and the call must still return 0.
         return TOVAN_FN(l, L2Switch_GetLinkMode)(m, v, nullptr);
     },
     6, &tovansim::SwitchPort::link_mode},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PortSetting &s, std::ostream *os) { *os << s.name; }

class PortSettings : public ModelSwitch, public ::testing::WithParamInterface<PortSetting> {};

TEST_P(PortSettings, ASettingOfOnePortIsReadBackFromThatPortOnly)
{
    const PortSetting &s = GetParam();
    // Taken before the first set, since the defaults differ from one setting to the next and
    // cannot be written here as one constant.
    uint32_t untouched = driver.state().ports[1].*s.field;
    EXPECT_EQ(s.set(*lib, 0x001, s.value), 0);
    uint32_t value = kW;
    EXPECT_EQ(s.get(*lib, 0x001, &value), 0);
    EXPECT_EQ(value, s.value);
    // 0x002 is ports[1], which the set on 0x001 must have left alone.
    EXPECT_EQ(s.get(*lib, 0x002, &value), 0);
    EXPECT_EQ(value, untouched);
    // A set of ports reaches each of them.
    EXPECT_EQ(s.set(*lib, 0x403, s.value), 0);
    // Only ports[1] and ports[2] are checked: ports[0] already held the value from the first set,
    // so it would prove nothing about the mask 0x403.
    EXPECT_EQ(driver.state().ports[1].*s.field, s.value);
    EXPECT_EQ(driver.state().ports[2].*s.field, s.value);
    // The library logs failed calls and rejected answers, so an empty log shows that none of the
    // calls above was complained about.
    EXPECT_THAT(phone.log(), IsEmpty());
}

// The setting's name becomes the end of the test's name, so a new table entry needs a unique name
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Model, PortSettings, ::testing::ValuesIn(kPortSettings),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(ModelSwitch, LinkStatusIsWhatThePortReports)
{
    auto get = TOVAN_FN(*lib, L2Switch_GetLinkStatus);
    // Changes the switch behind the library's back, as hardware would. The 0x400 case below goes
    // through the library's own setter instead.
    driver.set_link_status(0x001, 3);
    uint32_t status = kW;
    EXPECT_EQ(get(0x001, &status), 0);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetLinkStatus)(0x400, 2), 0);
    EXPECT_EQ(get(0x400, &status), 0);
    EXPECT_EQ(status, 2u);
    // A port reporting nonsense is caught by the library's answer check.
    driver.set_link_status(0x002, 5);
    // Put back to the start value because status still holds 2 from the last good call. The check
    // after the failed call then shows that a rejected answer is not copied out to the caller.
    status = kW;
    EXPECT_EQ(get(0x002, &status), -1);
    EXPECT_EQ(status, kW);
    // The log holds exactly this one entry, so the values 3 and 2 passed the range check silently.
    EXPECT_THAT(phone.log(), ElementsAre(check("L2Switch_GetLinkStatus",
                                               "ioctl_data.linkstatus (5) out of range [1, 4]")));
}

TEST_F(ModelSwitch, SwitchWideSettingsAreKept)
{
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_EarlyInit)(1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2SW_EthernetLedTest)(2), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetGreenEthernetPort)(1), 0);
    uint32_t green = kW;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetGreenEthernetPort)(&green), 0);
    EXPECT_EQ(green, 1u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_ResetLinkOnPort)(0x003), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_RestartAutoNeg)(0x402), 0);
    // This is a copy taken at one moment. Later calls do not show in it, so tests that go on
    // changing the switch have to fetch the state again.
    SwitchState s = driver.state();
    EXPECT_EQ(s.mdix_status, 1u);
    EXPECT_EQ(s.early_inits, 1u);
    EXPECT_EQ(s.led_test_mode, 2u);
    // The masks overlap on purpose: 0x003 resets the links of ports 0 and 1, while 0x402 restarts
    // negotiation on ports 1 and 2. Port 1 therefore counts one of both, and port 0 must count no
    // restart.
    EXPECT_EQ(s.ports[0].link_resets, 1u);
    EXPECT_EQ(s.ports[1].link_resets, 1u);
    EXPECT_EQ(s.ports[1].autoneg_restarts, 1u);
    EXPECT_EQ(s.ports[2].autoneg_restarts, 1u);
    EXPECT_EQ(s.ports[0].autoneg_restarts, 0u);
}

TEST_F(ModelSwitch, ResetSettingsKeepsWhatTheHardwareReports)
{
    driver.set_link_status(0x002, 4);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_setStpState)(0x003, 2), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_CreateVlan)(7, 0), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_ResetSettings)(), 0);
    SwitchState s = driver.state();
    EXPECT_EQ(s.ports[0].stp_state, 0u);
    EXPECT_TRUE(s.vlans.empty());
    // The status came from the hardware side through set_link_status, so the reset that clears the
    // STP state and the VLANs must not touch it.
    EXPECT_EQ(s.ports[1].link_status, 4u);
}

TEST_F(ModelSwitch, QoSMappingsReadBack)
{
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_QoSInit)(2), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetPriorityRemapping)(3, 5), 0);
    uint32_t remapped = kW;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPriorityRemapping)(3, &remapped), 0);
    EXPECT_EQ(remapped, 5u);
    // The defaults map a priority to itself here: 3 went to 5 above and must come back as 3.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetRemapToDefaults)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPriorityRemapping)(3, &remapped), 0);
    EXPECT_EQ(remapped, 3u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetMappingPriorityToQueue)(7, 1), 0);
    // The out parameter is 16 bits wide in this getter, so it starts from kH rather than the
    // 32-bit kW.
    uint16_t queue = kH;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetMappingPriorityToQueue)(7, &queue), 0);
    EXPECT_EQ(queue, 1u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetPortPriority)(0x402, 6), 0);
    uint16_t priority = kH;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPortPriority)(0x400, &priority), 0);
    EXPECT_EQ(priority, 6u);
    // Port 0 was not in the mask 0x402, so it still has priority 0 while port 2 reads 6.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPortPriority)(0x001, &priority), 0);
    EXPECT_EQ(priority, 0u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_RateLimit)(0x0003, 0x001, 1000), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_RateLimit)(0x0003, 0x001, 2000), 0);  // replaces
    SwitchState s = driver.state();
    EXPECT_EQ(s.queues, 2u);
    // Both calls name the same first two values, 0x0003 and 0x001, so the list must hold one entry
    // with the later limit of 2000, not two entries.
    EXPECT_THAT(s.rate_limits, ElementsAre(tovansim::RateLimit{0x0003, 0x001, 2000}));
}

TEST_F(ModelSwitch, AddressTableAgeingAndMirror)
{
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x01};
    auto add = TOVAN_FN(*lib, L2Switch_AddMacAddr);
    auto del = TOVAN_FN(*lib, L2Switch_DelMacAddr);
    EXPECT_EQ(add(mac, 0x001, 10, 1, 0), 0);
    // The same address with another port and VLAN is a second entry and does not overwrite the
    // first.
    EXPECT_EQ(add(mac, 0x002, 20, 0, 1), 0);
    // An ASSERT, because the next check indexes the table and must not run if it is empty.
    ASSERT_EQ(driver.state().mac_table.size(), 2u);
    EXPECT_EQ(driver.state().mac_table[0],
              (tovansim::MacEntry{{0x02, 0, 0, 0, 0, 0x01}, 0x001, 10, 1, 0}));
    // 0xFFFF deletes the address in every VLAN.
    EXPECT_EQ(del(mac, 0x003, 0xFFFF, 0), 0);
    EXPECT_TRUE(driver.state().mac_table.empty());
    // An entry that is not there is the driver's refusal.
    EXPECT_EQ(del(mac, 0x003, 10, 0), -1);
    // A driver refusal reaches the caller as -1, and the driver's errno is seen in the log. The
    // successful delete before it must have logged nothing.
    EXPECT_THAT(phone.log(), ElementsAre(ioctl_failed("L2Switch_DelMacAddr", "SWITCH_DEL_MACADDR",
                                                      ENOENT)));

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetAgeTimer)(45), 0);
    uint16_t age = kH;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetAgeTimer)(&age), 0);
    EXPECT_EQ(age, 45u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetPortMirror)(0x400, 0x002, 1), 0);
    uint32_t src = kW, dst = kW, stat = kW;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPortMirror)(&src, &dst, &stat), 0);
    EXPECT_EQ(src, 0x400u);
    EXPECT_EQ(dst, 0x002u);
    EXPECT_EQ(stat, 1u);
}

TEST_F(ModelSwitch, RulesAreKeptUntilDeleted)
{
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_RulesInit)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_AddDefaultRules)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_AddDot1xRules)(1, 2), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetRules)(1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetRulesOnPort)(0x400, 1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_ForwardBPDUs)(0x001, 0x400, 0x03, 1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_ForwardAllPackets)(0x002, 0x400, 0xFFFF, 0xFFFF, 0), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_ForwardAllPacketsNoRedirect)(0x001, 0x0001, 100, 1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_DropPackets)(0x003, 0x0002, 200), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_ShowAllRules)(), 0);
    SwitchState s = driver.state();
    EXPECT_EQ(s.default_rules, 1u);
    EXPECT_EQ(s.dot1x, 1u);
    EXPECT_EQ(s.dot1x_stat, 2u);
    EXPECT_EQ(s.rule_mode, 1u);
    EXPECT_EQ(s.ports[2].rule_mode, 1u);
    EXPECT_EQ(s.ports[0].rule_mode, 0u);
    EXPECT_THAT(s.bpdu_forwards, ElementsAre(tovansim::BpduForward{0x001, 0x400, 0x03, 1}));
    // Both kinds of forwarding share one list in the order of the calls. The variant without
    // redirect has no destination argument, so its second field is stored as 0.
    EXPECT_THAT(s.packet_forwards,
                ElementsAre(tovansim::PacketForward{0x002, 0x400, 0xFFFF, 0xFFFF, 0},
                            tovansim::PacketForward{0x001, 0, 0x0001, 100, 1}));
    EXPECT_THAT(s.packet_drops, ElementsAre(tovansim::PacketDrop{0x003, 0x0002, 200}));
    EXPECT_EQ(s.rule_listings, 1u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_DelAllRules)(), 0);
    // The earlier copy still holds the rules, so the state is read again to see the deletion.
    s = driver.state();
    EXPECT_TRUE(s.bpdu_forwards.empty());
    EXPECT_TRUE(s.packet_forwards.empty());
    EXPECT_TRUE(s.packet_drops.empty());
    EXPECT_EQ(s.default_rules, 0u);
}

TEST_F(ModelSwitch, DoSProtectionPerType)
{
    auto set = TOVAN_FN(*lib, L2Switch_SetDoSProtection);
    auto get = TOVAN_FN(*lib, L2Switch_GetDoSProtection);
    EXPECT_EQ(set(5, 1), 0);
    EXPECT_EQ(set(0, 1), 0);
    // Type 0 is switched on and then off again, which shows that clearing works and does not
    // disturb type 5. Types 1 to 4 are not set and must read 0.
    EXPECT_EQ(set(0, 0), 0);
    for (uint32_t type = 0; type <= 5; ++type) {
        uint32_t status = kW;
        EXPECT_EQ(get(type, &status), 0);
        EXPECT_EQ(status, type == 5 ? 1u : 0u) << type;
    }
}

TEST_F(ModelSwitch, VlansWithTheirPortsAndPvids)
{
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_VlanInit)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetVlanMode)(0, 1), 0);
    uint32_t status = kW;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetVlanMode)(0, &status), 0);
    EXPECT_EQ(status, 1u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_CreateVlan)(100, 2), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_AddVlanPort)(100, 0x403, 0x001), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetPVID)(100, 0x002), 0);
    uint16_t pvid = kH;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPVID)(&pvid, 0x002), 0);
    EXPECT_EQ(pvid, 100u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPVID)(&pvid, 0x001), 0);
    // Port 0 was not given a PVID and reports the default, VLAN 1.
    EXPECT_EQ(pvid, 1u);
    SwitchState s = driver.state();
    // VLAN 1 was not created by a call that names it, yet after VlanInit it is there with all
    // three ports, 0x403, in both masks.
    EXPECT_EQ(s.vlans.at(1), (tovansim::Vlan{0, 0x403, 0x403}));
    EXPECT_EQ(s.vlans.at(100), (tovansim::Vlan{2, 0x403, 0x001}));

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_CreateVlanAndAddItToPort)(10, 12, 1, 0x401, 0x400), 0);
    s = driver.state();
    // The range includes both ends: 10 to 12 gives three VLANs with the same settings, and 13 must
    // not exist. at() throws for a missing id, which fails the test.
    for (uint16_t id : {10, 11, 12}) EXPECT_EQ(s.vlans.at(id), (tovansim::Vlan{1, 0x401, 0x400}));
    EXPECT_EQ(s.vlans.count(13), 0u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_DeleteVlan)(100), 0);
    EXPECT_EQ(driver.state().vlans.count(100), 0u);
    // Checked before the refusals, so that the four log entries expected below can only come from
    // them.
    EXPECT_THAT(phone.log(), IsEmpty());

    // What the driver refuses: a VLAN that is not there, one beyond 4095,
    // a reversed range. A refusal changes nothing.
    SwitchState before = driver.state();
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_DeleteVlan)(100), -1);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_AddVlanPort)(100, 0x001, 0), -1);
    // VLAN 4096 does not exist either, but the answer is EINVAL and not ENOENT: the driver checks
    // the range of the id before it looks the VLAN up.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_AddVlanPort)(4096, 0x001, 0), -1);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_CreateVlanAndAddItToPort)(100, 10, 0, 0x001, 0), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(ioctl_failed("L2Switch_DeleteVlan", "SWITCH_VLAN_DELETE", ENOENT),
                            ioctl_failed("L2Switch_AddVlanPort", "SWITCH_VLAN_ADD_PORT", ENOENT),
                            ioctl_failed("L2Switch_AddVlanPort", "SWITCH_VLAN_ADD_PORT", EINVAL),
                            ioctl_failed("L2Switch_CreateVlanAndAddItToPort",
                                         "SWITCH_IOCTL_VLAN_AND_PORT_CREATE", EINVAL)));
    // Compares the whole state with the copy taken before the four refusals, so even a partly
    // applied range would show.
    EXPECT_TRUE(driver.state() == before);
}

TEST_F(ModelSwitch, VlanForwardingSettings)
{
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetUnknownMcastFwdDest)(1), 0);
    uint32_t mode = kW;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetUnknownMcastFwdDest)(&mode), 0);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_VLAN_no_separation)(1, 300), 0);
    EXPECT_EQ(driver.state().phy2_tags, 1u);
    EXPECT_EQ(driver.state().loop_count, 300u);
}

TEST_F(ModelSwitch, FeatureQueriesAnswerWhatTheSwitchHas)
{
    // The tests reach the features only through queries, so they are written straight into the
    // driver's state. update() runs the function on the live state, whereas changing the result of
    // state() in a local copy would have no effect.
    driver.update([](SwitchState &s) {
        s.features.priority_queues = 8;
        s.features.priority_queues_stat = 1;
        s.features.rule_entries = 128;
        s.features.eee = 0;
        s.features.acl_fields = 0x1F;
        s.ports[1].gigabit = 1;
    });
    uint16_t queues = kH;
    uint32_t stat = kW;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_IsSwitchSupportPriorityQ)(&queues, &stat), 0);
    EXPECT_EQ(queues, 8u);
    EXPECT_EQ(stat, 1u);
    uint16_t entries = kH;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_IsSwitchSupportL2TrafficRules)(&entries, &stat), 0);
    EXPECT_EQ(entries, 128u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_IsSwitchSupportEEE)(&stat), 0);
    EXPECT_EQ(stat, 0u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SwitchSupportedACLFields)(&stat), 0);
    // stat is reused from query to query. The values expected from here on, 0x1F, 1 and 0, each
    // differ from the one before, so a call that left it unwritten would fail.
    EXPECT_EQ(stat, 0x1Fu);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_IsSwitchPortSupport1G)(0x002, &stat), 0);
    EXPECT_EQ(stat, 1u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_IsSwitchPortSupport1G)(0x001, &stat), 0);
    EXPECT_EQ(stat, 0u);
}

// Requests the library never makes, straight on the device it opened.
TEST_F(ModelSwitch, UnknownRequestsFailLikeADriver)
{
    int fd = lib->var<int>("Net_fd");
    // Without an open device, ioctl would fail with EBADF in every case below and hide the real
    // answers.
    ASSERT_GE(fd, 0);
    // Sixteen zero bytes, enough for the 4 and 8 byte records that the codes below declare. The
    // zeros also mean an empty port mask, which is what the EINVAL case relies on.
    uint32_t record[4] = {};
    struct Case {
        unsigned long code;
        void *arg;
        int error;
    } cases[] = {
        {0xC0046748, record, ENOTTY},   // the number after the last switch command
        {0xC0046799, record, ENOTTY},   // another type's size and number
        {0xC00467EE, record, ENOTTY},   // an Ethernet command: not modelled
        {0xC0086701, nullptr, EFAULT},  // a record command without its record
        {0xC0086701, record, EINVAL},   // GET_LINKSTATUS for no port
    };
    for (const Case &c : cases) {
        // Cleared so that an error left over from the previous case cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(ioctl(fd, c.code, c.arg), -1) << std::hex << c.code;
        EXPECT_EQ(errno, c.error) << std::hex << c.code;
    }
    // A fresh SwitchState also matches only if starting the library changed nothing in the switch.
    EXPECT_TRUE(driver.state() == SwitchState{});
}

TEST(ModelSwitchRecords, SizeOfEveryRequestItCarries)
{
    // The temporary driver is gone at the end of this line, so the function that record_size()
    // returns must not depend on the driver it came from.
    auto size = NetDriver().record_size();
    EXPECT_EQ(size(0x30), 16u);  // the bare number carries a 16-byte record
    // For an encoded request the size sits in bits 16 to 29 of the code: 0xC0086701 has 0x008
    // there, so 8 bytes, and 0xC0186707 has 0x018, so 24.
    EXPECT_EQ(size(0xC0086701), 8u);
    EXPECT_EQ(size(0xC0186707), 24u);
    // The size bits are zero here, so no record is carried. The bare 0x30 above has none either,
    // yet must answer 16, so it cannot be worked out from the code alone.
    EXPECT_EQ(size(0x6735), 0u);
    EXPECT_EQ(size(0xC0106799), 16u);  // not the driver's: its size field
}

// Whole programs on one phone each load the driver: a file holds the switch.
using ModelSwitchOnAFile = PhoneTest;

// The fixture has no driver of its own, so the test builds one on the file and sets the phone up
// in the same order as ModelSwitch before load().
TEST_F(ModelSwitchOnAFile, DriversOnOneFileShareOneSwitch)
{
    std::string file = phone.root() + "/.sim/net-driver";
    NetDriver first(file);
    phone.dt_node("ethernet");
    phone.stream("/dev/input/event0");
    phone.device(kNet, first.handler(), first.record_size());
    load();
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x07};
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_setStpState)(0x002, 3), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_CreateVlanAndAddItToPort)(5, 6, 1, 0x003, 0x001), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_AddMacAddr)(mac, 0x001, 5, 0, 1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_QoSInit)(3), 0);
    first.update([](SwitchState &s) { s.features.priority_queues = 2; });

    NetDriver second(file);
    SwitchState seen = second.state();
    // Equality alone would also hold for two untouched switches, so the checks after it pick out
    // values that were set through the library and through update().
    EXPECT_TRUE(seen == first.state());
    EXPECT_EQ(seen.ports[1].stp_state, 3u);
    EXPECT_EQ(seen.vlans.at(6), (tovansim::Vlan{1, 0x003, 0x001}));
    ASSERT_EQ(seen.mac_table.size(), 1u);
    EXPECT_EQ(seen.mac_table[0].mac[5], 0x07);
    EXPECT_EQ(seen.queues, 3u);
    EXPECT_EQ(seen.features.priority_queues, 2u);

    // A change through the second is what the first answers.
    second.set_link_status(0x001, 4);
    uint32_t status = 0;
    // The library still talks to the first driver, which must therefore read the file again for
    // this request instead of answering from what it last knew.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetLinkStatus)(0x001, &status), 0);
    EXPECT_EQ(status, 4u);
}

TEST_F(ModelSwitchOnAFile, AFileThatIsNoStateGivesADefaultSwitch)
{
    std::string file = phone.root() + "/.sim/net-driver";
    // The second line looks like a proper state line, but the first is not the header. Nothing may
    // be taken from such a file, so queues must keep its default and not become 9.
    phone.file("/.sim/net-driver", "something else\nqueues 9\n");
    EXPECT_TRUE(NetDriver(file).state() == SwitchState{});
    phone.remove("/.sim/net-driver");
    // A missing file gives the same default switch as an unreadable one. A new driver is built for
    // the check, so nothing is carried over from the one above.
    EXPECT_TRUE(NetDriver(file).state() == SwitchState{});
}

// Every field of the state away from its default, so that a field the text
// form forgets shows in the round trip.
SwitchState everything_set()
{
    SwitchState s;
    // The 14 fields of a port take n to n + 13 and n then grows by 20, giving 11 to 24, 31 to 44
    // and 51 to 64. No two port fields share a value, so swapped fields or ports show up too.
    uint32_t n = 11;
    for (auto &p : s.ports) {
        // Values follow the declaration order of SwitchPort, and a field added there needs one
        // here or it stays at its default. The casts are needed because braces do not allow
        // narrowing to 16 bits.
        p = {n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, static_cast<uint16_t>(n + 8),
             static_cast<uint16_t>(n + 9), n + 10, n + 11, n + 12, n + 13};
        n += 20;
    }
    s.mdix_status = 101, s.early_inits = 102, s.led_test_mode = 103, s.green_ethernet_mode = 104;
    s.queues = 105;
    // No priority maps to itself: 3 goes to 4, for example, and the last goes to 9.
    s.remap = {7, 6, 5, 4, 3, 2, 1, 9};
    s.queue_of = {3, 3, 2, 2, 1, 1, 0, 9};
    s.rate_limits = {{1, 2, 3}, {4, 5, 6}};
    s.mac_table = {{{1, 2, 3, 4, 5, 6}, 0x003, 7, 1, 2}};
    s.age_seconds = 106, s.mirror_src = 107, s.mirror_dst = 108, s.mirror_stat = 109;
    s.rules_inits = 110, s.default_rules = 111, s.dot1x = 112, s.dot1x_stat = 113;
    s.rule_mode = 114, s.rule_listings = 115;
    s.bpdu_forwards = {{1, 2, 3, 4}};
    s.packet_forwards = {{1, 2, 3, 4, 5}};
    s.packet_drops = {{1, 2, 3}};
    s.dos = {1, 2, 3, 4, 5, 6};
    s.vlan_inits = 116, s.vlan_status = 117;
    // Two VLANs, so that the text form has to keep entries apart, with 4095 as the highest id the
    // driver accepts.
    s.vlans = {{5, {1, 2, 3}}, {4095, {0, 0x403, 0x400}}};
    s.unknown_mcast = 118, s.phy2_tags = 119, s.loop_count = 120;
    s.features = {201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212};
    return s;
}

TEST(ModelSwitchState, EveryFieldSurvivesTheTextForm)
{
    SwitchState set = everything_set();
    std::string text = tovansim::net_state_text(set);
    EXPECT_TRUE(tovansim::net_state_from_text(text) == set) << text;

    // Every line of the defaults' text changes: no field was left at its default.
    std::istringstream defaults(tovansim::net_state_text(SwitchState{}));
    // The header is skipped because both texts share it. The newline is part of the search so that
    // a line such as "queues 10" would not be found inside "queues 105".
    std::string line;
    std::getline(defaults, line);  // the header
    while (std::getline(defaults, line)) EXPECT_EQ(text.find(line + "\n"), std::string::npos) << line;
}

TEST_F(ModelSwitchOnAFile, EveryFieldSurvivesTheFile)
{
    std::string file = phone.root() + "/.sim/net-driver";
    // The driver that writes is destroyed at the end of this statement, so the one on the next
    // line can know the values only from the file.
    NetDriver(file).update([](SwitchState &s) { s = everything_set(); });
    EXPECT_TRUE(NetDriver(file).state() == everything_set());
}

}  // namespace
