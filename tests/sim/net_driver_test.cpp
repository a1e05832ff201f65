// The library on the model network driver: what is set can be read back,
// and the driver refuses what a driver would refuse.
#include <linux/fb.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <new>
#include <sstream>
#include <type_traits>

#include "network/switch_phone.h"
#include "tovan/eth.h"
#include "tovan/firewall.h"
#include "tovan_net_uapi.h"
#include "tovansim/net_driver.h"
#include "tovansim/requests.h"

using namespace switch_test;
using tovansim::NetDriver;
using tovansim::SwitchState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fixture for a phone whose network device is answered by a NetDriver. Each test gets its own
// driver, so settings start at the model's defaults. The tests then look from two sides: through
// the library's functions, and straight into the driver with state(), which takes no part in the
// library's path.
class ModelSwitch : public PhoneTest {
protected:
    ModelSwitch()
    {
        // The node and the device are put in place before boot(), because the tests rely on the
        // library having opened the device by the time their bodies run.
        phone.dt_node("ethernet");
        quiet_load();
        phone.device(kNet, driver.handler(), driver.record_size());
        boot();
    }

    // Members are constructed before the constructor's body runs, so the driver exists when its
    // handler is given to the phone. It is destroyed before the PhoneTest base.
    NetDriver driver;
};

// A per-port setting and its getter, which takes one external port.
struct PortSetting {
    const char *name;
    // Ports are given as mask bits: 0x001, 0x002 and 0x400 reach ports[0], ports[1] and ports[2]
    // of the model's state.
    int (*set)(const Library &, uint32_t mask, uint32_t value);
    int (*get)(const Library &, uint32_t mask, uint32_t *value);
    uint32_t value;  // not the default
    // Says where the setting must land in the driver's state, so a test can check the stored value
    // without trusting the getter.
    uint32_t tovansim::SwitchPort::*field;
};

// A lambda without captures converts to a plain function pointer, which is what PortSetting holds.
// The function is looked up in the Library passed at the call, since the table is built before a
// test has loaded one.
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
         // This getter takes a third output pointer. The lambda passes nullptr for it, so that the
         // function fits the two-argument shape shared by the table.
         return TOVAN_FN(l, L2Switch_GetLinkMode)(m, v, nullptr);
     },
     6, &tovansim::SwitchPort::link_mode},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages, instead
// of the bytes of the struct.
void PrintTo(const PortSetting &s, std::ostream *os) { *os << s.name; }

// Joins the booted phone with the table's parameter, so each PortSetting runs on a phone and
// driver of its own.
class PortSettings : public ModelSwitch, public ::testing::WithParamInterface<PortSetting> {};

// Sets one port and reads two: the port that was set must give the new value and its neighbour the
// old one. A wider mask is then checked in the driver's state.
TEST_P(PortSettings, ASettingOfOnePortIsReadBackFromThatPortOnly)
{
    const PortSetting &s = GetParam();
    // Taken before the first set and from the driver itself, so the comparison for the second port
    // doesn't need to know the default.
    uint32_t untouched = driver.state().ports[1].*s.field;
    EXPECT_EQ(s.set(*lib, 0x001, s.value), 0);
    // Preset to a marker, so a getter that returns 0 without writing its output fails the next
    // comparison.
    uint32_t value = kW;
    EXPECT_EQ(s.get(*lib, 0x001, &value), 0);
    EXPECT_EQ(value, s.value);
    EXPECT_EQ(s.get(*lib, 0x002, &value), 0);
    EXPECT_EQ(value, untouched);
    // A set of ports reaches each of them.
    EXPECT_EQ(s.set(*lib, 0x403, s.value), 0);
    // 0x403 is 0x400 + 0x002 + 0x001, so the one call has to reach all three ports. ports[0]
    // already held the value from the first set, which leaves these two to show it.
    EXPECT_EQ(driver.state().ports[1].*s.field, s.value);
    EXPECT_EQ(driver.state().ports[2].*s.field, s.value);
    // The library logs its failures here, so an empty log also rules out a complaint behind a
    // return value of 0.
    EXPECT_THAT(phone.log(), IsEmpty());
}

