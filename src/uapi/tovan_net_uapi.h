// The request interface of the phone's network driver behind /dev/tovan-net:
// its command codes and the records that go with them. The driver's side and
// ours must agree byte for byte, so the library and the virtual phone's model
// driver both include this header; it depends on nothing but the standard
// headers and holds nothing but compile-time data.
//
// Records are little-endian, 32-bit fields at multiples of 4 and 16-bit
// fields at even offsets. Every byte a layout does not name is a `reserved`
// field that defaults to 0, so no record can send anything else there.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The driver's device node. A macro, so that a message naming it is still one
// literal format string.
#define TOVAN_NET_DEVICE "/dev/tovan-net"

namespace tovan::net {

static_assert(std::endian::native == std::endian::little,
              "records are laid out in host order, which the driver reads as little-endian");

// ---- Command codes -------------------------------------------------------

// Direction bits of a code, as the Linux ioctl numbering has them.
enum class Dir : uint32_t { None = 0, Write = 1, Read = 2, ReadWrite = 3 };

constexpr uint32_t kType = 'g';

// Only here to make an out-of-range encoding a compile-time error: it cannot
// be called during constant evaluation.
inline void field_out_of_range() {}

// Bits 0-7 number, 8-15 type, 16-29 size, 30-31 direction.
consteval uint32_t encode(Dir dir, uint32_t type, uint32_t number, uint32_t size)
{
    if (number > 0xFF || type > 0xFF || size >= (1u << 14)) field_out_of_range();
    return static_cast<uint32_t>(dir) << 30 | size << 16 | type << 8 | number;
}

// One command of the driver. `record_size` is what travels behind the
// argument (0: the argument is a null pointer); it is the code's size field
// except for the one command sent as a bare number.
struct Command {
    const char *name;  // what a failed request logs
    uint32_t code;
    uint32_t record_size;
};

struct NoRecord {};

template <class Record>
inline constexpr uint32_t record_size_of = sizeof(Record);
template <>
inline constexpr uint32_t record_size_of<NoRecord> = 0;

// A command of type 'g' that carries its record's size in its code.
template <class Record>
consteval Command command(const char *name, Dir dir, uint32_t number)
{
    return {name, encode(dir, kType, number, record_size_of<Record>), record_size_of<Record>};
}

// ---- Records -------------------------------------------------------------
// One struct per layout; the commands that use each are listed with it.

// EARLY_INIT (mdixStatus), RESET_LINKONPORT and RESTARTAUTONEG (port mask),
// ETHERNET_LEDTEST (ledMode), SET/GET_GREENETHERNET_MODE, SET_RULES (ruleMode),
// SET/GET_UNKNOWN_MCAST_FWD_DEST (mode), the single-answer feature queries
// (stat), and the Ethernet words: 802.1X multicast mode, LLDP port mask,
// cached address.
struct WordRecord {
    uint32_t value;
};
static_assert(sizeof(WordRecord) == 4);
static_assert(offsetof(WordRecord, value) == 0);

// A port mask and one value: AUTOMDIXPORT, LINKSTATUS, LINKMODE (set), STPSTATE,
// FLOWCONTROLMODE, TESTMODE, EEE_PORT (set and get), SET_RULESONPORT
// (portBitMask, ruleMode), ISSWITCH_PORTSUPPORT1G (portMask, stat).
struct PortValueRecord {
    uint32_t port_mask;
    uint32_t value;
};
static_assert(sizeof(PortValueRecord) == 8);
static_assert(offsetof(PortValueRecord, port_mask) == 0);
static_assert(offsetof(PortValueRecord, value) == 4);

// Two plain words: ADD_DOT1XRULES (dot1x, dot1xstat), SET/GET_DOS_PROTECTION
// of the switch and of the packet filter (type, status), VLAN_SET/GET_MODE
// (mode, vlanStatus), VLAN_NO_SEP (phy2Tags, loop_count), and the Ethernet
// VLAN tag and filter enable.
struct WordPairRecord {
    uint32_t first;
    uint32_t second;
};
static_assert(sizeof(WordPairRecord) == 8);
static_assert(offsetof(WordPairRecord, first) == 0);
static_assert(offsetof(WordPairRecord, second) == 4);

// GET_LINKMODE: a port mask and the two link-mode words of the answer.
struct LinkModeRecord {
    uint32_t port_mask;
    uint32_t mode;
    uint32_t mode_ext;
};
static_assert(sizeof(LinkModeRecord) == 12);
static_assert(offsetof(LinkModeRecord, port_mask) == 0);
static_assert(offsetof(LinkModeRecord, mode) == 4);
static_assert(offsetof(LinkModeRecord, mode_ext) == 8);

// ADD_MACADDR and DEL_MACADDR. `entry` is the flag of an addition and the
// lookupTableEntry of a deletion; `mode` is 0 for a deletion.
struct MacAddrRecord {
    uint8_t mac_addr[6];
    uint8_t reserved0[2] = {};
    uint32_t port_mask;
    uint16_t vlan_id;
    uint16_t reserved1 = 0;
    uint32_t entry;
    uint32_t mode;
};
static_assert(sizeof(MacAddrRecord) == 24);
static_assert(offsetof(MacAddrRecord, mac_addr) == 0);
static_assert(offsetof(MacAddrRecord, reserved0) == 6);
static_assert(offsetof(MacAddrRecord, port_mask) == 8);
static_assert(offsetof(MacAddrRecord, vlan_id) == 12);
static_assert(offsetof(MacAddrRecord, reserved1) == 14);
static_assert(offsetof(MacAddrRecord, entry) == 16);
static_assert(offsetof(MacAddrRecord, mode) == 20);

// One 16-bit value: SET/GET_AGETIMER (ageSecond), QOS_INIT (queuNum),
// VLAN_DELETE (vlanId).
struct HalfRecord {
    uint16_t value;
};
static_assert(sizeof(HalfRecord) == 2);
static_assert(offsetof(HalfRecord, value) == 0);

// A 16-bit key or answer and a 32-bit word: SET/GET_PRIORITY_REMAPPING
// (priority, remappedPri), VLAN_CREATE (vlanId, learningMode), VLAN_SET_PVID
// (vlanId, ports), VLAN_GET_PVID (PVID, port), ISSWITCH_SUPPORTPRIORITYQ
// (pri_q, stat), ISSWITCH_SUPPORTL2_TRAFFICRULES (rules_entries, stat).
struct HalfWordRecord {
    uint16_t half;
    uint16_t reserved = 0;
    uint32_t word;
};
static_assert(sizeof(HalfWordRecord) == 8);
static_assert(offsetof(HalfWordRecord, half) == 0);
static_assert(offsetof(HalfWordRecord, reserved) == 2);
static_assert(offsetof(HalfWordRecord, word) == 4);

// SET/GET_MAPPINGPRIORITYTOQUEUE.
struct PriorityQueueRecord {
    uint16_t priority;
    uint16_t queue;
};
static_assert(sizeof(PriorityQueueRecord) == 4);
static_assert(offsetof(PriorityQueueRecord, priority) == 0);
static_assert(offsetof(PriorityQueueRecord, queue) == 2);

// SET/GET_PORTPRIORITY.
struct PortPriorityRecord {
    uint32_t port_mask;
    uint16_t priority;
    uint16_t reserved = 0;
};
static_assert(sizeof(PortPriorityRecord) == 8);
static_assert(offsetof(PortPriorityRecord, port_mask) == 0);
static_assert(offsetof(PortPriorityRecord, priority) == 4);
static_assert(offsetof(PortPriorityRecord, reserved) == 6);

// Three words: RATE_LIMIT (packetMask, portMask, rate limit) and
// SET/GET_PORTMIRROR (src_PortMask, mirror_PortMask, mirrorStat).
struct WordTripleRecord {
    uint32_t first;
    uint32_t second;
    uint32_t third;
};
static_assert(sizeof(WordTripleRecord) == 12);
static_assert(offsetof(WordTripleRecord, first) == 0);
static_assert(offsetof(WordTripleRecord, second) == 4);
static_assert(offsetof(WordTripleRecord, third) == 8);

// VLAN_ADD_PORT.
struct VlanPortRecord {
    uint16_t vlan_id;
    uint16_t reserved = 0;
    uint32_t port_member;
    uint32_t port_untag_member;
};
static_assert(sizeof(VlanPortRecord) == 12);
static_assert(offsetof(VlanPortRecord, vlan_id) == 0);
static_assert(offsetof(VlanPortRecord, reserved) == 2);
static_assert(offsetof(VlanPortRecord, port_member) == 4);
static_assert(offsetof(VlanPortRecord, port_untag_member) == 8);

// FORWARD_BPDUS.
struct ForwardBpduRecord {
    uint32_t src_port_mask;
    uint32_t dst_port_mask;
    uint32_t bpdu_mask;
    uint32_t packet_modify_mode;
};
static_assert(sizeof(ForwardBpduRecord) == 16);
static_assert(offsetof(ForwardBpduRecord, src_port_mask) == 0);
static_assert(offsetof(ForwardBpduRecord, dst_port_mask) == 4);
static_assert(offsetof(ForwardBpduRecord, bpdu_mask) == 8);
static_assert(offsetof(ForwardBpduRecord, packet_modify_mode) == 12);

// FORWARD_ALLPACKETS.
struct ForwardPacketsRecord {
    uint32_t src_port_mask;
    uint32_t dst_port_mask;
    uint32_t packet_mask;
    uint16_t vlan_id;
    uint16_t reserved = 0;
    uint32_t packet_modify_mode;
};
static_assert(sizeof(ForwardPacketsRecord) == 20);
static_assert(offsetof(ForwardPacketsRecord, src_port_mask) == 0);
static_assert(offsetof(ForwardPacketsRecord, dst_port_mask) == 4);
static_assert(offsetof(ForwardPacketsRecord, packet_mask) == 8);
static_assert(offsetof(ForwardPacketsRecord, vlan_id) == 12);
static_assert(offsetof(ForwardPacketsRecord, reserved) == 14);
static_assert(offsetof(ForwardPacketsRecord, packet_modify_mode) == 16);

// FORWARD_ALLPACKETS_NOREDIRECT.
struct ForwardNoRedirectRecord {
    uint32_t src_port_mask;
    uint32_t packet_mask;
    uint16_t vlan_id;
    uint16_t reserved = 0;
    uint32_t packet_modify_mode;
};
static_assert(sizeof(ForwardNoRedirectRecord) == 16);
static_assert(offsetof(ForwardNoRedirectRecord, src_port_mask) == 0);
static_assert(offsetof(ForwardNoRedirectRecord, packet_mask) == 4);
static_assert(offsetof(ForwardNoRedirectRecord, vlan_id) == 8);
static_assert(offsetof(ForwardNoRedirectRecord, reserved) == 10);
static_assert(offsetof(ForwardNoRedirectRecord, packet_modify_mode) == 12);

// DROP_PACKETS.
struct DropPacketsRecord {
    uint32_t in_port_mask;
    uint32_t packet_mask;
    uint16_t vlan_id;
    uint16_t reserved = 0;
};
static_assert(sizeof(DropPacketsRecord) == 12);
static_assert(offsetof(DropPacketsRecord, in_port_mask) == 0);
static_assert(offsetof(DropPacketsRecord, packet_mask) == 4);
static_assert(offsetof(DropPacketsRecord, vlan_id) == 8);
static_assert(offsetof(DropPacketsRecord, reserved) == 10);

// IOCTL_VLAN_AND_PORT_CREATE.
struct VlanRangeRecord {
    uint16_t vlan_id_start;
    uint16_t vlan_id_end;
    uint32_t learning_mode;
    uint32_t port_member;
    uint32_t port_untag_member;
};
static_assert(sizeof(VlanRangeRecord) == 16);
static_assert(offsetof(VlanRangeRecord, vlan_id_start) == 0);
static_assert(offsetof(VlanRangeRecord, vlan_id_end) == 2);
static_assert(offsetof(VlanRangeRecord, learning_mode) == 4);
static_assert(offsetof(VlanRangeRecord, port_member) == 8);
static_assert(offsetof(VlanRangeRecord, port_untag_member) == 12);

// 8021X_MACPC_GET: the address of the caller's buffer, which the driver
// fills. It has the pointer's own width, so a 64-bit build encodes another
// size (as the kernel's compat numbering does); the phone's code is 4 bytes.
struct BufferRecord {
    void *buffer;
};
static_assert(sizeof(BufferRecord) == sizeof(void *));
static_assert(offsetof(BufferRecord, buffer) == 0);

// Records of the packet filter whose inner layout only the filter's callers
// and the driver know: passed through byte for byte.
template <size_t N>
struct OpaqueRecord {
    uint8_t bytes[N];
};
using FilterRuleRecord = OpaqueRecord<500>;
using FilterRuleV6Record = OpaqueRecord<728>;
using FilterVarRecord = OpaqueRecord<16>;
using FilterIpPortRecord = OpaqueRecord<720>;
static_assert(sizeof(FilterRuleRecord) == 500);
static_assert(sizeof(FilterRuleV6Record) == 728);
static_assert(sizeof(FilterVarRecord) == 16);
static_assert(sizeof(FilterIpPortRecord) == 720);

// REMOVE_RULE_BY_NAME: a NUL-terminated name in a zero-filled field.
struct RuleNameRecord {
    char name[255];
};
static_assert(sizeof(RuleNameRecord) == 255);
static_assert(offsetof(RuleNameRecord, name) == 0);

// ---- The command table ---------------------------------------------------
// X(name, direction, number, record, the code the driver expects). Switch numbers
// 0x00 to 0x47 are contiguous; the Ethernet and packet-filter commands use
// 0xEE to 0xFF, all but 0xF0.

#define TOVAN_NET_COMMANDS(X)                                                                      \
    X(SWITCH_EARLY_INIT, ReadWrite, 0x00, WordRecord, 0xC0046700)                                  \
    X(SWITCH_GET_LINKSTATUS, ReadWrite, 0x01, PortValueRecord, 0xC0086701)                         \
    X(SWITCH_SET_LINKSTATUS, ReadWrite, 0x02, PortValueRecord, 0xC0086702)                         \
    X(SWITCH_SET_AUTOMDIXPORT, ReadWrite, 0x03, PortValueRecord, 0xC0086703)                       \
    X(SWITCH_GET_AUTOMDIXPORT, ReadWrite, 0x04, PortValueRecord, 0xC0086704)                       \
    X(SWITCH_SET_LINKMODE, ReadWrite, 0x05, PortValueRecord, 0xC0086705)                           \
    X(SWITCH_GET_LINKMODE, ReadWrite, 0x06, LinkModeRecord, 0xC00C6706)                            \
    X(SWITCH_ADD_MACADDR, ReadWrite, 0x07, MacAddrRecord, 0xC0186707)                              \
    X(SWITCH_DEL_MACADDR, ReadWrite, 0x08, MacAddrRecord, 0xC0186708)                              \
    X(SWITCH_SET_AGETIMER, ReadWrite, 0x09, HalfRecord, 0xC0026709)                                \
    X(SWITCH_GET_AGETIMER, ReadWrite, 0x0A, HalfRecord, 0xC002670A)                                \
    X(SWITCH_QOS_INIT, ReadWrite, 0x0B, HalfRecord, 0xC002670B)                                    \
    X(SWITCH_SET_PORTPRIORITY, ReadWrite, 0x0C, PortPriorityRecord, 0xC008670C)                    \
    X(SWITCH_GET_PORTPRIORITY, ReadWrite, 0x0D, PortPriorityRecord, 0xC008670D)                    \
    X(SWITCH_GET_PRIORITY_REMAPPING, ReadWrite, 0x0E, HalfWordRecord, 0xC008670E)                  \
    X(SWITCH_SET_PRIORITY_REMAPPING, ReadWrite, 0x0F, HalfWordRecord, 0xC008670F)                  \
    X(SWITCH_SET_REMAPTODEFAULTS, None, 0x10, NoRecord, 0x6710)                                    \
    X(SWITCH_SET_MAPPINGPRIORITYTOQUEUE, ReadWrite, 0x11, PriorityQueueRecord, 0xC0046711)         \
    X(SWITCH_GET_MAPPINGPRIORITYTOQUEUE, ReadWrite, 0x12, PriorityQueueRecord, 0xC0046712)         \
    X(SWITCH_SET_FLOWCONTROLMODE, ReadWrite, 0x13, PortValueRecord, 0xC0086713)                    \
    X(SWITCH_GET_FLOWCONTROLMODE, ReadWrite, 0x14, PortValueRecord, 0xC0086714)                    \
    X(SWITCH_RATE_LIMIT, ReadWrite, 0x15, WordTripleRecord, 0xC00C6715)                            \
    X(SWITCH_SET_PORTMIRROR, ReadWrite, 0x16, WordTripleRecord, 0xC00C6716)                        \
    X(SWITCH_GET_PORTMIRROR, ReadWrite, 0x17, WordTripleRecord, 0xC00C6717)                        \
    X(SWITCH_RULES_INIT, None, 0x18, NoRecord, 0x6718)                                             \
    X(SWITCH_ADD_DEFAULTRULES, None, 0x19, NoRecord, 0x6719)                                       \
    X(SWITCH_ADD_DOT1XRULES, ReadWrite, 0x1A, WordPairRecord, 0xC008671A)                          \
    X(SWITCH_SHOW_ALLRULES, None, 0x1B, NoRecord, 0x671B)                                          \
    X(SWITCH_DELETE_ALLRULES, None, 0x1C, NoRecord, 0x671C)                                        \
    X(SWITCH_SET_RULES, ReadWrite, 0x1D, WordRecord, 0xC004671D)                                   \
    X(SWITCH_SET_RULESONPORT, ReadWrite, 0x1E, PortValueRecord, 0xC008671E)                        \
    X(SWITCH_FORWARD_BPDUS, ReadWrite, 0x1F, ForwardBpduRecord, 0xC010671F)                        \
    X(SWITCH_FORWARD_ALLPACKETS, ReadWrite, 0x20, ForwardPacketsRecord, 0xC0146720)                \
    X(SWITCH_FORWARD_ALLPACKETS_NOREDIRECT, ReadWrite, 0x21, ForwardNoRedirectRecord,              \
      0xC0106721)                                                                                  \
    X(SWITCH_DROP_PACKETS, ReadWrite, 0x22, DropPacketsRecord, 0xC00C6722)                         \
    X(SWITCH_ISSWITCH_PORTSUPPORT1G, ReadWrite, 0x23, PortValueRecord, 0xC0086723)                 \
    X(SWITCH_ETHERNET_LEDTEST, ReadWrite, 0x24, WordRecord, 0xC0046724)                            \
    X(SWITCH_SET_TESTMODE, ReadWrite, 0x25, PortValueRecord, 0xC0086725)                           \
    X(SWITCH_GET_TESTMODE, ReadWrite, 0x26, PortValueRecord, 0xC0086726)                           \
    X(SWITCH_VLAN_INIT, None, 0x27, NoRecord, 0x6727)                                              \
    X(SWITCH_VLAN_SET_MODE, ReadWrite, 0x28, WordPairRecord, 0xC0086728)                           \
    X(SWITCH_VLAN_GET_MODE, ReadWrite, 0x29, WordPairRecord, 0xC0086729)                           \
    X(SWITCH_VLAN_CREATE, ReadWrite, 0x2A, HalfWordRecord, 0xC008672A)                             \
    X(SWITCH_VLAN_DELETE, ReadWrite, 0x2B, HalfRecord, 0xC002672B)                                 \
    X(SWITCH_VLAN_ADD_PORT, ReadWrite, 0x2C, VlanPortRecord, 0xC00C672C)                           \
    X(SWITCH_VLAN_SET_PVID, ReadWrite, 0x2D, HalfWordRecord, 0xC008672D)                           \
    X(SWITCH_VLAN_GET_PVID, ReadWrite, 0x2E, HalfWordRecord, 0xC008672E)                           \
    X(SWITCH_VLAN_NO_SEP, ReadWrite, 0x2F, WordPairRecord, 0xC008672F)                             \
    X(SWITCH_SET_UNKNOWN_MCAST_FWD_DEST, ReadWrite, 0x31, WordRecord, 0xC0046731)                  \
    X(SWITCH_GET_UNKNOWN_MCAST_FWD_DEST, ReadWrite, 0x32, WordRecord, 0xC0046732)                  \
    X(SWITCH_RESET_LINKONPORT, ReadWrite, 0x33, WordRecord, 0xC0046733)                            \
    X(SWITCH_RESTARTAUTONEG, ReadWrite, 0x34, WordRecord, 0xC0046734)                              \
    X(SWITCH_RESETSETTINGS, None, 0x35, NoRecord, 0x6735)                                          \
    X(SWITCH_SET_STPSTATE, ReadWrite, 0x36, PortValueRecord, 0xC0086736)                           \
    X(SWITCH_GET_STPSTATE, ReadWrite, 0x37, PortValueRecord, 0xC0086737)                           \
    X(SWITCH_ISSWITCH_SUPPORTPRIORITYQ, ReadWrite, 0x38, HalfWordRecord, 0xC0086738)               \
    X(SWITCH_ISSWITCH_SUPPORTL2_TRAFFICRULES, ReadWrite, 0x39, HalfWordRecord, 0xC0086739)         \
    X(SWITCH_ISSWITCH_SUPPORTBPDUS_REDIRECTRULES, ReadWrite, 0x3A, WordRecord, 0xC004673A)         \
    X(SWITCH_VLAN_LEARNINGMODE, ReadWrite, 0x3B, WordRecord, 0xC004673B)                           \
    X(SWITCH_SWITCHSUPPORT_VLANPORTBASEDMODE, ReadWrite, 0x3C, WordRecord, 0xC004673C)             \
    X(SWITCH_SWITCHSUPPORT_VLANDOT1QMODE, ReadWrite, 0x3D, WordRecord, 0xC004673D)                 \
    X(SWITCH_SET_DOS_PROTECTION, ReadWrite, 0x3E, WordPairRecord, 0xC008673E)                      \
    X(SWITCH_GET_DOS_PROTECTION, ReadWrite, 0x3F, WordPairRecord, 0xC008673F)                      \
    X(SWITCH_ISSWITCH_SUPPORT_EEE, ReadWrite, 0x40, WordRecord, 0xC0046740)                        \
    X(SWITCH_SET_EEE_PORT, ReadWrite, 0x41, PortValueRecord, 0xC0086741)                           \
    X(SWITCH_GET_EEE_PORT, ReadWrite, 0x42, PortValueRecord, 0xC0086742)                           \
    X(SWITCH_ISSWITCH_SUPPORT_GREENETHERNET, ReadWrite, 0x43, WordRecord, 0xC0046743)              \
    X(SWITCH_SET_GREENETHERNET_MODE, ReadWrite, 0x44, WordRecord, 0xC0046744)                      \
    X(SWITCH_GET_GREENETHERNET_MODE, ReadWrite, 0x45, WordRecord, 0xC0046745)                      \
    X(SWITCH_SWITCHSUPPORT_VLANSEPMODES, ReadWrite, 0x46, WordRecord, 0xC0046746)                  \
    X(SWITCH_SWITCHSUPPORT_ACLFIELDS, ReadWrite, 0x47, WordRecord, 0xC0046747)                     \
    X(ETH_IOCTL_8021X_MULTICAST_PROCESSINGMODE_SET, ReadWrite, 0xEE, WordRecord,                   \
      0xC00467EE)                                                                                  \
    X(ETH_IOCTL_8021X_MACPC_GET, ReadWrite, 0xEF, BufferRecord,                                    \
      sizeof(void *) == 4 ? 0xC00467EF : 0xC00867EF)                                               \
    X(ETH_IOCTL_ENABLE_TOVAN_FILTER, ReadWrite, 0xF1, WordPairRecord, 0xC00867F1)                  \
    X(ETH_IOCTL_CACHE_IP, ReadWrite, 0xF2, WordRecord, 0xC00467F2)                                 \
    X(ETH_IOCTL_ADD_RULE, ReadWrite, 0xF3, FilterRuleRecord, 0xC1F467F3)                           \
    X(ETH_IOCTL_REMOVE_RULE_BY_NAME, ReadWrite, 0xF4, RuleNameRecord, 0xC0FF67F4)                  \
    X(ETH_IOCTL_LIST_ALL_RULE, None, 0xF5, NoRecord, 0x67F5)                                       \
    X(ETH_IOCTL_REMOVE_ALL_RULE, None, 0xF6, NoRecord, 0x67F6)                                     \
    X(ETH_IOCTL_VLAN_TAG, ReadWrite, 0xF7, WordPairRecord, 0xC00867F7)                             \
    X(ETH_IOCTL_ADD_RULE_V6, ReadWrite, 0xF8, FilterRuleV6Record, 0xC2D867F8)                      \
    X(ETH_IOCTL_SET_VAR, ReadWrite, 0xF9, FilterVarRecord, 0xC01067F9)                             \
    X(ETH_IOCTL_ADD_IP_PORT, ReadWrite, 0xFA, FilterIpPortRecord, 0xC2D067FA)                      \
    X(ETH_IOCTL_SET_LLDP_PORT_MASK, ReadWrite, 0xFB, WordRecord, 0xC00467FB)                       \
    X(ETH_IOCTL_LOG_ARPREQUEST_TABLE, None, 0xFC, NoRecord, 0x67FC)                                \
    X(ETH_IOCTL_GET_DOS_PROTECTION, Read, 0xFD, WordPairRecord, 0x800867FD)                        \
    X(ETH_IOCTL_SET_DOS_PROTECTION, ReadWrite, 0xFE, WordPairRecord, 0xC00867FE)                   \
    X(ETH_IOCTL_8021X_MACPC_CLEAR, None, 0xFF, NoRecord, 0x67FF)

#define TOVAN_NET_DEFINE(name, dir, number, Record, expected)                                      \
    inline constexpr Command name = command<Record>(#name, Dir::dir, number);                      \
    static_assert(name.code == (expected), #name " is not the driver's code");
TOVAN_NET_COMMANDS(TOVAN_NET_DEFINE)
#undef TOVAN_NET_DEFINE

// Sent as the bare number 48 although a 16-byte VlanRangeRecord goes with
// it: type, size and direction are all 0 in the code the driver expects.
inline constexpr Command SWITCH_IOCTL_VLAN_AND_PORT_CREATE = {
    "SWITCH_IOCTL_VLAN_AND_PORT_CREATE", encode(Dir::None, 0, 0x30, 0), sizeof(VlanRangeRecord)};
static_assert(SWITCH_IOCTL_VLAN_AND_PORT_CREATE.code == 0x30);

// Every command, for whoever needs to look one up by its code.
#define TOVAN_NET_ENTRY(name, dir, number, Record, expected) name,
inline constexpr Command kCommands[] = {TOVAN_NET_COMMANDS(TOVAN_NET_ENTRY)
                                            SWITCH_IOCTL_VLAN_AND_PORT_CREATE};
#undef TOVAN_NET_ENTRY
// TOVAN_NET_COMMANDS stays defined: the virtual phone's trace decodes each
// command's record by its type, so that no row can go without.
static_assert(sizeof kCommands / sizeof kCommands[0] == 0x48 + 17,
              "72 switch commands and 17 of the Ethernet interface and packet filter");

consteval bool codes_are_distinct()
{
    for (const Command &a : kCommands)
        for (const Command &b : kCommands)
            if (&a != &b && a.code == b.code) return false;
    return true;
}
static_assert(codes_are_distinct(), "a code names one command only");

// The record size that goes with a code, or -1 for a code that is not the
// driver's.
constexpr long record_size(uint32_t code)
{
    for (const Command &c : kCommands)
        if (c.code == code) return c.record_size;
    return -1;
}

}  // namespace tovan::net
