// Every switch function: its parameters with their checks in checking order,
// a call with valid arguments, the request it must send, and what it hands
// back from the driver's answer.
#include <ostream>

#include "switch_phone.h"

namespace switch_test {

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Outs. The base flag of a stream is sticky, hence the std::dec at the end: without it, later
// numbers in the same failure message would come out in hex.
void PrintTo(const Outs &o, std::ostream *os)
{
    *os << std::hex << "w{" << o.w[0] << ", " << o.w[1] << ", " << o.w[2] << "} h{" << o.h[0]
        << ", " << o.h[1] << ", " << o.h[2] << "}" << std::dec;
}

// Shows an entry by its name in failure messages and parameter listings, in place of a dump of its
// fields.
void PrintTo(const Fn &fn, std::ostream *os) { *os << fn.name; }

// Builds an argument list that should pass the checks. Values are placed by pos, not by list
// order, because checks follows checking order: L2Switch_DelMacAddr lists positions 2, 0, 1, 3 and
// yields {1, 0x003, 0xFFFF, 2}. Each pos must be below arity, since the indexing here has no
// bounds check of its own.
Args Fn::valid_args() const
{
    Args args(arity, 1);  // unchecked pointers are valid
    for (const Param &p : checks) args[p.pos] = p.valid;
    return args;
}

// Binds the expected log line to kFile, so callers name just the function and the message.
std::string check(const char *function, const std::string &message)
{
    return tovansim::check_line(kFile, function, message);
}

// The counterpart of check() for a request that the driver refuses: it adds the command name and
// the error number to the expected line.
std::string ioctl_failed(const char *function, const char *command, int error)
{
    return ioctl_failed_in(kFile, function, command, error);
}

namespace {

// Designated initializers must follow the order in which Param declares its members, here and in
// the helpers below. Members left out, such as width, take their defaults from Param.
Param mask(const char *name, size_t pos, Rule rule, uint32_t valid, int offset)
{
    return {.name = name, .pos = pos, .kind = Kind::Mask, .valid = valid, .rule = rule,
            .offset = offset};
}

// The parameter name is fixed because the functions that take this mask share it. No limit is
// passed; the kind alone selects the rule, and each caller supplies a value that has to pass it,
// such as 0xFFFF or 0xF3FF.
Param packet(size_t pos, uint32_t valid, int offset)
{
    return {.name = "packetMask", .pos = pos, .kind = Kind::Packet, .valid = valid,
            .offset = offset};
}

Param bpdu(size_t pos, uint32_t valid, int offset)
{
    return {.name = "bpduMask", .pos = pos, .kind = Kind::Bpdu, .valid = valid, .offset = offset};
}

// "(%u) out of range [0, hi]".
Param upto(const char *name, size_t pos, uint32_t hi, uint32_t valid, int offset, int width = 4)
{
    // lo is left out because the lower bound is 0. width is the size of the field in the request,
    // not of the parameter: priority in L2Switch_SetPriorityRemapping has width 2 at offset 0,
    // while remappedPri keeps 4 bytes at offset 4.
    return {.name = name, .pos = pos, .kind = Kind::Upto, .valid = valid, .hi = hi,
            .offset = offset, .width = width};
}

// The VLAN id rule: a 32-bit parameter in a 16-bit field.
Param vlan(const char *name, size_t pos, uint32_t valid, int offset)
{
    return upto(name, pos, 4095, valid, offset, 2);
}

// Unlike vlan(), this is for functions whose parameter itself has 16 bits. narrow records that,
// and the matching CALL passes the argument through n16(). The table uses both 4095 and 0xFFFF as
// valid values.
Param vlan_or_all(size_t pos, uint32_t valid, int offset)
{
    return {.name = "vlanId", .pos = pos, .kind = Kind::VlanOrAll, .valid = valid,
            .offset = offset, .width = 2, .narrow = true};
}

// "(%d) out of range [lo, hi]".
Param range(const char *name, size_t pos, uint32_t lo, uint32_t hi, uint32_t valid, int offset,
            int width = 4)
{
    // The bounds are stored unsigned although the kind is a signed one. lo matters where 0 is
    // refused, as with linkStatus in [1, 2], and lo and hi may be equal, as with the VLAN mode in
    // [0, 0].
    return {.name = name, .pos = pos, .kind = Kind::SignedRange, .valid = valid, .lo = lo,
            .hi = hi, .offset = offset, .width = width};
}

// The argument value is a flag, not an address: 1 makes w(), h() or mac() hand over real storage,
// and 0 makes them hand over a null pointer. This lets a null check be probed through the same
// argument list as the numeric checks.
Param pointer(const char *name, size_t pos)
{
    return {.name = name, .pos = pos, .kind = Kind::Pointer, .valid = 1};
}

// k selects the output word, so a function with several outputs gets a separate slot for each and
// swapped results become visible.
uint32_t *w(const Args &a, size_t i, Outs &o, size_t k) { return a[i] ? &o.w[k] : nullptr; }
// Uses the middle one of three half-words, which leaves a neighbour on either side. A store wider
// than 16 bits would run into h[2].
uint16_t *h(const Args &a, size_t i, Outs &o) { return a[i] ? &o.h[1] : nullptr; }
// Makes the narrowing explicit for 16-bit parameters; higher bits are dropped, so 0x10005 becomes
// 5.
uint16_t n16(uint32_t v) { return static_cast<uint16_t>(v); }

// Exactly six bytes: reading past them shows under the address sanitizer.
const uint8_t kMac[6] = {0x00, 0x1A, 0xE8, 0x42, 0x9C, 0xFE};
// Looks at argument 0 only, so it fits functions that take the address first, as the add and
// delete calls do.
const uint8_t *mac(const Args &a) { return a[0] ? kMac : nullptr; }

// Expected outputs for functions that return words. Slots not given hold kW, so out_w(1) expects 1
// in w[0] and kW in the other two; the half-words keep the defaults of Outs.
Outs out_w(uint32_t a, uint32_t b = kW, uint32_t c = kW)
{
    Outs o;
    o.w = {a, b, c};
    return o;
}

// Places the value in h[1] to match h(). The second argument is for functions that fill a word as
// well: out_h(8, 1) expects 8 in h[1] and 1 in w[0].
Outs out_h(uint16_t v, uint32_t w0 = kW)
{
    Outs o;
    o.h[1] = v;
    o.w[0] = w0;
    return o;
}

// Wraps a library call in the uniform Invoke signature. The arguments are expanded inside the
// lambda, so a table row can refer to its parameters a and o by name. Both are marked maybe_unused
// because a function without parameters uses neither.
#define CALL(fn, ...)                                           \
    [](const Library &l, [[maybe_unused]] const Args &a,        \
       [[maybe_unused]] Outs &o) { return TOVAN_FN(l, fn)(__VA_ARGS__); }

// The switch-wide queries that answer one word through `stat`.
Fn stat_query(const char *name, const char *command, unsigned long code, Invoke call,
              uint32_t answer)
{
    // Sends one zero word and expects the answer word back in w[0]. The sole check is the null
    // check on stat.
    return {name,  command, code, {pointer("stat", 0)}, 1, std::move(call), Bytes().u32(0),
            Bytes().u32(answer), out_w(answer)};
}

// Each row gives the function name, the command name for log lines, the request code, the checks,
// the arity, the call, the bytes sent, the bytes answered and the expected outputs; a hook that
// adjusts arguments may follow. Setters leave the answer and outputs empty. Where a code has a
// size part above its low 16 bits, that part must equal the length of the sent bytes: 0xC0186707
// has 0x18, and L2Switch_AddMacAddr sends 24 bytes.
std::vector<Fn> make_functions()
{
    using R = Rule;
    // The order matters in one place: switch_function() falls back to the first entry.
    std::vector<Fn> f;

    // ---- Port control ----
    f.push_back({"L2Switch_EarlyInit", "SWITCH_EARLY_INIT", 0xC0046700,
                 {upto("mdixStatus", 0, 1, 1, 0)}, 1, CALL(L2Switch_EarlyInit, a[0]),
                 Bytes().u32(1), {}, {}});
    // With no parameters there are no checks and no payload, and the code has no size part.
    f.push_back({"L2Switch_ResetSettings", "SWITCH_RESETSETTINGS", 0x6735, {}, 0,
                 CALL(L2Switch_ResetSettings), {}, {}, {}});
    // Valid masks in this table are built from the bits 0x001, 0x002 and 0x400. Under
    // PortSetNotCpuAlone, 0x400 is used only together with another bit, as in 0x401 here.
    f.push_back({"L2Switch_SetAutoMDIXPort", "SWITCH_SET_AUTOMDIXPORT", 0xC0086703,
                 {mask("portMask", 0, R::PortSetNotCpuAlone, 0x401, 0),
                  range("mdixMode", 1, 0, 1, 1, 4)},
                 2, CALL(L2Switch_SetAutoMDIXPort, a[0], a[1]), Bytes().u32(0x401).u32(1), {}, {}});
    // The pattern of the port getters: the request carries the port and a zero word, the answer
    // repeats the port and fills the second word, and only that word reaches the caller. Here the
    // answer {2, 1} gives w[0] = 1.
    f.push_back({"L2Switch_GetAutoMDIXPort", "SWITCH_GET_AUTOMDIXPORT", 0xC0086704,
                 {mask("portMask", 0, R::OneExternalPort, 0x002, 0), pointer("mdixMode", 1)}, 2,
                 CALL(L2Switch_GetAutoMDIXPort, a[0], w(a, 1, o, 0)), Bytes().u32(2).u32(0),
                 Bytes().u32(2).u32(1), out_w(1)});
    f.push_back({"L2Switch_SetLinkStatus", "SWITCH_SET_LINKSTATUS", 0xC0086702,
                 {mask("portMask", 0, R::PortSet, 0x400, 0), range("linkStatus", 1, 1, 2, 2, 4)},
                 2, CALL(L2Switch_SetLinkStatus, a[0], a[1]), Bytes().u32(0x400).u32(2), {}, {}});
    // OnePort takes 0x400 by itself, whereas the rows with OneExternalPort use 0x001 or 0x002. The
    // answer 4 lies above the setter's limit of 2 and is still expected unchanged, so the getter
    // must not apply the setter's range.
    f.push_back({"L2Switch_GetLinkStatus", "SWITCH_GET_LINKSTATUS", 0xC0086701,
                 {mask("portMask", 0, R::OnePort, 0x400, 0), pointer("linkStatus", 1)}, 2,
                 CALL(L2Switch_GetLinkStatus, a[0], w(a, 1, o, 0)), Bytes().u32(0x400).u32(0),
                 Bytes().u32(0x400).u32(4), out_w(4)});
    f.push_back({"L2Switch_SetLinkMode", "SWITCH_SET_LINKMODE", 0xC0086705,
                 {mask("portMask", 0, R::PortSet, 0x003, 0), range("linkMode", 1, 0, 6, 6, 4)}, 2,
                 CALL(L2Switch_SetLinkMode, a[0], a[1]), Bytes().u32(3).u32(6), {}, {}});
    // The two output pointers have no entry in checks, so valid_args() leaves them at 1 and they
    // are real storage. Two different answer words make sure that each lands in its own output.
    f.push_back({"L2Switch_GetLinkMode", "SWITCH_GET_LINKMODE", 0xC00C6706,
                 {mask("portMask", 0, R::OnePort, 0x001, 0)}, 3,
                 CALL(L2Switch_GetLinkMode, a[0], w(a, 1, o, 0), w(a, 2, o, 1)),
                 Bytes().u32(1).u32(0).u32(0), Bytes().u32(1).u32(0x11223344).u32(0x55667788),
                 out_w(0x11223344, 0x55667788)});
    f.push_back({"L2Switch_ResetLinkOnPort", "SWITCH_RESET_LINKONPORT", 0xC0046733,
                 {mask("portMask", 0, R::PortSetNotCpuAlone, 0x003, 0)}, 1,
                 CALL(L2Switch_ResetLinkOnPort, a[0]), Bytes().u32(3), {}, {}});
    f.push_back({"L2Switch_RestartAutoNeg", "SWITCH_RESTARTAUTONEG", 0xC0046734,
                 {mask("portMask", 0, R::PortSetNotCpuAlone, 0x402, 0)}, 1,
                 CALL(L2Switch_RestartAutoNeg, a[0]), Bytes().u32(0x402), {}, {}});
    f.push_back({"L2Switch_setStpState", "SWITCH_SET_STPSTATE", 0xC0086736,
                 {mask("portMask", 0, R::PortSetNotCpuAlone, 0x002, 0),
                  range("stpState", 1, 0, 3, 3, 4)},
                 2, CALL(L2Switch_setStpState, a[0], a[1]), Bytes().u32(2).u32(3), {}, {}});
    // The answer has its top bit set and four different bytes, so a result that was cut short or
    // rearranged would not match.
    f.push_back({"L2Switch_getStpState", "SWITCH_GET_STPSTATE", 0xC0086737,
                 {mask("portMask", 0, R::OneExternalPort, 0x001, 0), pointer("stpState", 1)}, 2,
                 CALL(L2Switch_getStpState, a[0], w(a, 1, o, 0)), Bytes().u32(1).u32(0),
                 Bytes().u32(1).u32(0xDEADBEEF), out_w(0xDEADBEEF)});
    // The name strings belong to the expected check message, so they have to match the library's
    // spelling: this pair says portBitMask where the rows above say portMask.
    f.push_back({"L2Switch_SetFlowControlMode", "SWITCH_SET_FLOWCONTROLMODE", 0xC0086713,
                 {mask("portBitMask", 0, R::PortSetNotCpuAlone, 0x003, 0),
                  range("mode", 1, 0, 1, 1, 4)},
                 2, CALL(L2Switch_SetFlowControlMode, a[0], a[1]), Bytes().u32(3).u32(1), {}, {}});
    f.push_back({"L2Switch_GetFlowControlMode", "SWITCH_GET_FLOWCONTROLMODE", 0xC0086714,
                 {mask("portBitMask", 0, R::OneExternalPort, 0x002, 0), pointer("mode", 1)}, 2,
                 CALL(L2Switch_GetFlowControlMode, a[0], w(a, 1, o, 0)), Bytes().u32(2).u32(0),
                 Bytes().u32(2).u32(7), out_w(7)});
    f.push_back({"L2SW_EthernetLedTest", "SWITCH_ETHERNET_LEDTEST", 0xC0046724,
                 {range("ledMode", 0, 1, 3, 3, 0)}, 1, CALL(L2SW_EthernetLedTest, a[0]),
                 Bytes().u32(3), {}, {}});
    f.push_back({"L2Switch_SetTestMode", "SWITCH_SET_TESTMODE", 0xC0086725,
                 {mask("portMask", 0, R::PortSetNotCpuAlone, 0x001, 0),
                  range("mode", 1, 0, 4, 4, 4)},
                 2, CALL(L2Switch_SetTestMode, a[0], a[1]), Bytes().u32(1).u32(4), {}, {}});
    f.push_back({"L2Switch_GetTestMode", "SWITCH_GET_TESTMODE", 0xC0086726,
                 {mask("portMask", 0, R::OneExternalPort, 0x002, 0), pointer("mode", 1)}, 2,
                 CALL(L2Switch_GetTestMode, a[0], w(a, 1, o, 0)), Bytes().u32(2).u32(0),
                 Bytes().u32(2).u32(9), out_w(9)});
    f.push_back({"L2Switch_SetEEEPort", "SWITCH_SET_EEE_PORT", 0xC0086741,
                 {mask("portMask", 0, R::PortSetNotCpuAlone, 0x403, 0),
                  range("eeeMode", 1, 0, 1, 1, 4)},
                 2, CALL(L2Switch_SetEEEPort, a[0], a[1]), Bytes().u32(0x403).u32(1), {}, {}});
    f.push_back({"L2Switch_GetEEEPort", "SWITCH_GET_EEE_PORT", 0xC0086742,
                 {mask("portMask", 0, R::OneExternalPort, 0x001, 0), pointer("eeeMode", 1)}, 2,
                 CALL(L2Switch_GetEEEPort, a[0], w(a, 1, o, 0)), Bytes().u32(1).u32(0),
                 Bytes().u32(1).u32(1), out_w(1)});
    // The function name says Port and the command name says MODE. Both are expected text, so
    // neither can be derived from the other.
    f.push_back({"L2Switch_SetGreenEthernetPort", "SWITCH_SET_GREENETHERNET_MODE", 0xC0046744,
                 {range("greenethernetMode", 0, 0, 1, 1, 0)}, 1,
                 CALL(L2Switch_SetGreenEthernetPort, a[0]), Bytes().u32(1), {}, {}});
    f.push_back({"L2Switch_GetGreenEthernetPort", "SWITCH_GET_GREENETHERNET_MODE", 0xC0046745,
                 {pointer("greenethernetMode", 0)}, 1,
                 CALL(L2Switch_GetGreenEthernetPort, w(a, 0, o, 0)), Bytes().u32(0),
                 Bytes().u32(1), out_w(1)});

    // ---- QoS ----
    f.push_back({"L2Switch_QoSInit", "SWITCH_QOS_INIT", 0xC002670B,
                 {{.name = "queuNum", .pos = 0, .kind = Kind::UnsignedRange, .valid = 8, .lo = 1,
                   .hi = 8, .offset = 0, .width = 2, .narrow = true}},
                 1, CALL(L2Switch_QoSInit, n16(a[0])), Bytes().u16(8), {}, {}});
    f.push_back({"L2Switch_SetRemapToDefaults", "SWITCH_SET_REMAPTODEFAULTS", 0x6710, {}, 0,
                 CALL(L2Switch_SetRemapToDefaults), {}, {}, {}});
    // priority fills 2 bytes, and u16(0) pads it so that remappedPri starts on a 4-byte boundary
    // at offset 4. The request is therefore 5, 0, 7 in 2 + 2 + 4 bytes.
    f.push_back({"L2Switch_SetPriorityRemapping", "SWITCH_SET_PRIORITY_REMAPPING", 0xC008670F,
                 {upto("priority", 0, 7, 5, 0, 2), upto("remappedPri", 1, 7, 7, 4)}, 2,
                 CALL(L2Switch_SetPriorityRemapping, a[0], a[1]), Bytes().u16(5).u16(0).u32(7),
                 {}, {}});
    f.push_back({"L2Switch_GetPriorityRemapping", "SWITCH_GET_PRIORITY_REMAPPING", 0xC008670E,
                 {upto("priority", 0, 7, 6, 0, 2), pointer("remappedPri", 1)}, 2,
                 CALL(L2Switch_GetPriorityRemapping, a[0], w(a, 1, o, 0)),
                 Bytes().u16(6).u16(0).u32(0), Bytes().u16(6).u16(0).u32(0x01020304),
                 out_w(0x01020304)});
    // Both fields are 16 bits wide and sit side by side at offsets 0 and 2, so this request needs
    // no padding and has 4 bytes.
    f.push_back({"L2Switch_SetMappingPriorityToQueue", "SWITCH_SET_MAPPINGPRIORITYTOQUEUE",
                 0xC0046711, {upto("priority", 0, 7, 7, 0, 2), upto("queue", 1, 7, 3, 2, 2)}, 2,
                 CALL(L2Switch_SetMappingPriorityToQueue, a[0], a[1]), Bytes().u16(7).u16(3), {},
                 {}});
    f.push_back({"L2Switch_GetMappingPriorityToQueue", "SWITCH_GET_MAPPINGPRIORITYTOQUEUE",
                 0xC0046712, {upto("priority", 0, 7, 4, 0, 2), pointer("queue", 1)}, 2,
                 CALL(L2Switch_GetMappingPriorityToQueue, a[0], h(a, 1, o)), Bytes().u16(4).u16(0),
                 Bytes().u16(4).u16(0xBEEF), out_h(0xBEEF)});
    // Here the 16-bit field comes last. The trailing u16(0) rounds the request up to 8 bytes, and
    // those spare bytes are expected to be zero.
    f.push_back({"L2Switch_SetPortPriority", "SWITCH_SET_PORTPRIORITY", 0xC008670C,
                 {mask("portMask", 0, R::PortSet, 0x400, 0), upto("Priority", 1, 7, 7, 4, 2)}, 2,
                 CALL(L2Switch_SetPortPriority, a[0], a[1]), Bytes().u32(0x400).u16(7).u16(0), {},
                 {}});
    // The 0xFFFF in the answer sits in the padding behind the priority. Copying 32 bits instead of
    // 16 would carry it out to the caller, while out_h(0x1234) expects just the first half.
    f.push_back({"L2Switch_GetPortPriority", "SWITCH_GET_PORTPRIORITY", 0xC008670D,
                 {mask("portMask", 0, R::OnePort, 0x400, 0), pointer("Priority", 1)}, 2,
                 CALL(L2Switch_GetPortPriority, a[0], h(a, 1, o)),
                 Bytes().u32(0x400).u16(0).u16(0), Bytes().u32(0x400).u16(0x1234).u16(0xFFFF),
                 out_h(0x1234)});
    // rateLimit has no check, so the row needs no limits for it. Its value has four different
    // bytes, which exposes a wrong offset or width.
    f.push_back({"L2Switch_RateLimit", "SWITCH_RATE_LIMIT", 0xC00C6715,
                 {packet(0, 0xFFFF, 0), mask("portMask", 1, R::PortSet, 0x003, 4),
                  {.name = "rateLimit", .pos = 2, .kind = Kind::Unchecked, .valid = 0x12345678,
                   .offset = 8}},
                 3, CALL(L2Switch_RateLimit, a[0], a[1], a[2]),
                 Bytes().u32(0xFFFF).u32(3).u32(0x12345678), {}, {}});

    // ---- Address table and mirroring ----
    f.push_back({"L2Switch_AddMacAddr", "SWITCH_ADD_MACADDR", 0xC0186707,
                 {pointer("mac_addr", 0), mask("portBitMask", 1, R::OnePort, 0x400, 8),
                  vlan("vlanId", 2, 4095, 12), range("flag", 3, 0, 1, 1, 16),
                  range("mode", 4, 0, 1, 1, 20)},
                 5, CALL(L2Switch_AddMacAddr, mac(a), a[1], a[2], a[3], a[4]),
                 Bytes()
                     .raw({0x00, 0x1A, 0xE8, 0x42, 0x9C, 0xFE, 0, 0})
                     .u32(0x400)
                     .u16(4095)
                     .u16(0)
                     .u32(1)
                     .u32(1),
                 {}, {}});
    // The VLAN id is the third parameter but is checked first, so it leads the list. With several
    // bad arguments, the message about vlanId is the one to expect. The request has the same
    // 24-byte layout as the add call; its last word has no parameter here and must be sent as 0.
    f.push_back({"L2Switch_DelMacAddr", "SWITCH_DEL_MACADDR", 0xC0186708,
                 {vlan_or_all(2, 0xFFFF, 12), pointer("mac_addr", 0),
                  mask("portBitMask", 1, R::PortSet, 0x003, 8),
                  range("lookupTableEntry", 3, 0, 2, 2, 16)},
                 4, CALL(L2Switch_DelMacAddr, mac(a), a[1], n16(a[2]), a[3]),
                 Bytes()
                     .raw({0x00, 0x1A, 0xE8, 0x42, 0x9C, 0xFE, 0, 0})
                     .u32(3)
                     .u16(0xFFFF)
                     .u16(0)
                     .u32(2)
                     .u32(0),
                 {}, {}});
    // Any 16-bit value is accepted. 300 does not fit in one byte, so it also shows that both bytes
    // of the field are sent.
    f.push_back({"L2Switch_SetAgeTimer", "SWITCH_SET_AGETIMER", 0xC0026709,
                 {{.name = "ageSecond", .pos = 0, .kind = Kind::Unchecked, .valid = 300,
                   .offset = 0, .width = 2, .narrow = true}},
                 1, CALL(L2Switch_SetAgeTimer, n16(a[0])), Bytes().u16(300), {}, {}});
    f.push_back({"L2Switch_GetAgeTimer", "SWITCH_GET_AGETIMER", 0xC002670A,
                 {pointer("ageSecond", 0)}, 1, CALL(L2Switch_GetAgeTimer, h(a, 0, o)),
                 Bytes().u16(0), Bytes().u16(0xABCD), out_h(0xABCD)});
    f.push_back({"L2Switch_SetPortMirror", "SWITCH_SET_PORTMIRROR", 0xC00C6716,
                 {mask("src_PortMask", 0, R::OnePort, 0x400, 0),
                  mask("mirror_PortMask", 1, R::OneExternalPort, 0x001, 4),
                  range("mirrorStat", 2, 0, 1, 1, 8)},
                 3, CALL(L2Switch_SetPortMirror, a[0], a[1], a[2]),
                 Bytes().u32(0x400).u32(1).u32(1), {}, {},
                 // Source and mirror must differ: probing one moves the other away.
                 [](Args &args, size_t probed) {
                     // Trying 0x001 as the source gives {0x001, 0x001}, so the mirror moves to
                     // 0x002. Trying 0x400 as the mirror gives {0x400, 0x400}, so the source moves
                     // to 0x001.
                     if (args[0] != args[1]) return;
                     // 1 - probed swaps index 0 and 1 and is valid for those two alone. When
                     // mirrorStat at index 2 is probed, the masks still have their valid values
                     // 0x400 and 0x001, so the test above returns before this line.
                     args[1 - probed] = args[probed] == 0x001 ? 0x002 : 0x001;
                 }});
    // The three answer words all differ, so every output can be matched to its own field.
    f.push_back({"L2Switch_GetPortMirror", "SWITCH_GET_PORTMIRROR", 0xC00C6717,
                 {pointer("src_PortMask", 0), pointer("mirror_PortMask", 1),
                  pointer("mirrorStat", 2)},
                 3, CALL(L2Switch_GetPortMirror, w(a, 0, o, 0), w(a, 1, o, 1), w(a, 2, o, 2)),
                 Bytes().u32(0).u32(0).u32(0), Bytes().u32(0x400).u32(2).u32(1),
                 out_w(0x400, 2, 1)});

    // ---- Traffic rules ----
    f.push_back({"L2Switch_RulesInit", "SWITCH_RULES_INIT", 0x6718, {}, 0,
                 CALL(L2Switch_RulesInit), {}, {}, {}});
    f.push_back({"L2Switch_AddDefaultRules", "SWITCH_ADD_DEFAULTRULES", 0x6719, {}, 0,
                 CALL(L2Switch_AddDefaultRules), {}, {}, {}});
    // The two values differ although both ranges are [0, 2]; equal ones would hide swapped fields.
    f.push_back({"L2Switch_AddDot1xRules", "SWITCH_ADD_DOT1XRULES", 0xC008671A,
                 {range("dot1x", 0, 0, 2, 2, 0), range("dot1xstat", 1, 0, 2, 1, 4)}, 2,
                 CALL(L2Switch_AddDot1xRules, a[0], a[1]), Bytes().u32(2).u32(1), {}, {}});
    f.push_back({"L2Switch_ShowAllRules", "SWITCH_SHOW_ALLRULES", 0x671B, {}, 0,
                 CALL(L2Switch_ShowAllRules), {}, {}, {}});
    f.push_back({"L2Switch_DelAllRules", "SWITCH_DELETE_ALLRULES", 0x671C, {}, 0,
                 CALL(L2Switch_DelAllRules), {}, {}, {}});
    f.push_back({"L2Switch_SetRules", "SWITCH_SET_RULES", 0xC004671D,
                 {range("ruleMode", 0, 0, 1, 1, 0)}, 1, CALL(L2Switch_SetRules, a[0]),
                 Bytes().u32(1), {}, {}});
    f.push_back({"L2Switch_SetRulesOnPort", "SWITCH_SET_RULESONPORT", 0xC008671E,
                 {mask("portBitMask", 0, R::PortSet, 0x400, 0), range("ruleMode", 1, 0, 1, 1, 4)},
                 2, CALL(L2Switch_SetRulesOnPort, a[0], a[1]), Bytes().u32(0x400).u32(1), {}, {}});
    f.push_back({"L2Switch_ForwardBPDUs", "SWITCH_FORWARD_BPDUS", 0xC010671F,
                 {mask("srcPortBitMask", 0, R::PortSet, 0x001, 0),
                  mask("dstPortBitMask", 1, R::PortSet, 0x400, 4), bpdu(2, 0xFF, 8),
                  range("packetModifyMode", 3, 0, 1, 1, 12)},
                 4, CALL(L2Switch_ForwardBPDUs, a[0], a[1], a[2], a[3]),
                 Bytes().u32(1).u32(0x400).u32(0xFF).u32(1), {}, {}});
    // The VLAN id takes 2 bytes at offset 12 and is padded to 16, where packetModifyMode starts.
    // Together with the three masks this makes 20 bytes, or 0x14 in the code.
    f.push_back({"L2Switch_ForwardAllPackets", "SWITCH_FORWARD_ALLPACKETS", 0xC0146720,
                 {mask("srcPortBitMask", 0, R::PortSet, 0x003, 0),
                  mask("dstPortBitMask", 1, R::PortSet, 0x400, 4), packet(2, 0xFFFF, 8),
                  vlan_or_all(3, 0xFFFF, 12), range("packetModifyMode", 4, 0, 1, 1, 16)},
                 5, CALL(L2Switch_ForwardAllPackets, a[0], a[1], a[2], n16(a[3]), a[4]),
                 Bytes().u32(3).u32(0x400).u32(0xFFFF).u16(0xFFFF).u16(0).u32(1), {}, {}});
    // Without a destination mask the later fields move down by 4 compared with
    // L2Switch_ForwardAllPackets: the packet mask to 4, the VLAN id to 8 and the modify mode to
    // 12. This row uses 4095 for the VLAN id where that one uses 0xFFFF.
    f.push_back({"L2Switch_ForwardAllPacketsNoRedirect", "SWITCH_FORWARD_ALLPACKETS_NOREDIRECT",
                 0xC0106721,
                 {mask("srcPortBitMask", 0, R::PortSet, 0x002, 0), packet(1, 0xF3FF, 4),
                  vlan_or_all(2, 4095, 8), range("packetModifyMode", 3, 0, 1, 1, 12)},
                 4, CALL(L2Switch_ForwardAllPacketsNoRedirect, a[0], a[1], n16(a[2]), a[3]),
                 Bytes().u32(2).u32(0xF3FF).u16(4095).u16(0).u32(1), {}, {}});
    // Uses vlan(), not vlan_or_all(): the parameter has 32 bits and the limit is 4095, so 0xFFFF
    // is out of range here. That is also why the call passes a[2] without n16().
    f.push_back({"L2Switch_DropPackets", "SWITCH_DROP_PACKETS", 0xC00C6722,
                 {mask("inPortMask", 0, R::PortSet, 0x403, 0), packet(1, 0x0001, 4),
                  vlan("vlanId", 2, 4095, 8)},
                 3, CALL(L2Switch_DropPackets, a[0], a[1], a[2]),
                 Bytes().u32(0x403).u32(1).u16(4095).u16(0), {}, {}});
    f.push_back({"L2Switch_SetDoSProtection", "SWITCH_SET_DOS_PROTECTION", 0xC008673E,
                 {range("eDoSType", 0, 0, 5, 5, 0), range("eStatus", 1, 0, 1, 1, 4)}, 2,
                 CALL(L2Switch_SetDoSProtection, a[0], a[1]), Bytes().u32(5).u32(1), {}, {}});
    f.push_back({"L2Switch_GetDoSProtection", "SWITCH_GET_DOS_PROTECTION", 0xC008673F,
                 {range("eDoSType", 0, 0, 5, 5, 0), pointer("pStatus", 1)}, 2,
                 CALL(L2Switch_GetDoSProtection, a[0], w(a, 1, o, 0)), Bytes().u32(5).u32(0),
                 Bytes().u32(5).u32(0xCAFEF00D), out_w(0xCAFEF00D)});

    // ---- VLANs ----
    f.push_back({"L2Switch_VlanInit", "SWITCH_VLAN_INIT", 0x6727, {}, 0,
                 CALL(L2Switch_VlanInit), {}, {}, {}});
    // Both bounds of mode are 0, so 0 is the one accepted value.
    f.push_back({"L2Switch_SetVlanMode", "SWITCH_VLAN_SET_MODE", 0xC0086728,
                 {range("mode", 0, 0, 0, 0, 0), range("vlanStatus", 1, 0, 1, 1, 4)}, 2,
                 CALL(L2Switch_SetVlanMode, a[0], a[1]), Bytes().u32(0).u32(1), {}, {}});
    // The answer 0x77 is far outside the setter's [0, 1] and must still come back as it is.
    f.push_back({"L2Switch_GetVlanMode", "SWITCH_VLAN_GET_MODE", 0xC0086729,
                 {range("mode", 0, 0, 0, 0, 0), pointer("vlanStatus", 1)}, 2,
                 CALL(L2Switch_GetVlanMode, a[0], w(a, 1, o, 0)), Bytes().u32(0).u32(0),
                 Bytes().u32(0).u32(0x77), out_w(0x77)});
    // learningMode goes up to 3 here, but only up to 1 in L2Switch_CreateVlanAndAddItToPort, so
    // the two rows cannot share a limit.
    f.push_back({"L2Switch_CreateVlan", "SWITCH_VLAN_CREATE", 0xC008672A,
                 {vlan("vlanId", 0, 4095, 0), range("learningMode", 1, 0, 3, 3, 4)}, 2,
                 CALL(L2Switch_CreateVlan, a[0], a[1]), Bytes().u16(4095).u16(0).u32(3), {}, {}});
    f.push_back({"L2Switch_DeleteVlan", "SWITCH_VLAN_DELETE", 0xC002672B,
                 {vlan("vlanId", 0, 4095, 0)}, 1, CALL(L2Switch_DeleteVlan, a[0]),
                 Bytes().u16(4095), {}, {}});
    // This function accepts 4096, one more than the other VLAN rows, so it uses upto() directly
    // instead of vlan(). OptionalPortSet allows an empty mask, which the valid value 0 for
    // portUntagMember exercises.
    f.push_back({"L2Switch_AddVlanPort", "SWITCH_VLAN_ADD_PORT", 0xC00C672C,
                 {upto("vlanId", 0, 4096, 4096, 0, 2),
                  mask("portMember", 1, R::PortSet, 0x403, 4),
                  mask("portUntagMember", 2, R::OptionalPortSet, 0, 8)},
                 3, CALL(L2Switch_AddVlanPort, a[0], a[1], a[2]),
                 Bytes().u16(4096).u16(0).u32(0x403).u32(0), {}, {}});
    f.push_back({"L2Switch_SetPVID", "SWITCH_VLAN_SET_PVID", 0xC008672D,
                 {vlan("vlanId", 0, 100, 0), mask("ports", 1, R::PortSet, 0x400, 4)}, 2,
                 CALL(L2Switch_SetPVID, a[0], a[1]), Bytes().u16(100).u16(0).u32(0x400), {}, {}});
    // The output comes first, in the parameters and in the request, so its slot is sent as zero
    // ahead of the port at offset 4. The 0xFFFF in the answer is padding that must not reach the
    // caller.
    f.push_back({"L2Switch_GetPVID", "SWITCH_VLAN_GET_PVID", 0xC008672E,
                 {pointer("vlanId", 0), mask("port", 1, R::OnePort, 0x400, 4)}, 2,
                 CALL(L2Switch_GetPVID, h(a, 0, o), a[1]), Bytes().u16(0).u16(0).u32(0x400),
                 Bytes().u16(0x0FFF).u16(0xFFFF).u32(0x400), out_h(0x0FFF)});
    f.push_back({"L2Switch_SetUnknownMcastFwdDest", "SWITCH_SET_UNKNOWN_MCAST_FWD_DEST",
                 0xC0046731, {upto("mode", 0, 1, 1, 0)}, 1,
                 CALL(L2Switch_SetUnknownMcastFwdDest, a[0]), Bytes().u32(1), {}, {}});
    f.push_back({"L2Switch_GetUnknownMcastFwdDest", "SWITCH_GET_UNKNOWN_MCAST_FWD_DEST",
                 0xC0046732, {pointer("mode", 0)}, 1,
                 CALL(L2Switch_GetUnknownMcastFwdDest, w(a, 0, o, 0)), Bytes().u32(0),
                 Bytes().u32(0x42), out_w(0x42)});
    // loop_count shares the limit 4095 with the VLAN ids but fills a whole 32-bit word, hence
    // upto() with its default width.
    f.push_back({"L2Switch_VLAN_no_separation", "SWITCH_VLAN_NO_SEP", 0xC008672F,
                 {upto("phy2Tags", 0, 1, 1, 0), upto("loop_count", 1, 4095, 4095, 4)}, 2,
                 CALL(L2Switch_VLAN_no_separation, a[0], a[1]), Bytes().u32(1).u32(4095), {}, {}});
    // The code 0x30 has no size part, so the 16 bytes of this request cannot be read off it. The
    // two ids are packed into the first word at offsets 0 and 2, and their values 1 and 4095
    // differ so that a swap shows.
    f.push_back({"L2Switch_CreateVlanAndAddItToPort", "SWITCH_IOCTL_VLAN_AND_PORT_CREATE", 0x30,
                 {vlan("vlanIDStart", 0, 1, 0), vlan("vlanIDEnd", 1, 4095, 2),
                  range("learningMode", 2, 0, 1, 1, 4), mask("portMember", 3, R::PortSet, 0x003, 8),
                  mask("portUntagMember", 4, R::OptionalPortSet, 0x001, 12)},
                 5, CALL(L2Switch_CreateVlanAndAddItToPort, a[0], a[1], a[2], a[3], a[4]),
                 Bytes().u16(1).u16(4095).u32(1).u32(3).u32(1), {}, {}});

    // ---- Feature queries ----
    f.push_back({"L2Switch_IsSwitchPortSupport1G", "SWITCH_ISSWITCH_PORTSUPPORT1G", 0xC0086723,
                 {mask("portMask", 0, R::OnePort, 0x400, 0), pointer("stat", 1)}, 2,
                 CALL(L2Switch_IsSwitchPortSupport1G, a[0], w(a, 1, o, 0)),
                 Bytes().u32(0x400).u32(0), Bytes().u32(0x400).u32(1), out_w(1)});
    // Two outputs of different width: 8 goes to h[1] and 1 to w[0]. Nothing is passed in, so the
    // request is all zeros.
    f.push_back({"L2Switch_IsSwitchSupportPriorityQ", "SWITCH_ISSWITCH_SUPPORTPRIORITYQ",
                 0xC0086738, {pointer("pri_q", 0), pointer("stat", 1)}, 2,
                 CALL(L2Switch_IsSwitchSupportPriorityQ, h(a, 0, o), w(a, 1, o, 0)),
                 Bytes().u16(0).u16(0).u32(0), Bytes().u16(8).u16(0xFFFF).u32(1), out_h(8, 1)});
    // Same layout as the query above. The all-ones stat checks that the full 32 bits are handed
    // back rather than reduced to 0 or 1.
    f.push_back({"L2Switch_IsSwitchSupportL2TrafficRules",
                 "SWITCH_ISSWITCH_SUPPORTL2_TRAFFICRULES", 0xC0086739,
                 {pointer("rules_entries", 0), pointer("stat", 1)}, 2,
                 CALL(L2Switch_IsSwitchSupportL2TrafficRules, h(a, 0, o), w(a, 1, o, 0)),
                 Bytes().u16(0).u16(0).u32(0), Bytes().u16(0x0200).u16(0xFFFF).u32(0xFFFFFFFF),
                 out_h(0x0200, 0xFFFFFFFF)});
    // In these single-word queries the answer repeats the low byte of the request code, 0x3A for
    // 0xC004673A. Each therefore has its own value, and a result taken from another query would
    // not match.
    f.push_back(stat_query("L2Switch_IsSwitchSupportBPDUsRedirectRules",
                           "SWITCH_ISSWITCH_SUPPORTBPDUS_REDIRECTRULES", 0xC004673A,
                           CALL(L2Switch_IsSwitchSupportBPDUsRedirectRules, w(a, 0, o, 0)), 0x3A));
    f.push_back(stat_query("L2Switch_VLANLearningMode", "SWITCH_VLAN_LEARNINGMODE", 0xC004673B,
                           CALL(L2Switch_VLANLearningMode, w(a, 0, o, 0)), 0x3B));
    f.push_back(stat_query("L2Switch_SwitchSupportVlanPortBasedMode",
                           "SWITCH_SWITCHSUPPORT_VLANPORTBASEDMODE", 0xC004673C,
                           CALL(L2Switch_SwitchSupportVlanPortBasedMode, w(a, 0, o, 0)), 0x3C));
    f.push_back(stat_query("L2Switch_SwitchSupportVlanDot1qMode",
                           "SWITCH_SWITCHSUPPORT_VLANDOT1QMODE", 0xC004673D,
                           CALL(L2Switch_SwitchSupportVlanDot1qMode, w(a, 0, o, 0)), 0x3D));
    f.push_back(stat_query("L2Switch_IsSwitchSupportEEE", "SWITCH_ISSWITCH_SUPPORT_EEE",
                           0xC0046740, CALL(L2Switch_IsSwitchSupportEEE, w(a, 0, o, 0)), 0x40));
    f.push_back(stat_query("L2Switch_IsSwitchSupportGreenEthernet",
                           "SWITCH_ISSWITCH_SUPPORT_GREENETHERNET", 0xC0046743,
                           CALL(L2Switch_IsSwitchSupportGreenEthernet, w(a, 0, o, 0)), 0x43));
    f.push_back(stat_query("L2Switch_SwitchSupportedVlanSeparationModes",
                           "SWITCH_SWITCHSUPPORT_VLANSEPMODES", 0xC0046746,
                           CALL(L2Switch_SwitchSupportedVlanSeparationModes, w(a, 0, o, 0)),
                           0x46));
    f.push_back(stat_query("L2Switch_SwitchSupportedACLFields", "SWITCH_SWITCHSUPPORT_ACLFIELDS",
                           0xC0046747, CALL(L2Switch_SwitchSupportedACLFields, w(a, 0, o, 0)),
                           0x47));
    return f;
}

#undef CALL

}  // namespace

const std::vector<Fn> &switch_functions()
{
    // Built on the first call and kept until the program ends, so references into the list stay
    // valid. Being local to the function, it also works when tests ask for it during static
    // initialization.
    static const std::vector<Fn> functions = make_functions();
    return functions;
}

// Looks an entry up by exact name with a linear search, for tests that need one particular
// function.
const Fn &switch_function(const std::string &name)
{
    for (const Fn &fn : switch_functions())
        if (name == fn.name) return fn;
    // ADD_FAILURE marks the test as failed but does not stop it, so a value must still be
    // returned.
    ADD_FAILURE() << "no switch function " << name;
    // The first entry keeps the reference valid after a miss. The test then runs on with
    // L2Switch_EarlyInit, so later failures in it may only follow from the wrong name.
    return switch_functions().front();
}

}  // namespace switch_test