// The entry's name becomes the test's suffix. GoogleTest needs these to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Model, PortSettings, ::testing::ValuesIn(kPortSettings),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(ModelSwitch, LinkStatusIsWhatThePortReports)
{
    auto get = TOVAN_FN(*lib, L2Switch_GetLinkStatus);
    // Set on the driver's side, as if the hardware had reported it, so the getter is tested
    // without its setter.
    driver.set_link_status(0x001, 3);
    uint32_t status = kW;
    EXPECT_EQ(get(0x001, &status), 0);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetLinkStatus)(0x400, 2), 0);
    EXPECT_EQ(get(0x400, &status), 0);
    EXPECT_EQ(status, 2u);
    // A port reporting nonsense is caught by the library's answer check.
    driver.set_link_status(0x002, 5);
    // The marker is put back, because status still holds 2 from the last read and the check below
    // must show that a failed call leaves the caller's variable alone.
    status = kW;
    EXPECT_EQ(get(0x002, &status), -1);
    EXPECT_EQ(status, kW);
    // The driver answers the request with 5 and it is the library that turns this into -1, so the
    // log has a range message and no ioctl failure.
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
    // The two masks overlap in one port: 0x003 covers ports[0] and ports[1], and 0x402 covers
    // ports[1] and ports[2]. So ports[1] counts one of each, while ports[0] must show no restart.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_ResetLinkOnPort)(0x003), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_RestartAutoNeg)(0x402), 0);
    // A snapshot by value: later calls don't show in it, so it is taken after the last request.
    SwitchState s = driver.state();
    EXPECT_EQ(s.mdix_status, 1u);
    EXPECT_EQ(s.early_inits, 1u);
    EXPECT_EQ(s.led_test_mode, 2u);
    EXPECT_EQ(s.ports[0].link_resets, 1u);
    EXPECT_EQ(s.ports[1].link_resets, 1u);
    EXPECT_EQ(s.ports[1].autoneg_restarts, 1u);
    EXPECT_EQ(s.ports[2].autoneg_restarts, 1u);
    EXPECT_EQ(s.ports[0].autoneg_restarts, 0u);
}

// Sets both kinds of state before the reset. The STP state and the VLAN were configured and must
// go, while the link status stands for what the hardware reports and must stay 4.
TEST_F(ModelSwitch, ResetSettingsKeepsWhatTheHardwareReports)
{
    driver.set_link_status(0x002, 4);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_setStpState)(0x003, 2), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_CreateVlan)(7, 0), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_ResetSettings)(), 0);
    SwitchState s = driver.state();
    EXPECT_EQ(s.ports[0].stp_state, 0u);
    EXPECT_TRUE(s.vlans.empty());
    EXPECT_EQ(s.ports[1].link_status, 4u);
}

TEST_F(ModelSwitch, QoSMappingsReadBack)
{
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_QoSInit)(2), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetPriorityRemapping)(3, 5), 0);
    uint32_t remapped = kW;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPriorityRemapping)(3, &remapped), 0);
    EXPECT_EQ(remapped, 5u);
    // The defaults map a priority to itself, so priority 3 goes from 5 back to 3.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetRemapToDefaults)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPriorityRemapping)(3, &remapped), 0);
    EXPECT_EQ(remapped, 3u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetMappingPriorityToQueue)(7, 1), 0);
    uint16_t queue = kH;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetMappingPriorityToQueue)(7, &queue), 0);
    EXPECT_EQ(queue, 1u);

    // 0x402 names two ports. Reading 0x400 shows that the set reached beyond the lower bit, and
    // reading 0x001 shows that a port outside the mask kept 0.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_SetPortPriority)(0x402, 6), 0);
    uint16_t priority = kH;
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPortPriority)(0x400, &priority), 0);
    EXPECT_EQ(priority, 6u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetPortPriority)(0x001, &priority), 0);
    EXPECT_EQ(priority, 0u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_RateLimit)(0x0003, 0x001, 1000), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_RateLimit)(0x0003, 0x001, 2000), 0);  // replaces
    SwitchState s = driver.state();
    EXPECT_EQ(s.queues, 2u);
    // The two calls differ only in the last value, so the second takes the place of the first: one
    // entry is left, with 2000.
    EXPECT_THAT(s.rate_limits, ElementsAre(tovansim::RateLimit{0x0003, 0x001, 2000}));
}

