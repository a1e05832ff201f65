// Audio hardware: the handset type word, the TDM interface mask and its
// per-node caches, the handset amplifier behind its capability, and the
// entry points that do nothing.
#include <cerrno>
#include <cstdint>
#include <string>

#include "phone_test.h"
#include "tovan/capability.h"
#include "tovan/media.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Checks the audio calls for handset type, TDM interfaces, handset amplifier and a group of
// placeholders, on a phone whose attributes and device-tree answers each test sets up. Attributes
// are read on each call, while a TDM node's answer is kept once the device tree has given one, so
// a change after boot() reaches the former and not the latter. platform_result() replaces the
// answer to a question, for a limited number of questions when a count is given. Arguments are
// checked before files and device tree, which the tests show by empty records.
constexpr char kType[] = "/sys/class/handset/type/type";
constexpr char kAmp[] = "/sys/class/handset/amp/amp_enable";
// No expected mask or state equals 77, so it marks a variable that was not written.
constexpr uint32_t kUntouched = 77;

std::string line(std::string_view function, std::string_view message)
{
    return lib_line(function, "drvMedia.cpp", message);
}

class MediaTest : public PhoneTest {
protected:
    MediaTest() { quiet_load(); }

    // An amplifier and a handset type, for the calls that must leave them be.
    void give_everything()
    {
        // Goes before boot(). With the amplifier present and enabled, an empty record means that
        // the call ignored it, not that there was nothing to find.
        phone.dt_node("handset_amp", "okay");
        phone.file(kAmp, "0\n");
        phone.file(kType, "wireless\n");
    }

    // What a call that must touch nothing could have touched.
    void expect_untouched()
    {
        // Fits calls that do not even ask the device tree. Where that question is allowed, as in
        // NothingIsReadOrWritten, the opened paths are compared instead.
        EXPECT_THAT(phone.opens(), IsEmpty());
        EXPECT_THAT(phone.writes(kAmp), IsEmpty());
        EXPECT_THAT(phone.commands(), IsEmpty());
    }
};

// ---- Handset type ----

struct TypeCase {
    const char *name;
    const char *contents;  // nullptr: no attribute
    uint32_t wireless;
};

// The first word is taken after leading blanks, cut to eight letters and compared with case:
// wireless-2 becomes wireless and counts, wireles and Wireless do not, and of "dect wireless" just
// dect is looked at.
const TypeCase kTypes[] = {
    {"Missing", nullptr, 0},
    {"Empty", "", 0},
    {"Wireless", "wireless\n", 1},
    {"WithoutNewline", "wireless", 1},
    {"CutToEightLetters", "wireless-2\n", 1},
    {"LongWord", "wirelesshandsetwithaverylongname\n", 1},
    {"LeadingSpace", "  wireless\n", 1},
    {"Corded", "corded\n", 0},
    {"Shorter", "wireles\n", 0},
    {"OtherCase", "Wireless\n", 0},
    {"WordAfterASpace", "dect wireless\n", 0},
};

class HandsetType : public MediaTest, public ::testing::WithParamInterface<TypeCase> {};

