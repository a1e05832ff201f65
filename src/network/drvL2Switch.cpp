// The Layer-2 switch: every call checks its arguments, sends one request to
// the network driver and hands back what the driver answered. The switch
// state lives in the driver; nothing is kept here.
#include "tovan/l2switch.h"

#include <cstring>

#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "core/probe.h"
#include "network/net_ioctl.h"

using namespace tovan;
using namespace tovan::net;

namespace {

// Validates switch requests, packs them into fixed records and sends each to the network driver as
// one command. Setters check their arguments in order, return -1 at the first bad one and
// otherwise hand back the driver call's result. Getters also check the pointers they require
// before asking, and write through them only after the driver has succeeded and the answer's
// range, if one is given, has held. Most per-port calls and simple queries pass through a template
// that matches command to record size at compile time, then into a shared body; calls with other
// records build them in place.
struct Bounds {
    uint32_t lo;
    uint32_t hi;
};

// The range the switch defines for a getter's answer, by its record field.
struct AnswerRange {
    // Names the record's field and not the caller's parameter, so a failed answer check can be
    // told from a bad argument.
    const char *name;
    Bounds bounds;
};

// The answer may be 1 to 4, although L2Switch_SetLinkStatus accepts only 1 and 2, so a value read
// back cannot always be set again.
constexpr AnswerRange kLinkStatusAnswer{"ioctl_data.linkstatus", {1, 4}};
constexpr AnswerRange kMdixModeAnswer{"ioctl_data.mdixMode", {0, 1}};
constexpr AnswerRange kEeeModeAnswer{"ioctl_data.EEEmode", {0, 1}};
constexpr AnswerRange kGreenEthernetAnswer{"ioctl_data.GreenEthernetMode", {0, 1}};

// The shared bodies below take their command as plain values and are kept out
// of line, so that each exported function is only its call; the templates in
// front of them check at compile time that the command carries their record.

// A per-port setting: the mask by its rule, the value by its range, then
// both in one record.
[[gnu::noinline]] int set_port_value(TOVAN_SITE_PARAMS, uint32_t code, const char *command, PortRule rule,
                                     const char *mask_name, uint32_t mask, const char *value_name,
                                     uint32_t value, Bounds bounds)
{
    // The mask comes first, so a call with both arguments wrong fails on its mask. Nothing reaches
    // the driver unless both hold.
    if (!check_port_mask(TOVAN_HERE, mask_name, mask, rule)) return -1;
    if (!check::within(TOVAN_HERE, value_name, value, bounds.lo, bounds.hi)) return -1;
    PortValueRecord record{.port_mask = mask, .value = value};
    return issue(TOVAN_HERE, code, command, &record);
}

// Shares its name with the body above. The inner call gives no template argument and passes code
// and name as extra values, so it resolves to the plain function and does not recurse.
template <const Command &C>
int set_port_value(TOVAN_SITE_PARAMS, PortRule rule, const char *mask_name, uint32_t mask,
                   const char *value_name, uint32_t value, Bounds bounds)
{
    // Compares sizes only; that the command's fields mean port mask and value, in that order, has
    // to be ensured when choosing this helper.
    static_assert(C.record_size == sizeof(PortValueRecord), "not the record of this command");
    return set_port_value(TOVAN_HERE, C.code, C.name, rule, mask_name, mask, value_name, value, bounds);
}

// A per-port answer, range-checked where the switch defines its range.
[[gnu::noinline]] int get_port_value(TOVAN_SITE_PARAMS, uint32_t code, const char *command, PortRule rule,
                                     const char *mask_name, uint32_t mask, const char *out_name,
                                     uint32_t *out, const AnswerRange *range)
{
    if (!check_port_mask(TOVAN_HERE, mask_name, mask, rule)) return -1;
    // Tested before the request, so a null pointer is refused without a trip to the driver.
    if (!check::pointer(TOVAN_HERE, out_name, out)) return -1;
    PortValueRecord record{.port_mask = mask, .value = 0};
    // Any nonzero result, positive ones included, becomes -1 here, whereas the setters pass the
    // result of issue on unchanged.
    if (issue(TOVAN_HERE, code, command, &record) != 0) return -1;
    // A null range means the driver's word is handed on as it is. With the range 1 to 4, an answer
    // of 5 returns -1 and leaves the caller's variable as it was.
    if (range != nullptr &&
        !check::within(TOVAN_HERE, range->name, record.value, range->bounds.lo, range->bounds.hi))
        return -1;
    *out = record.value;
    return 0;
}

// Leaving out the last argument switches the answer check off, as the STP, flow-control, test-mode
// and 1G getters do.
template <const Command &C>
int get_port_value(TOVAN_SITE_PARAMS, PortRule rule, const char *mask_name, uint32_t mask,
                   const char *out_name, uint32_t *out, const AnswerRange *range = nullptr)
{
    static_assert(C.record_size == sizeof(PortValueRecord), "not the record of this command");
    return get_port_value(TOVAN_HERE, C.code, C.name, rule, mask_name, mask, out_name, out, range);
}

// A switch-wide answer of one word.
[[gnu::noinline]] int query_word(TOVAN_SITE_PARAMS, uint32_t code, const char *command, const char *name,
                                 uint32_t *out)
{
    if (!check::pointer(TOVAN_HERE, name, out)) return -1;
    // The request goes out with a zeroed word, since this kind of query has no input.
    WordRecord record{};
    if (issue(TOVAN_HERE, code, command, &record) != 0) return -1;
    *out = record.value;
    return 0;
}

template <const Command &C>
int query_word(TOVAN_SITE_PARAMS, const char *name, uint32_t *out)
{
    // Keeps a command with a larger record from being issued with only one word of storage behind
    // it.
    static_assert(C.record_size == sizeof(WordRecord), "not the record of this command");
    return query_word(TOVAN_HERE, C.code, C.name, name, out);
}

// A feature answer of a 16-bit count and a 32-bit word.
[[gnu::noinline]] int query_count(TOVAN_SITE_PARAMS, uint32_t code, const char *command,
                                  const char *count_name, uint16_t *count, uint32_t *stat)
{
    // Both pointers are required, unlike in L2Switch_GetLinkMode. The caller gets both results or,
    // on failure, neither.
    if (!check::pointer(TOVAN_HERE, count_name, count)) return -1;
    if (!check::pointer(TOVAN_HERE, "stat", stat)) return -1;
    HalfWordRecord record{};
    if (issue(TOVAN_HERE, code, command, &record) != 0) return -1;
    *count = record.half;
    *stat = record.word;
    return 0;
}

// Only the count's label is a parameter; the second result goes by the name "stat" for every
// caller.
template <const Command &C>
int query_count(TOVAN_SITE_PARAMS, const char *count_name, uint16_t *count, uint32_t *stat)
{
    static_assert(C.record_size == sizeof(HalfWordRecord), "not the record of this command");
    return query_count(TOVAN_HERE, C.code, C.name, count_name, count, stat);
}

// An action on ports: the mask alone in the record.
[[gnu::noinline]] int port_action(TOVAN_SITE_PARAMS, uint32_t code, const char *command, uint32_t portMask)
{
    // The port rule is fixed here, so every command sent through this helper accepts the same
    // masks.
    if (!check_port_mask(TOVAN_HERE, "portMask", portMask, PortRule::PortSetNotCpuAlone)) return -1;
    WordRecord record{.value = portMask};
    return issue(TOVAN_HERE, code, command, &record);
}

template <const Command &C>
int port_action(TOVAN_SITE_PARAMS, uint32_t portMask)
{
    static_assert(C.record_size == sizeof(WordRecord), "not the record of this command");
    return port_action(TOVAN_HERE, C.code, C.name, portMask);
}

// Accepts 1 to 0xFF, meaning at least one of the low eight bits and nothing above them: 0 and
// 0x100 are both refused.
bool check_bpdu_mask(TOVAN_SITE_PARAMS, uint32_t bpduMask)
{
    if (bpduMask != 0 && bpduMask <= 0xFF) return true;
    // Widened to match %lu and %lX; the message shows the one value twice, for example 256 =
    // 0x0100.
    unsigned long m = bpduMask;
    TOVAN_CHECK_LOG_AT(TOVAN_HERE, "%s (%lu = 0x%04lX) invalid.\n", "bpduMask", m, m);
    return false;
}

}  // namespace