TEST_F(ModelSwitch, AddressTableAgeingAndMirror)
{
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x01};
    auto add = TOVAN_FN(*lib, L2Switch_AddMacAddr);
    auto del = TOVAN_FN(*lib, L2Switch_DelMacAddr);
    // The same address is added under VLAN 10 and then VLAN 20. Both entries must stay, so the
    // table tells entries apart by more than the address.
    EXPECT_EQ(add(mac, 0x001, 10, 1, 0), 0);
    EXPECT_EQ(add(mac, 0x002, 20, 0, 1), 0);
    // An assertion that ends the test, since the next check indexes the first entry.
    ASSERT_EQ(driver.state().mac_table.size(), 2u);
    EXPECT_EQ(driver.state().mac_table[0],
              (tovansim::MacEntry{{0x02, 0, 0, 0, 0, 0x01}, 0x001, 10, 1, 0}));
    // 0xFFFF deletes the address in every VLAN.
    EXPECT_EQ(del(mac, 0x003, 0xFFFF, 0), 0);
    // The one delete removed the entries of VLAN 10 and VLAN 20. Its mask 0x003 covers the ports
    // of both, 0x001 and 0x002.
    EXPECT_TRUE(driver.state().mac_table.empty());
    // An entry that is not there is the driver's refusal.
    EXPECT_EQ(del(mac, 0x003, 10, 0), -1);
    // With the table already empty, the driver answers ENOENT, which the library reports as -1 and
    // one log line.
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

// Makes one request of each kind, checks the stored records field by field, then deletes them all
// at once. The plain counters show that a request reached the driver even where it leaves no
// record.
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
    // Mask 0x400 is ports[2]. The switch-wide mode set just before is kept apart from the ports'
    // modes, so ports[0] still has 0.
    EXPECT_EQ(s.ports[2].rule_mode, 1u);
    EXPECT_EQ(s.ports[0].rule_mode, 0u);
    EXPECT_THAT(s.bpdu_forwards, ElementsAre(tovansim::BpduForward{0x001, 0x400, 0x03, 1}));
    // Both forwarding calls store into one list in call order. The variant without a redirect has
    // no destination argument, and its second field is 0.
    EXPECT_THAT(s.packet_forwards,
                ElementsAre(tovansim::PacketForward{0x002, 0x400, 0xFFFF, 0xFFFF, 0},
                            tovansim::PacketForward{0x001, 0, 0x0001, 100, 1}));
    EXPECT_THAT(s.packet_drops, ElementsAre(tovansim::PacketDrop{0x003, 0x0002, 200}));
    EXPECT_EQ(s.rule_listings, 1u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_DelAllRules)(), 0);
    // The snapshot has to be taken again, because the old copy would still show the rules.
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
    // Type 5 is the highest one queried below. Type 0 is switched on and off again, so that
    // clearing is tested as well as setting.
    EXPECT_EQ(set(5, 1), 0);
    EXPECT_EQ(set(0, 1), 0);
    EXPECT_EQ(set(0, 0), 0);
    for (uint32_t type = 0; type <= 5; ++type) {
        uint32_t status = kW;
        EXPECT_EQ(get(type, &status), 0);
        // Only type 5 was left on. Type 0 must read 0 because it was cleared, and types 1 to 4
        // because a set for another type must not spill over.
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
    // Only port 0x002 was given PVID 100. The other port still answers 1.
    EXPECT_EQ(pvid, 1u);
    SwitchState s = driver.state();
    // VLAN 1 has all three ports, 0x403, though no call here creates it by number. Adding ports to
    // VLAN 100 must leave it as it was.
    EXPECT_EQ(s.vlans.at(1), (tovansim::Vlan{0, 0x403, 0x403}));
    EXPECT_EQ(s.vlans.at(100), (tovansim::Vlan{2, 0x403, 0x001}));

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_CreateVlanAndAddItToPort)(10, 12, 1, 0x401, 0x400), 0);
    s = driver.state();
    // The range includes both ends: 10 to 12 makes three VLANs with the same ports, and 13 must
    // not appear.
    for (uint16_t id : {10, 11, 12}) EXPECT_EQ(s.vlans.at(id), (tovansim::Vlan{1, 0x401, 0x400}));
    EXPECT_EQ(s.vlans.count(13), 0u);

    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_DeleteVlan)(100), 0);
    EXPECT_EQ(driver.state().vlans.count(100), 0u);
    EXPECT_THAT(phone.log(), IsEmpty());

    // What the driver refuses: a VLAN that is not there, one beyond 4095,
    // a reversed range. A refusal changes nothing.
    SwitchState before = driver.state();
    // VLAN 100 was deleted above, so this and the next call meet an id that is valid but absent:
    // ENOENT.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_DeleteVlan)(100), -1);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_AddVlanPort)(100, 0x001, 0), -1);
    // 4096 is absent too, yet the expected error is EINVAL: the range of the id is checked before
    // the table is searched.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_AddVlanPort)(4096, 0x001, 0), -1);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_CreateVlanAndAddItToPort)(100, 10, 0, 0x001, 0), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(ioctl_failed("L2Switch_DeleteVlan", "SWITCH_VLAN_DELETE", ENOENT),
                            ioctl_failed("L2Switch_AddVlanPort", "SWITCH_VLAN_ADD_PORT", ENOENT),
                            ioctl_failed("L2Switch_AddVlanPort", "SWITCH_VLAN_ADD_PORT", EINVAL),
                            ioctl_failed("L2Switch_CreateVlanAndAddItToPort",
                                         "SWITCH_IOCTL_VLAN_AND_PORT_CREATE", EINVAL)));
    // Compares the whole state, so a refused request that had changed something before failing
    // would show, such as a VLAN created from the reversed range.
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
    // The library has no setter for these features, so the test changes them in the driver's state
    // directly. ports[1] is the only port made gigabit, which lets the last two queries tell ports
    // apart.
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
    EXPECT_EQ(stat, 0x1Fu);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_IsSwitchPortSupport1G)(0x002, &stat), 0);
    EXPECT_EQ(stat, 1u);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_IsSwitchPortSupport1G)(0x001, &stat), 0);
    EXPECT_EQ(stat, 0u);
}

