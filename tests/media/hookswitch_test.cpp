// The hook switch and EHS states as their attributes hold them, the hook
// state's second name, and the entry points that do nothing.
#include <cerrno>
#include <cstdint>
#include <string>

#include "phone_test.h"
#include "tovan/hookswitch.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Checks the calls that read the hook switch and EHS attributes, and four calls that do nothing. A
// test puts the attribute files in place, boots the library, makes the call and compares result,
// log and file records. Hook_GetState returns the state as its result, Hook_GetEhsState through a
// pointer, so a failed read gives -1 in both but must also leave the caller's variable alone in
// the second. Contents can change between calls, because nothing read is kept.
constexpr char kState[] = "/sys/class/hookswitch/hookswitch/state";
constexpr char kEhs[] = "/sys/class/ehs/ehs/gpio_state";
// Differs from the EHS values used here (0, 1, 5, 4294967295), so a variable that was not written
// can be told.
constexpr uint32_t kUntouched = 77;

// The function name is fixed: calls made through SwitchHookStatus log as Hook_GetState too.
std::string line(std::string_view message) { return lib_line("Hook_GetState", "drvHookswitch.cpp", message); }

class HookTest : public PhoneTest {
protected:
    HookTest() { quiet_load(); }
};

// ---- Hook state, under both names ----

struct StateCase {
    const char *name;
    const char *contents;  // nullptr: no attribute
    int result;
    const char *message;  // nullptr: none; a prefix when it ends without a newline
};

// rc is 0 when the text holds no number and -1 when the file is missing or empty. 4294967295
// appears as -1 in its message because the value is printed as signed.
const StateCase kStates[] = {
    {"OnHook0", "0\n", 0, nullptr},
    {"OffHook1", "1\n", 1, nullptr},
    {"WithoutNewline", "1", 1, nullptr},
    {"Two", "2\n", -1, "Unexpected value for state 2\n"},
    {"Largest", "4294967295\n", -1, "Unexpected value for state -1\n"},
    {"Missing", nullptr, -1, "Failed to read state, rc=-1, errno=2\n"},
    {"NoNumber", "closed\n", -1, "Failed to read state, rc=0, errno="},
    {"Empty", "", -1, "Failed to read state, rc=-1, errno="},
};

class HookState : public HookTest, public ::testing::WithParamInterface<std::tuple<StateCase, const char *>> {};

TEST_P(HookState, IsTheResult)
{
    auto [c, function] = GetParam();
    if (c.contents) phone.file(kState, c.contents);
    boot();
    EXPECT_EQ(lib->fn<int()>(function)(), c.result);
    // A row without a message expects an empty log. Otherwise the last character decides: a
    // newline asks for the exact line, anything else for a prefix, as errno is not pinned there.
    // back() needs a message that is not empty.
    std::string message = c.message ? c.message : "";
    if (!c.message)
        EXPECT_THAT(phone.log(), IsEmpty());
    else if (message.back() == '\n')
        EXPECT_THAT(phone.log(), ElementsAre(line(message)));
    else
        EXPECT_THAT(phone.log(), ElementsAre(StartsWith(line(message))));
    EXPECT_THAT(phone.writes(kState), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Hook, HookState,
                         ::testing::Combine(::testing::ValuesIn(kStates),
                                            ::testing::Values("Hook_GetState", "SwitchHookStatus")),
                         [](const auto &param_info) {
                             return std::string(std::get<1>(param_info.param)) + "_" +
                                    std::get<0>(param_info.param).name;
                         });

TEST_F(HookTest, SecondNameIsTheSameFunction)
{
    boot();
    // Equal addresses: one function with two symbols, not a wrapper.
    EXPECT_EQ(lib->symbol("SwitchHookStatus"), lib->symbol("Hook_GetState"));
}

TEST_F(HookTest, StateIsReadAfreshOnEveryCall)
{
    phone.file(kState, "0\n");
    boot();
    auto get = TOVAN_FN(*lib, Hook_GetState);
    EXPECT_EQ(get(), 0);
    phone.file(kState, "1\n");
    EXPECT_EQ(get(), 1);
    // Fails a single read; the call after it returns 1 again, so an error is not kept.
    phone.fail(kState, Op::Read, EIO, 1);
    EXPECT_EQ(get(), -1);
    EXPECT_EQ(get(), 1);
    EXPECT_THAT(phone.log(), ElementsAre(line("Failed to read state, rc=-1, errno=5\n")));
}

// ---- EHS ----

class EhsState : public HookTest, public ::testing::WithParamInterface<std::pair<const char *, uint32_t>> {};

// Hook_GetState accepts just 0 and 1, while this call hands over 5 or the largest 32-bit value as
// it stands.
TEST_P(EhsState, IsPassedOnUnchecked)
{
    phone.file(kEhs, GetParam().first);
    boot();
    uint32_t state = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Hook_GetEhsState)(&state), 0);
    EXPECT_EQ(state, GetParam().second);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Hook, EhsState,
                         ::testing::Values(std::pair{"0\n", 0u}, std::pair{"1\n", 1u}, std::pair{"5\n", 5u},
                                           std::pair{"4294967295", UINT32_MAX}));

// Three ways to fail in turn: no attribute (errno 2), text without a number (rc 0) and a failing
// read (errno 5). The variable is compared once at the end, which covers the three calls together.
TEST_F(HookTest, EhsStateThatCannotBeReadLeavesTheValue)
{
    boot();
    auto get = TOVAN_FN(*lib, Hook_GetEhsState);
    uint32_t state = kUntouched;
    const std::string failed = "Failed to read EHS state, rc=";
    auto ehs_line = [](const std::string &message) {
        return lib_line("Hook_GetEhsState", "drvHookswitch.cpp", message);
    };
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(ehs_line(failed + "-1, errno=2\n")));
    phone.clear_log();
    phone.file(kEhs, "high\n");
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(StartsWith(ehs_line(failed + "0, errno="))));
    phone.clear_log();
    phone.fail(kEhs, Op::Read, EIO, 1);
    EXPECT_EQ(get(&state), -1);
    EXPECT_THAT(phone.log(), ElementsAre(ehs_line(failed + "-1, errno=5\n")));
    EXPECT_EQ(state, kUntouched);
}

TEST_F(HookTest, EhsStateWithoutAPointerReadsNothing)
{
    // The attribute exists, so a read before the pointer check would appear in the opens.
    phone.file(kEhs, "1\n");
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Hook_GetEhsState)(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(lib_line("Hook_GetEhsState", "drvHookswitch.cpp", "state is NULL\n")));
    EXPECT_THAT(phone.opens(), IsEmpty());
}

// ---- Entry points that do nothing ----

class HookNoOp : public HookTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(HookNoOp, SucceedsTouchingNothing)
{
    // Both attributes are readable, so a call that used them would leave an open behind.
    phone.file(kState, "1\n");
    phone.file(kEhs, "1\n");
    boot();
    EXPECT_EQ(lib->fn<int()>(GetParam())(), 0);
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_THAT(phone.writes(kState), IsEmpty());
    EXPECT_THAT(phone.commands(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Hook, HookNoOp,
                         ::testing::Values("Hook_SetPullMode", "Hook_GetPullMode",
                                           "SwitchHookHyperactivityProtectionEnable",
                                           "SwitchHookHyperactivityProtectionDisable"),
                         [](const auto &param_info) { return std::string(param_info.param); });

}  // namespace