// ---- Port control ------------------------------------------------------

TOVAN_EXPORT int L2Switch_EarlyInit(uint32_t mdixStatus)
{
    // The argument is unsigned, so an upper bound alone limits it to 0 or 1.
    if (!check::at_most(TOVAN_SITE, "mdixStatus", mdixStatus, 1)) return -1;
    WordRecord record{.value = mdixStatus};
    return request<SWITCH_EARLY_INIT>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_ResetSettings(void)
{
    // The form of request without a record, for commands that take no arguments and return only a
    // status.
    return request<SWITCH_RESETSETTINGS>(TOVAN_SITE);
}

TOVAN_EXPORT int L2Switch_SetAutoMDIXPort(uint32_t portMask, uint32_t mdixMode)
{
    // Takes a set of ports, while the getter below takes a single one: the record has one value
    // field, so it can answer for one port at a time.
    return set_port_value<SWITCH_SET_AUTOMDIXPORT>(TOVAN_SITE, PortRule::PortSetNotCpuAlone,
                                                   "portMask", portMask, "mdixMode", mdixMode,
                                                   {0, 1});
}

TOVAN_EXPORT int L2Switch_GetAutoMDIXPort(uint32_t portMask, uint32_t *mdixMode)
{
    // An answer other than 0 or 1 counts as failure, so a caller that gets 0 back can treat
    // mdixMode as a plain flag.
    return get_port_value<SWITCH_GET_AUTOMDIXPORT>(TOVAN_SITE, PortRule::OneExternalPort,
                                                   "portMask", portMask, "mdixMode", mdixMode,
                                                   &kMdixModeAnswer);
}

TOVAN_EXPORT int L2Switch_SetLinkStatus(uint32_t portMask, uint32_t linkStatus)
{
    // Zero is refused here, so a caller cannot use it to mean "leave as is".
    return set_port_value<SWITCH_SET_LINKSTATUS>(TOVAN_SITE, PortRule::PortSet, "portMask",
                                                 portMask, "linkStatus", linkStatus, {1, 2});
}

TOVAN_EXPORT int L2Switch_GetLinkStatus(uint32_t portMask, uint32_t *linkStatus)
{
    // Uses the OnePort rule where the MDIX getter uses OneExternalPort, so the two do not accept
    // the same masks.
    return get_port_value<SWITCH_GET_LINKSTATUS>(TOVAN_SITE, PortRule::OnePort, "portMask",
                                                 portMask, "linkStatus", linkStatus,
                                                 &kLinkStatusAnswer);
}

TOVAN_EXPORT int L2Switch_SetLinkMode(uint32_t portMask, uint32_t linkMode)
{
    // Seven modes, 0 to 6, sent as one word for all ports in the mask.
    return set_port_value<SWITCH_SET_LINKMODE>(TOVAN_SITE, PortRule::PortSet, "portMask",
                                               portMask, "linkMode", linkMode, {0, 6});
}

// Both results are optional: a caller may want either word, or neither.
TOVAN_EXPORT int L2Switch_GetLinkMode(uint32_t portMask, uint32_t *linkMode, uint32_t *linkModeExt)
{
    if (!check_port_mask(TOVAN_SITE, "portMask", portMask, PortRule::OnePort)) return -1;
    // A record of its own, because the answer is two words where PortValueRecord has room for one.
    LinkModeRecord record{.port_mask = portMask, .mode = 0, .mode_ext = 0};
    if (request<SWITCH_GET_LINKMODE>(TOVAN_SITE, record) != 0) return -1;
    // Each result is stored only if asked for. With both pointers null the call still goes to the
    // driver and tells whether the request worked.
    if (linkMode != nullptr) *linkMode = record.mode;
    if (linkModeExt != nullptr) *linkModeExt = record.mode_ext;
    return 0;
}

TOVAN_EXPORT int L2Switch_ResetLinkOnPort(uint32_t portMask)
{
    // The mask is the whole request; there is no value to range-check.
    return port_action<SWITCH_RESET_LINKONPORT>(TOVAN_SITE, portMask);
}

TOVAN_EXPORT int L2Switch_RestartAutoNeg(uint32_t portMask)
{
    return port_action<SWITCH_RESTARTAUTONEG>(TOVAN_SITE, portMask);
}

TOVAN_EXPORT int L2Switch_setStpState(uint32_t portMask, uint32_t stpState)
{
    // Four states, 0 to 3, with the range checked only on the way in.
    return set_port_value<SWITCH_SET_STPSTATE>(TOVAN_SITE, PortRule::PortSetNotCpuAlone,
                                               "portMask", portMask, "stpState", stpState, {0, 3});
}

TOVAN_EXPORT int L2Switch_getStpState(uint32_t portMask, uint32_t *stpState)
{
    // No answer range is passed, so a state outside 0 to 3 would reach the caller unchanged.
    return get_port_value<SWITCH_GET_STPSTATE>(TOVAN_SITE, PortRule::OneExternalPort, "portMask",
                                               portMask, "stpState", stpState);
}

TOVAN_EXPORT int L2Switch_SetFlowControlMode(uint32_t portBitMask, uint32_t mode)
{
    // The label follows this function's own parameter name, so a failed mask check names
    // portBitMask and not portMask.
    return set_port_value<SWITCH_SET_FLOWCONTROLMODE>(TOVAN_SITE, PortRule::PortSetNotCpuAlone,
                                                      "portBitMask", portBitMask, "mode", mode,
                                                      {0, 1});
}

TOVAN_EXPORT int L2Switch_GetFlowControlMode(uint32_t portBitMask, uint32_t *mode)
{
    // Returns the driver's mode unchecked, although the setter limits it to 0 or 1.
    return get_port_value<SWITCH_GET_FLOWCONTROLMODE>(TOVAN_SITE, PortRule::OneExternalPort,
                                                      "portBitMask", portBitMask, "mode", mode);
}

TOVAN_EXPORT int L2SW_EthernetLedTest(uint32_t ledMode)
{
    // Modes run from 1 to 3; zero is not accepted as an "off" value. No port mask is involved, so
    // the test concerns the whole switch.
    if (!check::within(TOVAN_SITE, "ledMode", ledMode, 1, 3)) return -1;
    WordRecord record{.value = ledMode};
    return request<SWITCH_ETHERNET_LEDTEST>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_SetTestMode(uint32_t portMask, uint32_t mode)
{
    // Five modes, 0 to 4, and the same port rule as the other settings that refuse the CPU port
    // alone.
    return set_port_value<SWITCH_SET_TESTMODE>(TOVAN_SITE, PortRule::PortSetNotCpuAlone,
                                               "portMask", portMask, "mode", mode, {0, 4});
}

TOVAN_EXPORT int L2Switch_GetTestMode(uint32_t portMask, uint32_t *mode)
{
    // Like the STP getter, gives no answer range, so callers should be ready for values beyond 0
    // to 4.
    return get_port_value<SWITCH_GET_TESTMODE>(TOVAN_SITE, PortRule::OneExternalPort, "portMask",
                                               portMask, "mode", mode);
}

TOVAN_EXPORT int L2Switch_SetEEEPort(uint32_t portMask, uint32_t eeeMode)
{
    // The value's label is the parameter name eeeMode, while the getter's answer check names the
    // record field, so the two failures can be told apart.
    return set_port_value<SWITCH_SET_EEE_PORT>(TOVAN_SITE, PortRule::PortSetNotCpuAlone,
                                               "portMask", portMask, "eeeMode", eeeMode, {0, 1});
}

TOVAN_EXPORT int L2Switch_GetEEEPort(uint32_t portMask, uint32_t *eeeMode)
{
    return get_port_value<SWITCH_GET_EEE_PORT>(TOVAN_SITE, PortRule::OneExternalPort, "portMask",
                                               portMask, "eeeMode", eeeMode, &kEeeModeAnswer);
}

TOVAN_EXPORT int L2Switch_SetGreenEthernetPort(uint32_t greenethernetMode)
{
    // Despite the name there is no port argument; the one word applies to the switch as a whole.
    if (!check::within(TOVAN_SITE, "greenethernetMode", greenethernetMode, 0, 1)) return -1;
    WordRecord record{.value = greenethernetMode};
    return request<SWITCH_SET_GREENETHERNET_MODE>(TOVAN_SITE, record);
}

// Does by hand what get_port_value does, since that helper needs a port mask and this record has
// none.
TOVAN_EXPORT int L2Switch_GetGreenEthernetPort(uint32_t *greenethernetMode)
{
    if (!check::pointer(TOVAN_SITE, "greenethernetMode", greenethernetMode)) return -1;
    WordRecord record{};
    if (request<SWITCH_GET_GREENETHERNET_MODE>(TOVAN_SITE, record) != 0) return -1;
    const AnswerRange &range = kGreenEthernetAnswer;
    // Tested before the store below, so an answer above 1 leaves the caller's variable alone.
    if (!check::within(TOVAN_SITE, range.name, record.value, range.bounds.lo, range.bounds.hi)) return -1;
    *greenethernetMode = record.value;
    return 0;
}

// ---- Quality of service ------------------------------------------------

namespace {
// Eight levels, 0 to 7. L2Switch_SetMappingPriorityToQueue applies the same bound to queue
// numbers.
constexpr uint32_t kMaxPriority = 7;
}

TOVAN_EXPORT int L2Switch_QoSInit(uint16_t queuNum)
{
    // This is a count, so it runs from 1 to 8, while the queues themselves are numbered 0 to 7 in
    // the mapping call below.
    if (!check::between(TOVAN_SITE, "queuNum", queuNum, 1, 8)) return -1;
    HalfRecord record{.value = queuNum};
    return request<SWITCH_QOS_INIT>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_SetRemapToDefaults(void)
{
    // Carries no argument, so it cannot be limited to a single priority.
    return request<SWITCH_SET_REMAPTODEFAULTS>(TOVAN_SITE);
}

TOVAN_EXPORT int L2Switch_SetPriorityRemapping(uint32_t priority, uint32_t remappedPri)
{
    if (!check::at_most(TOVAN_SITE, "priority", priority, kMaxPriority)) return -1;
    if (!check::at_most(TOVAN_SITE, "remappedPri", remappedPri, kMaxPriority)) return -1;
    // The priority travels in the 16-bit half and the new one in the 32-bit word. The cast loses
    // nothing, since the value is at most 7 by now.
    HalfWordRecord record{.half = static_cast<uint16_t>(priority), .word = remappedPri};
    return request<SWITCH_SET_PRIORITY_REMAPPING>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_GetPriorityRemapping(uint32_t priority, uint32_t *remappedPri)
{
    if (!check::at_most(TOVAN_SITE, "priority", priority, kMaxPriority)) return -1;
    if (!check::pointer(TOVAN_SITE, "remappedPri", remappedPri)) return -1;
    // The half word asks and the word answers: the priority goes out in `half`, and its mapping
    // comes back in `word`.
    HalfWordRecord record{.half = static_cast<uint16_t>(priority), .word = 0};
    if (request<SWITCH_GET_PRIORITY_REMAPPING>(TOVAN_SITE, record) != 0) return -1;
    *remappedPri = record.word;
    return 0;
}

TOVAN_EXPORT int L2Switch_SetMappingPriorityToQueue(uint32_t priority, uint32_t queue)
{
    if (!check::at_most(TOVAN_SITE, "priority", priority, kMaxPriority)) return -1;
    // Queue numbers share the priority bound because both run from 0 to 7. A queue of 8 is refused
    // even if L2Switch_QoSInit was given 8.
    if (!check::at_most(TOVAN_SITE, "queue", queue, kMaxPriority)) return -1;
    // Both values are already known to be at most 7, so the narrowing casts keep them intact.
    PriorityQueueRecord record{.priority = static_cast<uint16_t>(priority),
                               .queue = static_cast<uint16_t>(queue)};
    return request<SWITCH_SET_MAPPINGPRIORITYTOQUEUE>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_GetMappingPriorityToQueue(uint32_t priority, uint16_t *queue)
{
    if (!check::at_most(TOVAN_SITE, "priority", priority, kMaxPriority)) return -1;
    if (!check::pointer(TOVAN_SITE, "queue", queue)) return -1;
    // The result is 16 bits wide in the record and in the caller's variable alike, so it is handed
    // over without narrowing.
    PriorityQueueRecord record{.priority = static_cast<uint16_t>(priority), .queue = 0};
    if (request<SWITCH_GET_MAPPINGPRIORITYTOQUEUE>(TOVAN_SITE, record) != 0) return -1;
    *queue = record.queue;
    return 0;
}

TOVAN_EXPORT int L2Switch_SetPortPriority(uint32_t portMask, uint32_t Priority)
{
    if (!check_port_mask(TOVAN_SITE, "portMask", portMask, PortRule::PortSet)) return -1;
    if (!check::at_most(TOVAN_SITE, "Priority", Priority, kMaxPriority)) return -1;
    // The caller's argument has 32 bits and the record's field 16; the check against 7 has to stay
    // in front of this cast.
    PortPriorityRecord record{.port_mask = portMask, .priority = static_cast<uint16_t>(Priority)};
    return request<SWITCH_SET_PORTPRIORITY>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_GetPortPriority(uint32_t portMask, uint16_t *Priority)
{
    // One port only, where the setter takes a set, because ports in a set could differ and there
    // is one field for the answer.
    if (!check_port_mask(TOVAN_SITE, "portMask", portMask, PortRule::OnePort)) return -1;
    if (!check::pointer(TOVAN_SITE, "Priority", Priority)) return -1;
    PortPriorityRecord record{.port_mask = portMask, .priority = 0};
    if (request<SWITCH_GET_PORTPRIORITY>(TOVAN_SITE, record) != 0) return -1;
    *Priority = record.priority;
    return 0;
}

TOVAN_EXPORT int L2Switch_RateLimit(uint32_t packetMask, uint32_t portMask, uint32_t rateLimit)
{
    if (!check_packet_mask(TOVAN_SITE, "packetMask", packetMask)) return -1;
    if (!check_port_mask(TOVAN_SITE, "portMask", portMask, PortRule::PortSet)) return -1;
    // The rate is the one argument not checked here: any 32-bit value goes to the driver, zero
    // included.
    WordTripleRecord record{.first = packetMask, .second = portMask, .third = rateLimit};
    return request<SWITCH_RATE_LIMIT>(TOVAN_SITE, record);
}

// ---- Address table and mirroring ---------------------------------------

namespace {
// An Ethernet address is six bytes. The add and delete calls copy exactly that many, so the
// caller's buffer must hold at least six; the pointer check cannot tell.
constexpr size_t kMacLength = 6;
}

TOVAN_EXPORT int L2Switch_AddMacAddr(const uint8_t *mac_addr, uint32_t portBitMask, uint32_t vlanId,
                                     uint32_t flag, uint32_t mode)
{
    if (!check::pointer(TOVAN_SITE, "mac_addr", mac_addr)) return -1;
    if (!check_port_mask(TOVAN_SITE, "portBitMask", portBitMask, PortRule::OnePort)) return -1;
    if (!check_vlan_id(TOVAN_SITE, "vlanId", vlanId)) return -1;
    if (!check::within(TOVAN_SITE, "flag", flag, 0, 1)) return -1;
    if (!check::within(TOVAN_SITE, "mode", mode, 0, 1)) return -1;
    // Zeroed before the fields are filled one by one, so anything left unset goes to the driver as
    // zero and not as stack contents.
    MacAddrRecord record{};
    memcpy(record.mac_addr, mac_addr, kMacLength);
    record.port_mask = portBitMask;
    // Narrowed only after the check above; without it an identifier of 65537 would turn into 1.
    record.vlan_id = static_cast<uint16_t>(vlanId);
    // The add call's flag travels in the same field that the delete call uses for
    // lookupTableEntry.
    record.entry = flag;
    record.mode = mode;
    return request<SWITCH_ADD_MACADDR>(TOVAN_SITE, record);
}

// The identifier is checked before the address here.
TOVAN_EXPORT int L2Switch_DelMacAddr(const uint8_t *mac_addr, uint32_t portBitMask, uint16_t vlanId,
                                     uint32_t lookupTableEntry)
{
    if (!check_vlan_id_or_all(TOVAN_SITE, "vlanId", vlanId)) return -1;
    if (!check::pointer(TOVAN_SITE, "mac_addr", mac_addr)) return -1;
    if (!check_port_mask(TOVAN_SITE, "portBitMask", portBitMask, PortRule::PortSet)) return -1;
    // Three choices here, 0 to 2, against two for the flag of the add call.
    if (!check::within(TOVAN_SITE, "lookupTableEntry", lookupTableEntry, 0, 2)) return -1;
    // The delete call has no mode argument, and this initializer is what makes that field zero.
    MacAddrRecord record{};
    memcpy(record.mac_addr, mac_addr, kMacLength);
    record.port_mask = portBitMask;
    record.vlan_id = vlanId;
    record.entry = lookupTableEntry;
    return request<SWITCH_DEL_MACADDR>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_SetAgeTimer(uint16_t ageSecond)
{
    // Every 16-bit value is passed on, 0 to 65535; what zero means is up to the driver.
    HalfRecord record{.value = ageSecond};
    return request<SWITCH_SET_AGETIMER>(TOVAN_SITE, record);
}

// No answer range applies, since the setter accepts the field's whole range as well.
TOVAN_EXPORT int L2Switch_GetAgeTimer(uint16_t *ageSecond)
{
    if (!check::pointer(TOVAN_SITE, "ageSecond", ageSecond)) return -1;
    HalfRecord record{.value = 0};
    if (request<SWITCH_GET_AGETIMER>(TOVAN_SITE, record) != 0) return -1;
    *ageSecond = record.value;
    return 0;
}

TOVAN_EXPORT int L2Switch_SetPortMirror(uint32_t src_PortMask, uint32_t mirror_PortMask,
                                        uint32_t mirrorStat)
{
    // Source and destination follow different rules: any one port may be watched, but the copy has
    // to go to one external port.
    if (!check_port_mask(TOVAN_SITE, "src_PortMask", src_PortMask, PortRule::OnePort)) return -1;
    if (!check_port_mask(TOVAN_SITE, "mirror_PortMask", mirror_PortMask, PortRule::OneExternalPort))
        return -1;
    if (!check::within(TOVAN_SITE, "mirrorStat", mirrorStat, 0, 1)) return -1;
    // Comparing whole masks is enough because each names a single port. If either could be a set,
    // overlapping ports would need a bit test.
    if (src_PortMask == mirror_PortMask) {
        unsigned long m = src_PortMask;
        TOVAN_CHECK_LOG("src_PortMask (%lu) and mirror_PortMask (%lu) cannot be the same\n\n", m,
                        m);
        return -1;
    }
    // The getter below reads source, destination and state back from first, second and third, so
    // the order here must stay in step with it.
    WordTripleRecord record{.first = src_PortMask, .second = mirror_PortMask, .third = mirrorStat};
    return request<SWITCH_SET_PORTMIRROR>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_GetPortMirror(uint32_t *src_PortMask, uint32_t *mirror_PortMask,
                                        uint32_t *mirrorStat)
{
    // All three results are required, and all three pointers are tested before the driver is
    // asked, so a caller gets a full answer or none.
    if (!check::pointer(TOVAN_SITE, "src_PortMask", src_PortMask)) return -1;
    if (!check::pointer(TOVAN_SITE, "mirror_PortMask", mirror_PortMask)) return -1;
    if (!check::pointer(TOVAN_SITE, "mirrorStat", mirrorStat)) return -1;
    WordTripleRecord record{};
    if (request<SWITCH_GET_PORTMIRROR>(TOVAN_SITE, record) != 0) return -1;
    *src_PortMask = record.first;
    *mirror_PortMask = record.second;
    *mirrorStat = record.third;
    return 0;
}

// ---- Traffic rules -------------------------------------------------------

TOVAN_EXPORT int L2Switch_RulesInit(void)
{
    return request<SWITCH_RULES_INIT>(TOVAN_SITE);
}

TOVAN_EXPORT int L2Switch_AddDefaultRules(void)
{
    // Takes no arguments, so the choice of rules lies with the driver.
    return request<SWITCH_ADD_DEFAULTRULES>(TOVAN_SITE);
}

TOVAN_EXPORT int L2Switch_AddDot1xRules(uint32_t dot1x, uint32_t dot1xstat)
{
    // The two arguments are checked one by one and not against each other, so all nine
    // combinations of 0 to 2 go through.
    if (!check::within(TOVAN_SITE, "dot1x", dot1x, 0, 2)) return -1;
    if (!check::within(TOVAN_SITE, "dot1xstat", dot1xstat, 0, 2)) return -1;
    WordPairRecord record{.first = dot1x, .second = dot1xstat};
    return request<SWITCH_ADD_DOT1XRULES>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_ShowAllRules(void)
{
    // Nothing but a status comes back to the caller; there is no buffer in which rules could be
    // returned.
    return request<SWITCH_SHOW_ALLRULES>(TOVAN_SITE);
}

TOVAN_EXPORT int L2Switch_DelAllRules(void)
{
    return request<SWITCH_DELETE_ALLRULES>(TOVAN_SITE);
}

TOVAN_EXPORT int L2Switch_SetRules(uint32_t ruleMode)
{
    // Works on the whole switch; L2Switch_SetRulesOnPort below applies the same 0 or 1 to chosen
    // ports.
    if (!check::within(TOVAN_SITE, "ruleMode", ruleMode, 0, 1)) return -1;
    WordRecord record{.value = ruleMode};
    return request<SWITCH_SET_RULES>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_SetRulesOnPort(uint32_t portBitMask, uint32_t ruleMode)
{
    // The record has a port mask and a value, so the common setter fits and no separate body is
    // needed.
    return set_port_value<SWITCH_SET_RULESONPORT>(TOVAN_SITE, PortRule::PortSet, "portBitMask",
                                                  portBitMask, "ruleMode", ruleMode, {0, 1});
}

TOVAN_EXPORT int L2Switch_ForwardBPDUs(uint32_t srcPortBitMask, uint32_t dstPortBitMask,
                                       uint32_t bpduMask, uint32_t packetModifyMode)
{
    // Source and destination are checked separately and may share ports: unlike mirroring, nothing
    // compares them here.
    if (!check_port_mask(TOVAN_SITE, "srcPortBitMask", srcPortBitMask, PortRule::PortSet))
        return -1;
    if (!check_port_mask(TOVAN_SITE, "dstPortBitMask", dstPortBitMask, PortRule::PortSet))
        return -1;
    // Checked by the local helper: this mask has eight usable bits and follows neither the port
    // rule nor the packet rule.
    if (!check_bpdu_mask(TOVAN_SITE, bpduMask)) return -1;
    if (!check::within(TOVAN_SITE, "packetModifyMode", packetModifyMode, 0, 1)) return -1;
    ForwardBpduRecord record{.src_port_mask = srcPortBitMask,
                             .dst_port_mask = dstPortBitMask,
                             .bpdu_mask = bpduMask,
                             .packet_modify_mode = packetModifyMode};
    return request<SWITCH_FORWARD_BPDUS>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_ForwardAllPackets(uint32_t srcPortBitMask, uint32_t dstPortBitMask,
                                            uint32_t packetMask, uint16_t vlanId,
                                            uint32_t packetModifyMode)
{
    if (!check_port_mask(TOVAN_SITE, "srcPortBitMask", srcPortBitMask, PortRule::PortSet))
        return -1;
    if (!check_port_mask(TOVAN_SITE, "dstPortBitMask", dstPortBitMask, PortRule::PortSet))
        return -1;
    if (!check_packet_mask(TOVAN_SITE, "packetMask", packetMask)) return -1;
    // Uses the check that also lets the "all" identifier through, so one call can cover every
    // VLAN. The parameter is already 16 bits wide, so no cast is needed below.
    if (!check_vlan_id_or_all(TOVAN_SITE, "vlanId", vlanId)) return -1;
    if (!check::within(TOVAN_SITE, "packetModifyMode", packetModifyMode, 0, 1)) return -1;
    // Fields are set by name, in the record's order, which keeps five neighbouring numbers from
    // being swapped unnoticed.
    ForwardPacketsRecord record{.src_port_mask = srcPortBitMask,
                                .dst_port_mask = dstPortBitMask,
                                .packet_mask = packetMask,
                                .vlan_id = vlanId,
                                .packet_modify_mode = packetModifyMode};
    return request<SWITCH_FORWARD_ALLPACKETS>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_ForwardAllPacketsNoRedirect(uint32_t srcPortBitMask, uint32_t packetMask,
                                                      uint16_t vlanId, uint32_t packetModifyMode)
{
    if (!check_port_mask(TOVAN_SITE, "srcPortBitMask", srcPortBitMask, PortRule::PortSet))
        return -1;
    if (!check_packet_mask(TOVAN_SITE, "packetMask", packetMask)) return -1;
    if (!check_vlan_id_or_all(TOVAN_SITE, "vlanId", vlanId)) return -1;
    if (!check::within(TOVAN_SITE, "packetModifyMode", packetModifyMode, 0, 1)) return -1;
    // Has no destination field, so this variant needs a separate record type and command from
    // L2Switch_ForwardAllPackets.
    ForwardNoRedirectRecord record{.src_port_mask = srcPortBitMask,
                                   .packet_mask = packetMask,
                                   .vlan_id = vlanId,
                                      .packet_modify_mode = packetModifyMode};
    return request<SWITCH_FORWARD_ALLPACKETS_NOREDIRECT>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_DropPackets(uint32_t inPortMask, uint32_t packetMask, uint32_t vlanId)
{
    if (!check_port_mask(TOVAN_SITE, "inPortMask", inPortMask, PortRule::PortSet)) return -1;
    if (!check_packet_mask(TOVAN_SITE, "packetMask", packetMask)) return -1;
    // The stricter VLAN check: a drop rule needs one particular VLAN, while the forwarding calls
    // above can name all. It also protects the cast to 16 bits below.
    if (!check_vlan_id(TOVAN_SITE, "vlanId", vlanId)) return -1;
    DropPacketsRecord record{.in_port_mask = inPortMask,
                             .packet_mask = packetMask,
                             .vlan_id = static_cast<uint16_t>(vlanId)};
    return request<SWITCH_DROP_PACKETS>(TOVAN_SITE, record);
}

namespace {
// Six protection types, 0 to 5; the setter and getter share the bound so that both accept the same
// types.
constexpr uint32_t kMaxDoSType = 5;
}

TOVAN_EXPORT int L2Switch_SetDoSProtection(uint32_t eDoSType, uint32_t eStatus)
{
    if (!check::within(TOVAN_SITE, "eDoSType", eDoSType, 0, kMaxDoSType)) return -1;
    if (!check::within(TOVAN_SITE, "eStatus", eStatus, 0, 1)) return -1;
    // One type is switched per call, so changing all six takes six calls.
    WordPairRecord record{.first = eDoSType, .second = eStatus};
    return request<SWITCH_SET_DOS_PROTECTION>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_GetDoSProtection(uint32_t eDoSType, uint32_t *pStatus)
{
    if (!check::within(TOVAN_SITE, "eDoSType", eDoSType, 0, kMaxDoSType)) return -1;
    if (!check::pointer(TOVAN_SITE, "pStatus", pStatus)) return -1;
    // The type goes out in `first` and the status comes back in `second`, the fields the setter
    // uses for the same two values.
    WordPairRecord record{.first = eDoSType, .second = 0};
    if (request<SWITCH_GET_DOS_PROTECTION>(TOVAN_SITE, record) != 0) return -1;
    *pStatus = record.second;
    return 0;
}

// ---- VLANs -------------------------------------------------------------

TOVAN_EXPORT int L2Switch_VlanInit(void)
{
    return request<SWITCH_VLAN_INIT>(TOVAN_SITE);
}

TOVAN_EXPORT int L2Switch_SetVlanMode(uint32_t mode, uint32_t vlanStatus)
{
    // A range of 0 to 0 leaves zero as the only accepted mode. The argument is still sent, because
    // the record has a field for it.
    if (!check::within(TOVAN_SITE, "mode", mode, 0, 0)) return -1;
    if (!check::within(TOVAN_SITE, "vlanStatus", vlanStatus, 0, 1)) return -1;
    WordPairRecord record{.first = mode, .second = vlanStatus};
    return request<SWITCH_VLAN_SET_MODE>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_GetVlanMode(uint32_t mode, uint32_t *vlanStatus)
{
    // Refuses the same modes as the setter, so anything but 0 fails before the driver is asked.
    if (!check::within(TOVAN_SITE, "mode", mode, 0, 0)) return -1;
    if (!check::pointer(TOVAN_SITE, "vlanStatus", vlanStatus)) return -1;
    WordPairRecord record{.first = mode, .second = 0};
    if (request<SWITCH_VLAN_GET_MODE>(TOVAN_SITE, record) != 0) return -1;
    *vlanStatus = record.second;
    return 0;
}

TOVAN_EXPORT int L2Switch_CreateVlan(uint32_t vlanId, uint32_t learningMode)
{
    if (!check_vlan_id(TOVAN_SITE, "vlanId", vlanId)) return -1;
    // Four learning modes here, while L2Switch_CreateVlanAndAddItToPort allows only 0 and 1.
    if (!check::within(TOVAN_SITE, "learningMode", learningMode, 0, 3)) return -1;
    HalfWordRecord record{.half = static_cast<uint16_t>(vlanId), .word = learningMode};
    return request<SWITCH_VLAN_CREATE>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_DeleteVlan(uint32_t vlanId)
{
    if (!check_vlan_id(TOVAN_SITE, "vlanId", vlanId)) return -1;
    // The identifier alone is the whole record. The check above comes first because the cast would
    // cut a larger number down to another VLAN's identifier.
    HalfRecord record{.value = static_cast<uint16_t>(vlanId)};
    return request<SWITCH_VLAN_DELETE>(TOVAN_SITE, record);
}

// The driver takes 4096 here too, one above the other VLAN calls' bound.
TOVAN_EXPORT int L2Switch_AddVlanPort(uint32_t vlanId, uint32_t portMember,
                                      uint32_t portUntagMember)
{
    // Only an upper bound is applied, so 0 passes too. 4096 still fits the 16-bit field.
    if (!check::at_most(TOVAN_SITE, "vlanId", vlanId, 4096)) return -1;
    if (!check_port_mask(TOVAN_SITE, "portMember", portMember, PortRule::PortSet)) return -1;
    // The untagged mask follows the optional rule, so it can be empty when no port is to be
    // untagged. It is not compared with portMember here.
    if (!check_port_mask(TOVAN_SITE, "portUntagMember", portUntagMember,
                         PortRule::OptionalPortSet))
        return -1;
    VlanPortRecord record{.vlan_id = static_cast<uint16_t>(vlanId),
                          .port_member = portMember,
                          .port_untag_member = portUntagMember};
    return request<SWITCH_VLAN_ADD_PORT>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_SetPVID(uint32_t vlanId, uint32_t ports)
{
    if (!check_vlan_id(TOVAN_SITE, "vlanId", vlanId)) return -1;
    if (!check_port_mask(TOVAN_SITE, "ports", ports, PortRule::PortSet)) return -1;
    // The identifier goes in the half word and the ports in the word; the getter below uses the
    // same places.
    HalfWordRecord record{.half = static_cast<uint16_t>(vlanId), .word = ports};
    return request<SWITCH_VLAN_SET_PVID>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_GetPVID(uint16_t *vlanId, uint32_t port)
{
    if (!check::pointer(TOVAN_SITE, "vlanId", vlanId)) return -1;
    if (!check_port_mask(TOVAN_SITE, "port", port, PortRule::OnePort)) return -1;
    // Here the word asks and the half word answers, the reverse of L2Switch_GetPriorityRemapping,
    // which uses the same record type.
    HalfWordRecord record{.half = 0, .word = port};
    if (request<SWITCH_VLAN_GET_PVID>(TOVAN_SITE, record) != 0) return -1;
    *vlanId = record.half;
    return 0;
}

TOVAN_EXPORT int L2Switch_SetUnknownMcastFwdDest(uint32_t mode)
{
    if (!check::at_most(TOVAN_SITE, "mode", mode, 1)) return -1;
    WordRecord record{.value = mode};
    return request<SWITCH_SET_UNKNOWN_MCAST_FWD_DEST>(TOVAN_SITE, record);
}

TOVAN_EXPORT int L2Switch_GetUnknownMcastFwdDest(uint32_t *mode)
{
    // The answer is not checked against the 0 to 1 that the setter accepts.
    return query_word<SWITCH_GET_UNKNOWN_MCAST_FWD_DEST>(TOVAN_SITE, "mode", mode);
}

TOVAN_EXPORT int L2Switch_VLAN_no_separation(uint32_t phy2Tags, uint32_t loop_count)
{
    if (!check::at_most(TOVAN_SITE, "phy2Tags", phy2Tags, 1)) return -1;
    // Zero is allowed and 4095 is the most; the count is passed on and no loop runs on this side.
    if (!check::at_most(TOVAN_SITE, "loop_count", loop_count, 4095)) return -1;
    WordPairRecord record{.first = phy2Tags, .second = loop_count};
    return request<SWITCH_VLAN_NO_SEP>(TOVAN_SITE, record);
}

// A reversed range goes to the driver as given; what it makes of one is its own.
TOVAN_EXPORT int L2Switch_CreateVlanAndAddItToPort(uint32_t vlanIDStart, uint32_t vlanIDEnd,
                                                   uint32_t learningMode, uint32_t portMember,
                                                   uint32_t portUntagMember)
{
    if (!check_vlan_id(TOVAN_SITE, "vlanIDStart", vlanIDStart)) return -1;
    if (!check_vlan_id(TOVAN_SITE, "vlanIDEnd", vlanIDEnd)) return -1;
    // Narrower than L2Switch_CreateVlan: modes 2 and 3 are refused here, so a VLAN that needs them
    // has to be created by that call.
    if (!check::within(TOVAN_SITE, "learningMode", learningMode, 0, 1)) return -1;
    if (!check_port_mask(TOVAN_SITE, "portMember", portMember, PortRule::PortSet)) return -1;
    if (!check_port_mask(TOVAN_SITE, "portUntagMember", portUntagMember,
                         PortRule::OptionalPortSet))
        return -1;
    // Both identifiers were checked before being cut to 16 bits. Equal start and end are accepted
    // too, since the two are not compared.
    VlanRangeRecord record{.vlan_id_start = static_cast<uint16_t>(vlanIDStart),
                           .vlan_id_end = static_cast<uint16_t>(vlanIDEnd),
                           .learning_mode = learningMode,
                           .port_member = portMember,
                           .port_untag_member = portUntagMember};
    return request<SWITCH_IOCTL_VLAN_AND_PORT_CREATE>(TOVAN_SITE, record);
}

// ---- Feature queries ---------------------------------------------------

TOVAN_EXPORT int L2Switch_IsSwitchPortSupport1G(uint32_t portMask, uint32_t *stat)
{
    // Although it is a yes-or-no question by name, the word in *stat is passed on without an
    // answer range.
    return get_port_value<SWITCH_ISSWITCH_PORTSUPPORT1G>(TOVAN_SITE, PortRule::OnePort,
                                                         "portMask", portMask, "stat", stat);
}

TOVAN_EXPORT int L2Switch_IsSwitchSupportPriorityQ(uint16_t *pri_q, uint32_t *stat)
{
    // Two results from one request: the count through pri_q and the driver's word through stat.
    // Both are needed, even by a caller interested in only one.
    return query_count<SWITCH_ISSWITCH_SUPPORTPRIORITYQ>(TOVAN_SITE, "pri_q", pri_q, stat);
}

TOVAN_EXPORT int L2Switch_IsSwitchSupportL2TrafficRules(uint16_t *rules_entries, uint32_t *stat)
{
    // Follows the same path as the priority-queue query; only the command and the count's label
    // differ.
    return query_count<SWITCH_ISSWITCH_SUPPORTL2_TRAFFICRULES>(TOVAN_SITE, "rules_entries",
                                                              rules_entries, stat);
}

TOVAN_EXPORT int L2Switch_IsSwitchSupportBPDUsRedirectRules(uint32_t *stat)
{
    // A return of 0 says only that the query worked. The answer itself is in *stat, which keeps
    // its old value when the call returns -1.
    return query_word<SWITCH_ISSWITCH_SUPPORTBPDUS_REDIRECTRULES>(TOVAN_SITE, "stat", stat);
}

TOVAN_EXPORT int L2Switch_VLANLearningMode(uint32_t *stat)
{
    // Reads a word for the whole switch and takes no VLAN identifier, unlike the learning mode
    // given to L2Switch_CreateVlan.
    return query_word<SWITCH_VLAN_LEARNINGMODE>(TOVAN_SITE, "stat", stat);
}

TOVAN_EXPORT int L2Switch_SwitchSupportVlanPortBasedMode(uint32_t *stat)
{
    return query_word<SWITCH_SWITCHSUPPORT_VLANPORTBASEDMODE>(TOVAN_SITE, "stat", stat);
}

TOVAN_EXPORT int L2Switch_SwitchSupportVlanDot1qMode(uint32_t *stat)
{
    return query_word<SWITCH_SWITCHSUPPORT_VLANDOT1QMODE>(TOVAN_SITE, "stat", stat);
}

TOVAN_EXPORT int L2Switch_IsSwitchSupportEEE(uint32_t *stat)
{
    // Asks about the switch as a whole; the setting of a single port comes from
    // L2Switch_GetEEEPort.
    return query_word<SWITCH_ISSWITCH_SUPPORT_EEE>(TOVAN_SITE, "stat", stat);
}

TOVAN_EXPORT int L2Switch_IsSwitchSupportGreenEthernet(uint32_t *stat)
{
    return query_word<SWITCH_ISSWITCH_SUPPORT_GREENETHERNET>(TOVAN_SITE, "stat", stat);
}

TOVAN_EXPORT int L2Switch_SwitchSupportedVlanSeparationModes(uint32_t *stat)
{
    // The word is handed over uninterpreted, so a caller has to know the driver's encoding of the
    // modes.
    return query_word<SWITCH_SWITCHSUPPORT_VLANSEPMODES>(TOVAN_SITE, "stat", stat);
}

TOVAN_EXPORT int L2Switch_SwitchSupportedACLFields(uint32_t *stat)
{
    return query_word<SWITCH_SWITCHSUPPORT_ACLFIELDS>(TOVAN_SITE, "stat", stat);
}