// Requests the library never makes, straight on the device it opened.
TEST_F(ModelSwitch, UnknownRequestsFailLikeADriver)
{
    // The library's own descriptor is used, so these requests reach the same driver as its calls
    // do.
    int fd = lib->var<int>("Net_fd");
    ASSERT_GE(fd, 0);
    // Serves two cases. Read from the start, its first words are 0, a request for no port; read
    // from record + 2, it is the pair 5 and 1.
    uint32_t record[4] = {0, 0, 5, 1};
    char rule_name[255] = "none";
    struct Case {
        // An ioctl code holds its record's size in bits 16 to 29, a type byte in bits 8 to 15 and
        // a number in the low byte. 0xC0086701 is thus size 8, type 0x67, number 1. A code matches
        // only as a whole, so a known type with an unknown number gives ENOTTY.
        unsigned long code;
        void *arg;
        int error;
    } cases[] = {
        {0xC0046748, record, ENOTTY},   // the number after the last switch command
        {0xC0046799, record, ENOTTY},   // another type's size and number
        {0xC00467F0, record, ENOTTY},   // the one number the Ethernet commands skip
        {0xC0086701, nullptr, EFAULT},  // a record command without its record
        {0xC0086701, record, EINVAL},   // GET_LINKSTATUS for no port
        {0xC00467FB, nullptr, EFAULT},  // SET_LLDP_PORT_MASK without its record
        {0xC00067EFul | sizeof(void *) << 16, record, EFAULT},  // MACPC_GET without a buffer
        {0xC00867FE, record + 2, EINVAL},  // SET_DOS_PROTECTION: mode 5 (words 2 and 3 below)
        {0xC0FF67F4, rule_name, ENOENT},   // REMOVE_RULE_BY_NAME of a rule not there
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that an errno left by the case before can't pass for this
        // one's.
        errno = 0;
        EXPECT_EQ(ioctl(fd, c.code, c.arg), -1) << std::hex << c.code;
        EXPECT_EQ(errno, c.error) << std::hex << c.code;
    }
    // No refused request may leave a trace: the state still equals a freshly made one, which also
    // shows that booting changes nothing in it.
    EXPECT_TRUE(driver.state() == SwitchState{});
}

// A rule record as the model reads it: the name in its first bytes.
template <size_t N>
std::array<uint8_t, N> rule(const char *name, uint8_t fill)
{
    std::array<uint8_t, N> r;
    // The filler isn't zero, so the bytes behind the name's terminator would show if the model
    // took them as part of the name.
    r.fill(fill);
    // Copies the terminator too, which ends the name inside the filler. The name must be shorter
    // than N.
    memcpy(r.data(), name, strlen(name) + 1);
    return r;
}

// The name as the model is expected to keep it: zeros after its end, whatever the record held
// there. Names must fit in 255 bytes.
std::array<uint8_t, 255> name_field(const char *name)
{
    std::array<uint8_t, 255> n{};
    memcpy(n.data(), name, strlen(name));
    return n;
}