// A missing or empty attribute means a corded handset: result 0, answer 0 and no log line.
TEST_P(HandsetType, WordDecidesSilently)
{
    if (GetParam().contents) phone.file(kType, GetParam().contents);
    boot();
    uint32_t capable = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Cap_HandsetType)(&capable), 0);
    EXPECT_EQ(capable, GetParam().wireless);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Media, HandsetType, ::testing::ValuesIn(kTypes),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(MediaTest, HandsetTypeIsReadOnEveryCallAndAFailedReadIsCorded)
{
    phone.file(kType, "wireless\n");
    boot();
    auto type = TOVAN_FN(*lib, Cap_HandsetType);
    uint32_t capable = kUntouched;
    EXPECT_EQ(type(&capable), 0);
    EXPECT_EQ(capable, 1u);
    // The variable holds 1 from the call before, so the 0 afterwards shows that a failed read is
    // written out as corded instead of leaving the old value.
    phone.fail(kType, Op::Read, EIO, 1);
    EXPECT_EQ(type(&capable), 0);
    EXPECT_EQ(capable, 0u);
    phone.file(kType, "corded\n");
    EXPECT_EQ(type(&capable), 0);
    EXPECT_EQ(capable, 0u);
    phone.file(kType, "wireless\n");
    EXPECT_EQ(type(&capable), 0);
    EXPECT_EQ(capable, 1u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(MediaTest, HandsetTypeWithoutAPointerReadsNothing)
{
    phone.file(kType, "wireless\n");
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Cap_HandsetType)(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Cap_HandsetType", "capable is NULL\n")));
    expect_untouched();
}

// ---- TDM interfaces ----

const char *const kTdmNodes[] = {"5f00000.tdm", "6000000.tdm", "6600000.tdm"};

// The device-tree node of TDM interface i, as the phone's tree names it.
std::string tdm_node(int i)
{
    // Must stay in step with kTdmNodes: index 1 is soc/tdm@6000000 in the tree and 6000000.tdm in
    // the question the library asks.
    static const char *const kUnits[] = {"5f00000", "6000000", "6600000"};
    return std::string("soc/tdm@") + kUnits[i];
}

// Per node: 'o' enabled, 'd' disabled, '-' absent, 'u' undetermined.
struct MaskCase {
    const char *states;
    uint32_t mask;
};

// Bit i stands for character i: "odo" has nodes 0 and 2 on, 1 + 4 = 5. Disabled, absent and
// undetermined nodes alike leave their bit 0, and "uoo" shows that an undetermined first node does
// not end the search.
const MaskCase kMasks[] = {
    {"---", 0}, {"ddd", 0}, {"o--", 1}, {"-o-", 2}, {"--o", 4}, {"ooo", 7}, {"odo", 5},
    {"doo", 6}, {"ood", 3}, {"uuu", 0}, {"uoo", 6}, {"ouo", 5}, {"oou", 3},
};

class TdmMask : public MediaTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(TdmMask, EachEnabledNodeSetsItsBit)
{
    for (int i = 0; i < 3; ++i) {
        // A '-' matches no case, so that node is not created. The undetermined answer has no count
        // and holds for the whole test.
        switch (GetParam().states[i]) {
        case 'o': phone.dt_node(tdm_node(i), "okay"); break;
        case 'd': phone.dt_node(tdm_node(i), "disabled"); break;
        case 'u': phone.platform_result("enabled_in_device_tree", kTdmNodes[i], -1, EIO); break;
        }
    }
    boot();
    uint32_t mask = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Cap_TDM)(&mask), 0);
    EXPECT_EQ(mask, GetParam().mask);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Test names spell the states: O okay, D disabled, U undetermined, A absent.
INSTANTIATE_TEST_SUITE_P(Media, TdmMask, ::testing::ValuesIn(kMasks), [](const auto &param_info) {
    std::string name = param_info.param.states;
    // Parameterised test names may not hold a '-', so it becomes A; the other letters go to upper
    // case, "-o-" giving AOA.
    for (char &c : name) c = c == '-' ? 'A' : static_cast<char>(c - 'a' + 'A');
    return name;
});

TEST_F(MediaTest, TdmAnswersAreKeptOnceTheDeviceTreeTold)
{
    phone.dt_node(tdm_node(0), "okay");
    phone.dt_node(tdm_node(1), "disabled");
    boot();
    auto tdm = TOVAN_FN(*lib, Cap_TDM);
    uint32_t mask = kUntouched;
    EXPECT_EQ(tdm(&mask), 0);
    EXPECT_EQ(mask, 1u);
    // The tree changes; the kept answers do not, and are not asked again:
    // each override would be consumed by a question.
    phone.dt_node(tdm_node(0), "disabled");
    phone.dt_node(tdm_node(1), "okay");
    for (const char *node : {kTdmNodes[0], kTdmNodes[1]})
        phone.platform_result("enabled_in_device_tree", node, -1, EIO, 1);
    // Asking afresh would take both overrides and give 0 on this call, then 2 on the next from the
    // changed tree. Two calls that answer 1 rule out both, and show that a disabled node is kept
    // just like an enabled one.
    EXPECT_EQ(tdm(&mask), 0);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(tdm(&mask), 0);
    EXPECT_EQ(mask, 1u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(MediaTest, UndeterminedTdmNodeIsAskedOncePerCallUntilItIsTold)
{
    for (int i = 0; i < 3; ++i) phone.dt_node(tdm_node(i), "okay");
    // Two undetermined answers: exactly two calls take them, one each.
    phone.platform_result("enabled_in_device_tree", kTdmNodes[1], -1, EIO, 2);
    boot();
    auto tdm = TOVAN_FN(*lib, Cap_TDM);
    uint32_t mask = kUntouched;
    EXPECT_EQ(tdm(&mask), 0);
    // Nodes 0 and 2 give 1 + 4; node 1 has used the first of its two undetermined answers.
    EXPECT_EQ(mask, 5u);
    EXPECT_EQ(tdm(&mask), 0);
    EXPECT_EQ(mask, 5u);
    EXPECT_EQ(tdm(&mask), 0);
    // The overrides are spent, the tree says okay, and bit 1 (value 2) joins the 5.
    EXPECT_EQ(mask, 7u);
    // Told now: kept from here on.
    phone.platform_result("enabled_in_device_tree", kTdmNodes[1], 0, 0, 1);
    // If node 1 were asked, the override would disable it and the mask would fall to 5.
    EXPECT_EQ(tdm(&mask), 0);
    EXPECT_EQ(mask, 7u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(MediaTest, TdmWithoutAPointerAsksNothing)
{
    phone.dt_node(tdm_node(2), "okay");
    boot();
    // An override that a question would take, making the node disabled.
    phone.platform_result("enabled_in_device_tree", kTdmNodes[2], 0, 0, 1);
    EXPECT_EQ(TOVAN_FN(*lib, Cap_TDM)(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Cap_TDM", "tdmifmask is NULL\n")));
    uint32_t mask = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Cap_TDM)(&mask), 0);
    // The override says disabled, so the answer is 0; the tree's okay alone would give 4 for node
    // 2.
    EXPECT_EQ(mask, 0u);
}

// ---- Handset amplifier ----

class AmplifierTest : public MediaTest {
protected:
    // Both parts are needed: the enabled node lets the calls through, the file is what they read
    // and write.
    void give_amplifier(const char *value = "0\n")
    {
        phone.dt_node("handset_amp", "okay");
        phone.file(kAmp, value);
    }
    int get(uint32_t *state) { return TOVAN_FN(*lib, Media_GetHandsetAmpState)(state); }
    int set(uint32_t state) { return TOVAN_FN(*lib, Media_SetHandsetAmpState)(state); }
};

// The setter refuses 7, yet the getter returns it: the range is checked on the way in, not on the
// way out.
TEST_F(AmplifierTest, StateIsReadAndPassedOnUnchecked)
{
    give_amplifier("1\n");
    boot();
    uint32_t state = kUntouched;
    EXPECT_EQ(get(&state), 0);
    EXPECT_EQ(state, 1u);
    phone.file(kAmp, "7\n");
    EXPECT_EQ(get(&state), 0);
    EXPECT_EQ(state, 7u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(AmplifierTest, SwitchWritesTheState)
{
    give_amplifier();
    boot();
    EXPECT_EQ(set(1), 0);
    EXPECT_EQ(set(0), 0);
    EXPECT_THAT(phone.writes(kAmp), ElementsAre("1", "0"));
    EXPECT_EQ(phone.contents(kAmp), "0");
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(AmplifierTest, WriteOfNoCharacterStillCounts)
{
    give_amplifier();
    boot();
    // Success here means that the write did not fail; a count of 0 gives neither -1 nor a log
    // line, unlike SetLedPattern, which reports a short write.
    phone.short_write(kAmp, 0);
    EXPECT_EQ(set(1), 0);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// A phone without an amplifier, or one whose device tree cannot tell.
struct AbsentCase {
    const char *name;
    const char *status;  // nullptr: undetermined
};

const AbsentCase kAbsent[] = {{"Disabled", "disabled"}, {"Undetermined", nullptr}};

class WithoutAmplifier : public AmplifierTest, public ::testing::WithParamInterface<AbsentCase> {
protected:
    // The attribute exists and holds 1, so what stops the calls is the device-tree answer and not
    // a missing file. boot() comes last, after the node or override is set, and the tests start
    // with a loaded library.
    void SetUp() override
    {
        phone.file(kAmp, "1\n");
        if (GetParam().status)
            phone.dt_node("handset_amp", GetParam().status);
        else
            phone.platform_result("enabled_in_device_tree", "handset_amp", -1, EIO);
        boot();
    }
};

TEST_P(WithoutAmplifier, NothingIsReadOrWritten)
{
    uint32_t state = kUntouched;
    EXPECT_EQ(get(&state), -1);
    EXPECT_EQ(set(1), -1);
    const std::string absent = "Handset Amplifier not supported!\n";
    EXPECT_THAT(phone.log(), ElementsAre(line("Media_GetHandsetAmpState", absent),
                                         line("Media_SetHandsetAmpState", absent)));
    EXPECT_EQ(state, kUntouched);
    // Only the device tree was asked.
    for (auto &open : phone.opens()) EXPECT_NE(open.path, kAmp);
    EXPECT_THAT(phone.writes(kAmp), IsEmpty());
}

// The message names the bad argument although the amplifier is absent too, and no device-tree open
// is recorded. 2 is the first value above the accepted 0 and 1.
TEST_P(WithoutAmplifier, ArgumentsAreCheckedBeforeTheAmplifier)
{
    EXPECT_EQ(get(nullptr), -1);
    EXPECT_EQ(set(2), -1);
    EXPECT_EQ(set(UINT32_MAX), -1);
    const std::string invalid = "invalid handset amp state value to set.\n";
    EXPECT_THAT(phone.log(), ElementsAre(line("Media_GetHandsetAmpState", "state is NULL\n"),
                                         line("Media_SetHandsetAmpState", invalid),
                                         line("Media_SetHandsetAmpState", invalid)));
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Media, WithoutAmplifier, ::testing::ValuesIn(kAbsent),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(AmplifierTest, RejectedArgumentsDoNotAskForTheAmplifier)
{
    give_amplifier();
    boot();
    // An override that a question would take, taking the amplifier away.
    phone.platform_result("enabled_in_device_tree", "handset_amp", 0, 0, 1);
    EXPECT_EQ(get(nullptr), -1);
    EXPECT_EQ(set(2), -1);
    phone.clear_log();
    // A valid argument gets as far as the amplifier question, which now says no: the call fails as
    // unsupported and writes nothing.
    EXPECT_EQ(set(1), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Media_SetHandsetAmpState", "Handset Amplifier not supported!\n")));
    EXPECT_THAT(phone.writes(kAmp), IsEmpty());
}

// The node stays enabled throughout, so each call gets past the capability to the file: text
// without a number gives rc 0, a failing read errno 5, a removed file errno 2.
TEST_F(AmplifierTest, StateThatCannotBeReadLeavesTheValue)
{
    give_amplifier();
    boot();
    uint32_t state = kUntouched;
    const std::string failed = "Failed to read state, rc=";
    phone.file(kAmp, "on\n");
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(StartsWith(line("Media_GetHandsetAmpState", failed + "0, errno="))));
    phone.clear_log();
    phone.fail(kAmp, Op::Read, EIO, 1);
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Media_GetHandsetAmpState", failed + "-1, errno=5\n")));
    phone.clear_log();
    phone.remove(kAmp);
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Media_GetHandsetAmpState", failed + "-1, errno=2\n")));
    EXPECT_EQ(state, kUntouched);
}

// The first failure comes from the refused write (13, EACCES), the second from the missing file
// (2, ENOENT). Neither attempt enters the record of writes.
TEST_F(AmplifierTest, FailedSwitchIsLoggedWithItsErrno)
{
    give_amplifier();
    boot();
    phone.fail(kAmp, Op::Write, EACCES, 1);
    EXPECT_EQ(set(1), -1);
    phone.remove(kAmp);
    EXPECT_EQ(set(0), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Media_SetHandsetAmpState", "Failed to write state, errno=13\n"),
                                         line("Media_SetHandsetAmpState", "Failed to write state, errno=2\n")));
    EXPECT_THAT(phone.writes(kAmp), IsEmpty());
}

// ---- Entry points that do nothing ----

class NotImplemented : public MediaTest, public ::testing::WithParamInterface<const char *> {};

// The parameter is both the symbol to call and the function name expected in the log line.
TEST_P(NotImplemented, LogsUnderItsOwnNameAndFails)
{
    give_everything();
    boot();
    EXPECT_EQ(lib->fn<int()>(GetParam())(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line(GetParam(), "Not implemented yet!\n")));
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Media, NotImplemented,
                         ::testing::Values("GpioSetMicHandsetEnable", "GpioSetMicHeadsetEnable",
                                           "GpioSetLSAmplifier"),
                         [](const auto &param_info) { return std::string(param_info.param); });

class DspPlaceholder : public MediaTest, public ::testing::WithParamInterface<const char *> {};

// Differs from NotImplemented in the empty log: the result -1 is the caller's one sign of failure.
TEST_P(DspPlaceholder, FailsSilentlyTouchingNothing)
{
    give_everything();
    boot();
    EXPECT_EQ(lib->fn<int()>(GetParam())(), -1);
    EXPECT_THAT(phone.log(), IsEmpty());
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Media, DspPlaceholder,
    ::testing::Values("libSharcInit", "libSharcGetRegister", "libSharcSetRegister", "libSharcSetRedLed",
                      "libSharcSetBlueLed", "libSharcConfig", "libSharcMicCal", "libSharcKelvorBandwidth",
                      "libSharcKelvorAvtiveInputs", "libSharcKelvorVolume", "libSharcRegisterCallback",
                      "libSharcRegisterEvent"),
    [](const auto &param_info) { return std::string(param_info.param); });

// Kept apart from DspPlaceholder, which expects an int result of -1; here no result is compared,
// just the absence of effects.
TEST_F(MediaTest, DspTermDoesNothing)
{
    give_everything();
    boot();
    TOVAN_FN(*lib, libSharcTerm)();
    EXPECT_THAT(phone.log(), IsEmpty());
    expect_untouched();
}

}  // namespace
