// Every switch function on a plain driver: the request it sends, what it
// hands back, its argument checks with their messages and order, and its
// failures.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <set>

#include "switch_phone.h"

using namespace switch_test;
using tovansim::Op;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// The format attribute has the compiler match the arguments against the format string. The buffer
// holds 255 characters and a terminator; vsnprintf cuts a longer message short, and a comparison
// with the full text would then fail.
__attribute__((format(printf, 1, 2))) std::string fmt(const char *format, ...)
{
    char buf[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// What each port-mask rule makes of a mask; nullptr: accepted.
constexpr const char *kOk = nullptr;
// These texts become the tail of what mask_message() builds and are compared to the letter, full
// stop included.
constexpr const char *kCpu = "CPU port not allowed.";
constexpr const char *kOne = "Only one port allowed.";
constexpr const char *kBad = "invalid.";

// One mask with its verdict under each Rule, one column per rule, in the order of the enum.
// outcome() picks the column.
struct MaskCase {
    uint32_t mask;
    const char *one_external_port;
    const char *one_port;
    const char *port_set;
    const char *port_set_not_cpu_alone;
    const char *optional_port_set;
};

// Bits 0x001, 0x002 and 0x400 (the CPU port) are the known ports; a mask with any other bit is
// invalid under every rule, even next to a good bit as in 0x404. The empty mask passes under
// OptionalPortSet alone. 0x401 under OneExternalPort expects kOne, not kCpu: the CPU message
// belongs to 0x400 by itself.
const MaskCase kMaskCases[] = {
    {0x000, kBad, kBad, kBad, kBad, kOk},
    {0x001, kOk, kOk, kOk, kOk, kOk},
    {0x002, kOk, kOk, kOk, kOk, kOk},
    {0x003, kOne, kOne, kOk, kOk, kOk},
    {0x400, kCpu, kOk, kOk, kCpu, kOk},
    {0x401, kOne, kOne, kOk, kOk, kOk},
    {0x402, kOne, kOne, kOk, kOk, kOk},
    {0x403, kOne, kOne, kOk, kOk, kOk},
    {0x004, kBad, kBad, kBad, kBad, kBad},
    {0x404, kBad, kBad, kBad, kBad, kBad},
    {0x800, kBad, kBad, kBad, kBad, kBad},
    {0x80000001, kBad, kBad, kBad, kBad, kBad},
    {0xFFFFFFFF, kBad, kBad, kBad, kBad, kBad},
};

// Returns nullptr for an accepted mask, so callers can test the result directly. The switch has no
// default, which lets the compiler warn when a new Rule gets no column here.
const char *outcome(const MaskCase &c, Rule rule)
{
    switch (rule) {
    case Rule::OneExternalPort: return c.one_external_port;
    case Rule::OnePort: return c.one_port;
    case Rule::PortSet: return c.port_set;
    case Rule::PortSetNotCpuAlone: return c.port_set_not_cpu_alone;
    case Rule::OptionalPortSet: return c.optional_port_set;
    }
    // Reached only with a value outside the enumerators; the mask then counts as one to be
    // refused.
    return kBad;
}

// One value for one parameter: accepted (empty message) or its message.
struct Probe {
    uint32_t value;
    std::string message;
};

// Gives the mask in decimal and in at least four hex digits: 0x400 becomes "(1024 = 0x0400)",
// while 0x80000001 shows all eight. The casts match the %lu and %lX of the format.
std::string mask_message(const char *name, uint32_t m, const char *why)
{
    return fmt("%s (%lu = 0x%04lX) %s", name, static_cast<unsigned long>(m),
               static_cast<unsigned long>(m), why);
}

// Turns a parameter's kind into concrete values: the edges of what is accepted, the nearest values
// outside, and the exact message for each refusal. ChecksEachArgumentAtItsBounds runs them all;
// first_rejection() takes the first refused one, so the order matters there.
std::vector<Probe> probes(const Param &p)
{
    std::vector<Probe> out;
    auto ok = [&](uint32_t v) { out.push_back({v, ""}); };
    auto no = [&](uint32_t v, std::string message) { out.push_back({v, std::move(message)}); };
    // The largest value the parameter can carry. A 16-bit parameter would lose the upper half of
    // 0xFFFFFFFF, and the message would then show another number.
    uint32_t top = p.narrow ? 0xFFFF : 0xFFFFFFFF;
    switch (p.kind) {
    case Kind::Mask:
        for (const MaskCase &c : kMaskCases) {
            if (const char *why = outcome(c, p.rule)) no(c.mask, mask_message(p.name, c.mask, why));
            else ok(c.mask);
        }
        break;
    case Kind::Packet:
        // 0xFFFF passes as a whole although bits 0x0400 and 0x0800 are refused one by one. 0xF3FF
        // is every other bit of the 16, and 0xFFFE is refused because it holds those two bits
        // without being 0xFFFF.
        for (uint32_t v : {0xFFFFu, 0x0001u, 0xF3FFu, 0xF000u, 0x03FFu, 0x8000u}) ok(v);
        for (uint32_t v : {0u, 0x0400u, 0x0800u, 0xFFFEu, 0x10000u, 0x1FFFFu, 0xFFFFFFFFu})
            no(v, mask_message("packetMask", v, kBad));
        break;
    case Kind::Bpdu:
        // Any non-empty mask within the low eight bits passes; 0x1FF shows that one bit too many
        // spoils an otherwise good mask.
        for (uint32_t v : {0x01u, 0x80u, 0xFFu}) ok(v);
        for (uint32_t v : {0u, 0x100u, 0x1FFu, 0xFFFFFFFFu})
            no(v, mask_message("bpduMask", v, kBad));
        break;
    case Kind::VlanOrAll:
        // 0xFFFF is accepted beside the range, yet the message for a refused value names only [0,
        // 4095]. 0xFFFE checks that nothing just below the special value slips through.
        for (uint32_t v : {0u, 4095u, 0xFFFFu}) ok(v);
        for (uint32_t v : {4096u, 0x8000u, 0xFFFEu})
            no(v, fmt("%s (%u) out of range [0, %u]", p.name, v, 4095u));
        break;
    case Kind::Upto:
        ok(0);
        ok(p.hi);
        // `hi` must lie below the parameter's top: at 0xFFFFFFFF, hi + 1 would wrap to 0, which
        // was just listed as accepted.
        for (uint32_t v : {p.hi + 1, top})
            no(v, fmt("%s (%u) out of range [0, %u]", p.name, v, p.hi));
        break;
    case Kind::UnsignedRange:
        ok(p.lo);
        ok(p.hi);
        // With a lower bound of 0 there is no value beneath it; lo - 1 would wrap to 0xFFFFFFFF.
        if (p.lo > 0)
            no(p.lo - 1, fmt("%s (%u) out of range [%u, %u]", p.name, p.lo - 1, p.lo, p.hi));
        for (uint32_t v : {p.hi + 1, top})
            no(v, fmt("%s (%u) out of range [%u, %u]", p.name, v, p.lo, p.hi));
        break;
    // Values travel as uint32_t and are printed as int, so `top` doubles as the negative probe:
    // for the range [0, 1], 0xFFFFFFFF must give "(-1) out of range [0, 1]". The braces keep the
    // lambda's scope away from the later case labels.
    case Kind::SignedRange: {
        ok(p.lo);
        ok(p.hi);
        auto message = [&](uint32_t v) {
            return fmt("%s (%d) out of range [%d, %d]", p.name, static_cast<int>(v),
                       static_cast<int>(p.lo), static_cast<int>(p.hi));
        };
        if (p.lo > 0) no(p.lo - 1, message(p.lo - 1));
        for (uint32_t v : {p.hi + 1, top}) no(v, message(v));
        break;
    }
    case Kind::Pointer:
        no(0, fmt("%s is a NULL pointer", p.name));
        break;
    // Both extremes must go through, which shows that the function makes no check of its own on
    // this parameter.
    case Kind::Unchecked:
        ok(0);
        ok(top);
        break;
    }
    return out;
}

// Must not be asked about an Unchecked parameter, which has no refused value. The failure it then
// records does not stop the test, and the empty Probe carries value 0 and no message.
Probe first_rejection(const Param &p)
{
    for (Probe &probe : probes(p))
        if (!probe.message.empty()) return probe;
    ADD_FAILURE() << p.name << " has no rejected value";
    return {};
}

// Reads a little-endian field from its highest byte down: the bytes 01 04 with width 2 give 0x04,
// then 0x0401. at() throws when the record is too short for the field, instead of reading past it.
uint32_t field_at(const std::vector<uint8_t> &bytes, int offset, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes.at(static_cast<size_t>(offset + i));
    return v;
}

// Runs each test once per entry of switch_functions(), every time on a phone and library of its
// own.
class EveryFunction : public SwitchPhone, public ::testing::WithParamInterface<Fn> {
protected:
    // One call on a clean slate: nothing logged, nothing requested before.
    int call(const Args &args, Outs &outs)
    {
        phone.clear_log();
        phone.clear_records();
        return GetParam().call(*lib, args, outs);
    }
};

TEST_P(EveryFunction, SendsItsRequestAndHandsBackTheAnswer)
{
    const Fn &fn = GetParam();
    // With an empty answer the driver leaves the record alone and simply succeeds.
    answer = fn.answer;
    Outs outs;
    EXPECT_EQ(call(fn.valid_args(), outs), 0);
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(outs, fn.expect);
    auto sent = phone.ioctls();
    // An assertion that ends the test, since the lines below index the first request.
    ASSERT_THAT(sent, SizeIs(1));
    EXPECT_EQ(sent[0].path, kNet);
    EXPECT_EQ(sent[0].request, fn.code) << std::hex << sent[0].request;
    EXPECT_EQ(sent[0].null_arg, fn.sent.empty());
    EXPECT_EQ(sent[0].bytes, fn.sent);

    // The code is the ioctl encoding of its number, type 'g', record size and
    // direction; the bare number 0x30 is the one exception.
    if (fn.code != 0x30) {
        // The number sits in bits 0 to 7, the type in 8 to 15, the size in 16 to 29 and the
        // direction in 30 and 31, where 3 is read and write and 0 is no data. A 12-byte record
        // thus gives 0xC00C67 followed by the number's two digits.
        EXPECT_EQ((fn.code >> 8) & 0xFF, 'g');
        EXPECT_EQ((fn.code >> 16) & 0x3FFF, fn.sent.size());
        EXPECT_EQ(fn.code >> 30, fn.sent.empty() ? 0u : 3u);
    }

    // Nothing is remembered: the next call asks again.
    Outs again;
    // Goes through fn.call and not call(), which would clear the records; the count of 2 needs the
    // first request still there.
    EXPECT_EQ(fn.call(*lib, fn.valid_args(), again), 0);
    EXPECT_EQ(again, fn.expect);
    EXPECT_THAT(phone.ioctls(), SizeIs(2));
}

TEST_P(EveryFunction, ChecksEachArgumentAtItsBounds)
{
    const Fn &fn = GetParam();
    answer = fn.answer;
    for (const Param &p : fn.checks) {
        for (const Probe &probe : probes(p)) {
            SCOPED_TRACE(fmt("%s = 0x%X", p.name, probe.value));
            Args args = fn.valid_args();
            args[p.pos] = probe.value;
            // Runs after the probed value is in place and may move the other arguments, so that a
            // check between two arguments does not refuse a value that is good by itself.
            if (fn.fixup) fn.fixup(args, p.pos);
            Outs outs;
            int rc = call(args, outs);
            if (probe.message.empty()) {
                EXPECT_EQ(rc, 0);
                EXPECT_THAT(phone.log(), IsEmpty());
                auto sent = phone.ioctls();
                ASSERT_THAT(sent, SizeIs(1));
                // An accepted value reaches the driver as the caller gave it.
                if (p.offset >= 0) {
                    // The record is compared with the probe, not with a valid default, so a value
                    // that was clamped or swapped on the way shows. A 2-byte field can hold just
                    // the low half.
                    EXPECT_EQ(field_at(sent[0].bytes, p.offset, p.width),
                              p.width == 2 ? probe.value & 0xFFFF : probe.value);
                }
            } else {
                EXPECT_EQ(rc, -1);
                EXPECT_THAT(phone.log(), ElementsAre(check(fn.name, probe.message)));
                EXPECT_THAT(phone.ioctls(), IsEmpty());
                // The out-values still hold their fill patterns, so a refused call has written
                // none of them.
                EXPECT_EQ(outs, Outs{});
            }
        }
    }
}

// Spoils two arguments at a time, for every pair in the listed order, and expects the earlier
// one's message as the single log line. Four checks make six pairs, and together they fix the
// whole order.
TEST_P(EveryFunction, ChecksArgumentsInOrder)
{
    const Fn &fn = GetParam();
    for (size_t i = 0; i < fn.checks.size(); ++i) {
        for (size_t j = i + 1; j < fn.checks.size(); ++j) {
            const Param &first = fn.checks[i];
            const Param &later = fn.checks[j];
            // An unchecked parameter has no refused value to put in, so it has no place in the
            // order.
            if (first.kind == Kind::Unchecked || later.kind == Kind::Unchecked) continue;
            SCOPED_TRACE(std::string(first.name) + " before " + later.name);
            Args args = fn.valid_args();
            Probe bad = first_rejection(first);
            args[first.pos] = bad.value;
            args[later.pos] = first_rejection(later).value;
            Outs outs;
            EXPECT_EQ(call(args, outs), -1);
            EXPECT_THAT(phone.log(), ElementsAre(check(fn.name, bad.message)));
            EXPECT_THAT(phone.ioctls(), IsEmpty());
        }
    }
}

TEST_P(EveryFunction, AFailedRequestIsLoggedAndWritesNothing)
{
    const Fn &fn = GetParam();
    answer = fn.answer;
    // The driver fills in its answer and then fails: nothing of it is used.
    fail_with = EPERM;
    Outs outs;
    EXPECT_EQ(call(fn.valid_args(), outs), -1);
    EXPECT_THAT(phone.log(), ElementsAre(ioctl_failed(fn.name, fn.command, EPERM)));
    EXPECT_EQ(outs, Outs{});
    EXPECT_THAT(phone.ioctls(), SizeIs(1));

    // A request refused before the driver is reached.
    fail_with = 0;
    // The driver itself would succeed now, so the EIO in the log can come only from this armed
    // failure.
    phone.fail(kNet, Op::Ioctl, EIO, 1);
    EXPECT_EQ(call(fn.valid_args(), outs), -1);
    EXPECT_THAT(phone.log(), ElementsAre(ioctl_failed(fn.name, fn.command, EIO)));
    EXPECT_EQ(outs, Outs{});
}

// The function's name becomes the test's name, so names in the table must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Switch, EveryFunction, ::testing::ValuesIn(switch_functions()),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- The command table --------------------------------------------------

using CommandTable = SwitchPhone;

// Calls every function in turn on one library, without clearing the records in between, so the
// requests must come out in exactly the table's order.
TEST_F(CommandTable, EveryFunctionSendsItsOwnCommandOfTheTable)
{
    std::vector<unsigned long> expected;
    std::set<unsigned> numbers;
    for (const Fn &fn : switch_functions()) {
        Outs outs;
        answer = fn.answer;
        EXPECT_EQ(fn.call(*lib, fn.valid_args(), outs), 0) << fn.name;
        expected.push_back(fn.code);
        // The low byte is the command number, for the bare 0x30 as well. insert() reports false in
        // `second` when the number is already taken.
        EXPECT_TRUE(numbers.insert(fn.code & 0xFF).second) << fn.name << " reuses a number";
    }
    std::vector<unsigned long> sent;
    for (const auto &request : phone.ioctls()) sent.push_back(request.request);
    EXPECT_EQ(sent, expected);
    // Switch numbers 0x00 to 0x47, each one function's.
    EXPECT_THAT(numbers, SizeIs(0x48));
    // 0x48 distinct numbers with 0x47 as the largest leave no gap: each of 0x00 to 0x47 is
    // present.
    EXPECT_EQ(*numbers.rbegin(), 0x47u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(CommandTable, VlanRangeGoesOutAsTheBareNumber48WithItsRecord)
{
    auto create = TOVAN_FN(*lib, L2Switch_CreateVlanAndAddItToPort);
    // A reversed range is the driver's to judge: it goes out unchanged.
    EXPECT_EQ(create(100, 10, 0, 0x401, 0x400), 0);
    auto sent = phone.ioctls();
    ASSERT_THAT(sent, SizeIs(1));
    EXPECT_EQ(sent[0].request, 48u);
    EXPECT_FALSE(sent[0].null_arg);
    // Two 16-bit and three 32-bit fields make the 16 bytes that switch_record_size() assumes for
    // this code, which carries no size of its own.
    EXPECT_EQ(sent[0].bytes,
              std::vector<uint8_t>(Bytes().u16(100).u16(10).u32(0).u32(0x401).u32(0x400)));
}

// ---- Without the device --------------------------------------------------

class NoEthernet : public PhoneTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoEthernet, EveryRequestFailsWithEBADF)
{
    // The parameter picks between a phone with no ethernet node and one whose node is disabled.
    if (GetParam()) phone.dt_node("ethernet", "disabled");
    // The device exists in both cases, so the failures below stem from the node and not from a
    // missing device.
    phone.device(kNet);
    quiet_load();
    load();
    // Everything after rests on this: a request on descriptor -1 fails with EBADF.
    ASSERT_EQ(lib->var<int>("Net_fd"), -1);
    for (const Fn &fn : switch_functions()) {
        SCOPED_TRACE(fn.name);
        phone.clear_log();
        Outs outs;
        EXPECT_EQ(fn.call(*lib, fn.valid_args(), outs), -1);
        EXPECT_THAT(phone.log(), ElementsAre(ioctl_failed(fn.name, fn.command, EBADF)));
        EXPECT_EQ(outs, Outs{});
    }
    // The records were not cleared in the loop, so this covers every function: no request got as
    // far as the driver.
    EXPECT_THAT(phone.ioctls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Switch, NoEthernet, ::testing::Values(false, true),
                         [](const auto &i) {
                             return std::string(i.param ? "NodeDisabled" : "NodeMissing");
                         });

// ---- Answers with a range ----------------------------------------------

struct AnswerCase {
    const char *function;
    const char *field;
    uint32_t lo;
    uint32_t hi;
    int offset;  // of the answer in the record
};

// The field names are part of the expected message. Link status starts at 1, so it alone also gets
// a value below its range; the Green Ethernet answer is in the first word, the others in the
// second.
const AnswerCase kAnswerCases[] = {
    {"L2Switch_GetLinkStatus", "ioctl_data.linkstatus", 1, 4, 4},
    {"L2Switch_GetAutoMDIXPort", "ioctl_data.mdixMode", 0, 1, 4},
    {"L2Switch_GetEEEPort", "ioctl_data.EEEmode", 0, 1, 4},
    {"L2Switch_GetGreenEthernetPort", "ioctl_data.GreenEthernetMode", 0, 1, 0},
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.function; }

class RangedAnswer : public SwitchPhone, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RangedAnswer, OnlyAnAnswerInRangeIsHandedBack)
{
    const AnswerCase &c = GetParam();
    const Fn &fn = switch_function(c.function);
    // For link status this makes 1, 4, 5, 0xFFFFFFFF and, from the next line, 0.
    std::vector<uint32_t> values = {c.lo, c.hi, c.hi + 1, 0xFFFFFFFF};
    if (c.lo > 0) values.push_back(c.lo - 1);
    for (uint32_t v : values) {
        SCOPED_TRACE(v);
        // Starts from the record as sent and replaces the four answer bytes, lowest first, so the
        // other fields come back as they went out.
        answer = fn.sent;
        for (int i = 0; i < 4; ++i)
            answer[static_cast<size_t>(c.offset + i)] = static_cast<uint8_t>(v >> (8 * i));
        phone.clear_log();
        phone.clear_records();
        Outs outs;
        int rc = fn.call(*lib, fn.valid_args(), outs);
        // One request is expected even for a bad answer: the range is checked after the driver has
        // replied, unlike the argument checks.
        EXPECT_THAT(phone.ioctls(), SizeIs(1));
        if (v >= c.lo && v <= c.hi) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(outs.w[0], v);
            EXPECT_THAT(phone.log(), IsEmpty());
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(outs, Outs{});
            // The value is printed signed, so 0xFFFFFFFF must appear as -1.
            EXPECT_THAT(phone.log(),
                        ElementsAre(check(fn.name, fmt("%s (%d) out of range [%d, %d]", c.field,
                                                       static_cast<int>(v), static_cast<int>(c.lo),
                                                       static_cast<int>(c.hi)))));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Switch, RangedAnswer, ::testing::ValuesIn(kAnswerCases),
                         [](const auto &i) { return std::string(i.param.function); });

// ---- Calls with a check of their own ----------------------------------

using SwitchCalls = SwitchPhone;

TEST_F(SwitchCalls, MirrorSourceAndDestinationMustDiffer)
{
    auto mirror = TOVAN_FN(*lib, L2Switch_SetPortMirror);
    // Each port is valid by itself and so is the state, which leaves the comparison of the two as
    // the sole reason to refuse.
    for (uint32_t port : {0x001u, 0x002u}) {
        phone.clear_log();
        EXPECT_EQ(mirror(port, port, 1), -1);
        // The message ends in two line feeds.
        EXPECT_THAT(phone.log(),
                    ElementsAre(check("L2Switch_SetPortMirror",
                                      fmt("src_PortMask (%u) and mirror_PortMask (%u) cannot be "
                                          "the same",
                                          port, port)),
                                ""));
    }
    // The state is checked first.
    phone.clear_log();
    // Both the state and the equal ports are wrong here; the state's message must stand alone.
    EXPECT_EQ(mirror(0x002, 0x002, 2), -1);
    EXPECT_THAT(phone.log(), ElementsAre(check("L2Switch_SetPortMirror",
                                               "mirrorStat (2) out of range [0, 1]")));
    // The records were never cleared in this test, so this holds for all three calls.
    EXPECT_THAT(phone.ioctls(), IsEmpty());
}

TEST_F(SwitchCalls, LinkModeWritesOnlyTheWordsAskedFor)
{
    auto get = TOVAN_FN(*lib, L2Switch_GetLinkMode);
    // The port mask, then the mode word 5 and the extension word 0x1000; the different values
    // would show the two being swapped.
    answer = Bytes().u32(1).u32(5).u32(0x1000);
    uint32_t mode = kW, ext = kW;
    // With both pointers null the call still succeeds and sends its request, hence three requests
    // at the end.
    EXPECT_EQ(get(0x001, nullptr, nullptr), 0);
    EXPECT_EQ(get(0x001, &mode, nullptr), 0);
    EXPECT_EQ(mode, 5u);
    // Puts the fill pattern back, so that a stray write to the mode by the next call would show.
    mode = kW;
    EXPECT_EQ(get(0x001, nullptr, &ext), 0);
    EXPECT_EQ(mode, kW);
    EXPECT_EQ(ext, 0x1000u);
    EXPECT_THAT(phone.ioctls(), SizeIs(3));
    EXPECT_THAT(phone.log(), IsEmpty());
}

}  // namespace