TEST_F(ModelSwitch, HostInterfaceSettingsAreKept)
{
    const uint32_t tag[2] = {0x81000064, 7};
    EXPECT_EQ(TOVAN_FN(*lib, eth_8021x_multicast_processingmode_set)(3), 0);
    EXPECT_EQ(TOVAN_FN(*lib, eth_AddVlanTag)(tag), 0);
    EXPECT_EQ(TOVAN_FN(*lib, eth_SetLldpEgressPort)(0, 9), 0);
    EXPECT_EQ(TOVAN_FN(*lib, eth_enablefilter)(1, 2), 0);
    EXPECT_EQ(TOVAN_FN(*lib, firewall_CacheIP)(0xC0A80102), 0);
    // The switch's reset leaves the host interface alone.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_ResetSettings)(), 0);
    tovansim::EthState e = driver.state().eth;
    EXPECT_EQ(e.dot1x_multicast_mode, 3u);
    EXPECT_THAT(e.vlan_tag, ElementsAre(0x81000064u, 7u));
    // The call's arguments 0 and 9 reach the driver as a port mask, 0x002.
    EXPECT_EQ(e.lldp_port_mask, 0x002u);
    EXPECT_THAT(e.filter_enable, ElementsAre(1u, 2u));
    EXPECT_EQ(e.cached_ip, 0xC0A80102u);
    EXPECT_THAT(take_log(phone), IsEmpty());
}

TEST_F(ModelSwitch, PcMacAddressIsReadIntoTheCallersBufferAndCleared)
{
    driver.update([](SwitchState &s) { s.eth.pc_mac = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}; });
    // Two bytes longer than an address. The last two must keep 0xA5, which shows that exactly six
    // bytes are written, both when reading and after the clear.
    uint8_t mac[8] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_EQ(TOVAN_FN(*lib, eth_8021x_macpc_get)(mac), 0);
    EXPECT_THAT(mac, ElementsAre(0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0xA5, 0xA5));
    EXPECT_EQ(TOVAN_FN(*lib, eth_8021x_macpc_clear)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, eth_8021x_macpc_get)(mac), 0);
    EXPECT_THAT(mac, ElementsAre(0, 0, 0, 0, 0, 0, 0xA5, 0xA5));
}

TEST_F(ModelSwitch, FilterRulesAreKeptByNameUntilRemoved)
{
    // The two add functions take records of different sizes, 500 and 728 bytes, with the name at
    // the start of both.
    auto web = rule<500>("web", 0x11);
    auto dns = rule<728>("dns", 0x22);
    auto web_again = rule<728>("web", 0x33);
    EXPECT_EQ(TOVAN_FN(*lib, firewall_AddRule)(web.data()), 0);
    EXPECT_EQ(TOVAN_FN(*lib, eth_AddRule_V6)(dns.data()), 0);
    EXPECT_EQ(TOVAN_FN(*lib, eth_AddRule_V6)(web_again.data()), 0);  // replaces "web"
    // "web" was added first as a 500-byte rule and then again as a 728-byte one. It stays first in
    // the list, but its first field is now 1, as for "dns": the name alone identifies a rule, and
    // a replacement keeps the place.
    auto rules = driver.state().eth.rules;
    EXPECT_THAT(rules, ElementsAre(tovansim::FilterRule{1, name_field("web")},
                                   tovansim::FilterRule{1, name_field("dns")}));

    EXPECT_EQ(TOVAN_FN(*lib, eth_RemoveRuleByname)("web"), 0);
    EXPECT_THAT(driver.state().eth.rules, ElementsAre(tovansim::FilterRule{1, name_field("dns")}));
    // The rule was removed through the eth_ function just before, so the firewall_ one no longer
    // finds it: both work on the same list.
    EXPECT_EQ(TOVAN_FN(*lib, firewall_RemoveRuleByname)("web"), -1);
    EXPECT_THAT(take_log(phone), ElementsAre(tovansim::lib_line("firewall_RemoveRuleByname", "firewall.cpp",
                                                           "ERROR: ioctl ETH_IOCTL_REMOVE_RULE_BY_NAME failed! "
                                                           "errno=2: No such file or directory")));
    EXPECT_EQ(TOVAN_FN(*lib, firewall_ListAllRule)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, eth_RemoveALLRule)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, eth_PrintARPRequestTable)(), 0);
    tovansim::EthState e = driver.state().eth;
    EXPECT_THAT(e.rules, IsEmpty());
    EXPECT_EQ(e.rule_listings, 1u);
    EXPECT_EQ(e.arp_table_logs, 1u);
}

TEST_F(ModelSwitch, FilterVariablesByNumberAndAddressPortInfo)
{
    const uint32_t seven[4] = {7, 1, 2, 3};
    const uint32_t eight[4] = {8, 4, 5, 6};
    const uint32_t seven_again[4] = {7, 9, 9, 9};
    // The first word is the variable's number and the other three are its value. Number 7 is set
    // twice, with 8 between.
    for (const uint32_t *var : {seven, eight, seven_again}) EXPECT_EQ(TOVAN_FN(*lib, eth_SetFilterVar)(var), 0);
    std::vector<uint8_t> ip_port(720, 0x44);
    EXPECT_EQ(TOVAN_FN(*lib, firewall_Set_IP_PortInfo)(ip_port.data()), 0);
    tovansim::EthState e = driver.state().eth;
    // The second set of 7 overwrote its value in place, so 7 still comes before 8 and there is no
    // third entry.
    EXPECT_THAT(e.vars, ElementsAre(tovansim::FilterVar{7, {9, 9, 9}}, tovansim::FilterVar{8, {4, 5, 6}}));
    // The contents of this record are not compared, just the number of times it arrived.
    EXPECT_EQ(e.ip_port_infos, 1u);
}

TEST_F(ModelSwitch, FilterDoSProtectionPerMode)
{
    auto set = TOVAN_FN(*lib, firewall_SetDoSProtection);
    auto get = TOVAN_FN(*lib, firewall_GetDoSProtection);
    // Leaves modes 4 and 2 on; mode 0 is set and cleared again, so the loop below expects 1 for
    // those two and 0 for the rest.
    EXPECT_EQ(set(4, 1), 0);
    EXPECT_EQ(set(0, 1), 0);
    EXPECT_EQ(set(0, 0), 0);
    EXPECT_EQ(set(2, 1), 0);
    for (unsigned int mode = 0; mode <= 4; ++mode) {
        unsigned int state = kW;
        EXPECT_EQ(get(mode, &state), 0);
        EXPECT_EQ(state, mode == 4 || mode == 2 ? 1u : 0u) << mode;
    }
    // The switch's own protection is another table.
    EXPECT_THAT(driver.state().dos, ElementsAre(0u, 0u, 0u, 0u, 0u, 0u));
}

TEST(ModelSwitchRecords, SizeOfEveryRequestItCarries)
{
    // The driver is a temporary, destroyed at the end of this line, so the function it returns
    // must work without it.
    auto size = NetDriver().record_size();
    EXPECT_EQ(size(0x30), 16u);  // the bare number carries a 16-byte record
    // The size sits in the upper half of the code: 0xC008 gives 8 bytes, and 0xC018 below gives
    // 24.
    EXPECT_EQ(size(0xC0086701), 8u);
    EXPECT_EQ(size(0xC0186707), 24u);
    EXPECT_EQ(size(0x6735), 0u);
    EXPECT_EQ(size(0xC0106799), 16u);  // not the driver's: its size field
}

// Whole programs on one phone each load the driver: a file holds the switch.
using ModelSwitchOnAFile = PhoneTest;

TEST_F(ModelSwitchOnAFile, DriversOnOneFileShareOneSwitch)
{
    // The path is inside the phone's own root, so tests don't share a switch with each other.
    std::string file = phone.root() + "/.sim/net-driver";
    NetDriver first(file);
    phone.dt_node("ethernet");
    quiet_load();
    phone.device(kNet, first.handler(), first.record_size());
    load();
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x07};
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_setStpState)(0x002, 3), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_CreateVlanAndAddItToPort)(5, 6, 1, 0x003, 0x001), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_AddMacAddr)(mac, 0x001, 5, 0, 1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_QoSInit)(3), 0);
    // Features have no setter in the library, so this change enters the file through update(),
    // next to those made by requests.
    first.update([](SwitchState &s) { s.features.priority_queues = 2; });

    // Made after the changes and given nothing but the path, so whatever it knows came from the
    // file.
    NetDriver second(file);
    SwitchState seen = second.state();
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
    // The library talks to the first driver, which must therefore read the file again for each
    // request instead of answering from a copy of its own.
    EXPECT_EQ(TOVAN_FN(*lib, L2Switch_GetLinkStatus)(0x001, &status), 0);
    EXPECT_EQ(status, 4u);
}

TEST_F(ModelSwitchOnAFile, AFileThatIsNoStateGivesADefaultSwitch)
{
    std::string file = phone.root() + "/.sim/net-driver";
    // The second line looks like a setting, but the first is not the expected header. The whole
    // text must be refused, and queues must not become 9.
    phone.file("/.sim/net-driver", "something else\nqueues 9\n");
    EXPECT_TRUE(NetDriver(file).state() == SwitchState{});
    // A missing file is treated like an unreadable one: default state, no failure.
    phone.remove("/.sim/net-driver");
    EXPECT_TRUE(NetDriver(file).state() == SwitchState{});
}

// Every field of the state away from its default, so that a field the text
// form forgets shows in the round trip.
SwitchState everything_set()
{
    SwitchState s;
    uint32_t n = 11;
    for (auto &p : s.ports) {
        // Each port takes 14 consecutive values and n then moves on by 20, giving 11 to 24, 31 to
        // 44 and 51 to 64. With no value used twice, swapped fields or ports can't compare equal.
        // The casts are needed because braces forbid narrowing.
        p = {n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, static_cast<uint16_t>(n + 8),
             static_cast<uint16_t>(n + 9), n + 10, n + 11, n + 12, n + 13};
        n += 20;
    }
    s.mdix_status = 101, s.early_inits = 102, s.led_test_mode = 103, s.green_ethernet_mode = 104;
    s.queues = 105;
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
    // Two VLANs, one of them with the highest valid id, so the text form must carry the id as well
    // as the contents.
    s.vlans = {{5, {1, 2, 3}}, {4095, {0, 0x403, 0x400}}};
    s.unknown_mcast = 118, s.phy2_tags = 119, s.loop_count = 120;
    s.features = {201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212};
    auto &e = s.eth;
    e.dot1x_multicast_mode = 301;
    e.pc_mac = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    e.vlan_tag = {302, 303};
    e.lldp_port_mask = 3;
    e.filter_enable = {304, 305};
    e.cached_ip = 0xC0A80001;
    // The second name holds bytes that are not printable text, so the text form has to carry names
    // without relying on readable characters.
    e.rules = {{0, {'w', 'e', 'b'}}, {1, {0xFF, 0x01}}};
    e.vars = {{306, {307, 308, 309}}};
    e.ip_port_infos = 310, e.rule_listings = 311, e.arp_table_logs = 312;
    e.dos = {1, 0, 1, 0, 1};
    return s;
}

// Tests the round trip in two steps: the text must give back an equal state, and everything_set()
// must really have moved every line away from its default. Without the second step, a new field
// left out of both would go unnoticed.
TEST(ModelSwitchState, EveryFieldSurvivesTheTextForm)
{
    SwitchState set = everything_set();
    std::string text = tovansim::net_state_text(set);
    EXPECT_TRUE(tovansim::net_state_from_text(text) == set) << text;

    // Every line of the defaults' text changes: no field was left at its default.
    std::istringstream defaults(tovansim::net_state_text(SwitchState{}));
    std::string line;
    std::getline(defaults, line);  // the header
    while (std::getline(defaults, line)) EXPECT_EQ(text.find(line + "\n"), std::string::npos) << line;
}

TEST_F(ModelSwitchOnAFile, EveryFieldSurvivesTheFile)
{
    std::string file = phone.root() + "/.sim/net-driver";
    // This driver is gone at the end of the statement, so the next line can get the state only
    // from the file.
    NetDriver(file).update([](SwitchState &s) { s = everything_set(); });
    EXPECT_TRUE(NetDriver(file).state() == everything_set());
}

}  // namespace

// The trace decodes every command of the driver's table, one row each from
// the table itself: its name, its record's size, and every byte of its
// record that is not reserved shows in a field by name (the packet filter's
// opaque records show as bytes only).
namespace trace_decoding {

template <class R>
constexpr bool kOpaque = false;
// Matches opaque records of any size, so a new size needs no entry here.
template <size_t N>
constexpr bool kOpaque<tovan::net::OpaqueRecord<N>> = true;

// What the trace should know about one command, taken from the command table and from its record's
// type, so a new command is covered without writing a case by hand.
struct Row {
    const char *name;
    unsigned long code;
    size_t size;
    std::vector<uint8_t> record;  // each field's bytes 0x41, reserved bytes 0
    bool opaque;
};

template <class R>
Row row(const tovan::net::Command &c)
{
    Row r{c.name, c.code, c.record_size, {}, kOpaque<R>};
    // A command without a record keeps an empty vector, which the test below passes on as a null
    // pointer.
    if constexpr (!std::is_same_v<R, tovan::net::NoRecord>) {
        // What the record's type leaves unset is a field; what it sets to 0
        // is reserved. Volatile, so that no store is taken as dead.
        alignas(R) unsigned char bytes[sizeof(R)];
        volatile unsigned char *v = bytes;
        for (size_t i = 0; i < sizeof(R); ++i) v[i] = 0x41;
        // The missing parentheses matter. Default initialisation runs just the type's own member
        // initialisers and leaves the other bytes at 0x41, while R() or R{} would zero the fields
        // too and make them look reserved.
        new (bytes) R;
        for (size_t i = 0; i < sizeof(R); ++i) r.record.push_back(static_cast<uint8_t>(v[i]));
    }
    return r;
}

// Uses only the command's name and its record type; both are looked up in tovan::net. The trailing
// comma separates the rows in the list below.
#define TRACE_ROW(name, dir, number, Record, expected) row<tovan::net::Record>(tovan::net::name),
// The VLAN range command is not in the macro's list, so its row is added by hand after the others.
const std::vector<Row> kRows = {TOVAN_NET_COMMANDS(TRACE_ROW) row<tovan::net::VlanRangeRecord>(
    tovan::net::SWITCH_IOCTL_VLAN_AND_PORT_CREATE)};
#undef TRACE_ROW

// One case over the whole table: a process per row would cost more than the rows.
TEST(TraceDecoding, EveryCommandDecodesToItsNameAndFields)
{
    // Guards the hand-added row: if a command joins kCommands without a row here, the counts
    // differ.
    EXPECT_EQ(kRows.size(), std::size(tovan::net::kCommands));
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(tovansim::request_name(r.code), r.name);
        EXPECT_EQ(tovansim::request_record_size(r.code), r.size);
        // Must hold before going on, because the decoder reads as many bytes as the code's record
        // has.
        ASSERT_EQ(r.record.size(), r.size);
        std::vector<uint8_t> record = r.record;
        std::string plain = tovansim::request_fields(r.code, record.empty() ? nullptr : record.data());
        // There are no named fields to show in these cases, so the decoder must answer with an
        // empty string and the byte check is skipped.
        if (r.opaque || r.size == 0) {
            EXPECT_EQ(plain, "");
            continue;
        }
        ASSERT_TRUE(plain.starts_with("{\"") && plain.ends_with("}")) << plain;
        // Changes one byte at a time and compares the decoded text. A byte that was 0x41 belongs
        // to a field, so the text must change; a byte that was 0 is reserved, so it must not.
        for (size_t i = 0; i < record.size(); ++i) {
            record[i] = 0x42;
            bool shown = tovansim::request_fields(r.code, record.data()) != plain;
            EXPECT_EQ(shown, r.record[i] != 0) << "byte " << i << (shown ? " is reserved" : " is in no field");
            // Put back before the next round, so each comparison differs from the plain record in
            // a single byte.
            record[i] = r.record[i];
        }
    }
}

// A few as a reader sees them: the command's own names, an address, a name,
// and the kernel's requests, one by value and one sized by its code.
TEST(TraceDecoding, RecordsReadAsTheirFields)
{
    tovan::net::HalfWordRecord pvid{10, 0, 2};
    EXPECT_EQ(tovansim::request_fields(tovan::net::SWITCH_VLAN_GET_PVID.code, &pvid), R"({"pvid":10,"port":2})");
    // The empty group and the 0 after the VLAN id are reserved parts of the record, and the
    // expected text leaves them out.
    tovan::net::MacAddrRecord mac{{0, 0x1b, 0x2c, 0x3d, 0x4e, 0xff}, {}, 6, 100, 0, 1, 2};
    EXPECT_EQ(tovansim::request_fields(tovan::net::SWITCH_ADD_MACADDR.code, &mac),
              R"({"mac_addr":"00:1b:2c:3d:4e:ff","port_mask":6,"vlan_id":100,"entry":1,"mode":2})");
    // The quotes inside the name must come out escaped, or the result would not be valid JSON.
    tovan::net::RuleNameRecord rule{"sip \"in\""};
    EXPECT_EQ(tovansim::request_fields(tovan::net::ETH_IOCTL_REMOVE_RULE_BY_NAME.code, &rule),
              R"({"name":"sip \"in\""})");
    // This request passes its number in place of a pointer, so the decoder must print 4 and not
    // read from address 4.
    EXPECT_EQ(tovansim::request_fields(FBIOBLANK, reinterpret_cast<void *>(4)), R"({"value":4})");
    // The buffer's length is part of the code, so the name is worked out from the code's size
    // bits: 64 here, and 96 below, where EV_KEY is 1.
    EXPECT_EQ(tovansim::request_name(EVIOCGNAME(64)), "EVIOCGNAME(64)");
    EXPECT_EQ(tovansim::request_name(EVIOCGBIT(EV_KEY, 96)), "EVIOCGBIT(1, 96)");
    // A code that belongs to no known request is shown as its number in hex.
    EXPECT_EQ(tovansim::request_name(0x1234), "0x1234");
}

}  // namespace trace_decoding
