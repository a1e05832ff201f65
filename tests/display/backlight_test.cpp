// The backlights: levels from the store and their cache, on/off, raw
// brightness, the start-up, and the backlight lock.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <thread>

#include "backlight_phone.h"

using namespace tovansim;
using namespace displaytest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Preset for output arguments. None of the reads below is meant to yield 77, so a result that
// still holds it shows the call never wrote through the pointer.
constexpr uint32_t kUntouched = 77;

// Nothing is present until a test asks for it, so each test gives exactly the backlights it needs.
// What is given after boot() shows whether the library looks at the device at the time of the
// call.
class BacklightTest : public DisplayPhone {
protected:
    void give_two()
    {
        give_backlight(0);
        give_backlight(1);
    }
};

// The value is the text of bl_power, which runs opposite to bk_lt: "0" is lit and "1" is blanked.
std::string on(unsigned bl, const char *value) { return bl_path(bl, "bl_power") + "=" + value; }
// The write a level should cause, with the store's text and not the level number: backlight 1 at
// level 3 expects "203". The level must be 0 to 7, the entries give_backlight stores.
std::string level_write(unsigned bl, unsigned level)
{
    return bl_path(bl, "brightness") + "=" + level_text(bl, level);
}

// ---- Cap_Backlight ----

TEST_F(BacklightTest, CapBacklightLooksAtTheFirstBacklightOnly)
{
    boot();
    auto cap = TOVAN_FN(*lib, Cap_Backlight);
    uint32_t capable = kUntouched;
    EXPECT_EQ(cap(&capable), 0);
    EXPECT_EQ(capable, 0u);
    // Backlight 1 alone must leave the answer at 0. The files come and go after boot(), so the
    // three answers also show that each call looks again and keeps nothing from the load.
    give_backlight(1);
    EXPECT_EQ(cap(&capable), 0);
    EXPECT_EQ(capable, 0u);
    give_backlight(0);
    EXPECT_EQ(cap(&capable), 0);
    EXPECT_EQ(capable, 1u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(BacklightTest, CapBacklightThatCannotTellOrHasNoPointerWritesNothing)
{
    give_backlight(0);
    boot();
    auto cap = TOVAN_FN(*lib, Cap_Backlight);
    // The look-up itself fails here, which differs from a file that is absent: absent gives result
    // 0 and capable 0, while a failed look-up gives -1 and leaves capable alone. It is also
    // silent, whereas the null pointer below is logged.
    phone.platform_result("file_exists", bl_path(0, "brightness"), -1, EIO, 1);
    uint32_t capable = kUntouched;
    EXPECT_EQ(cap(&capable), -1);
    EXPECT_EQ(capable, kUntouched);
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(cap(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(bl_line("Cap_Backlight", "capable is NULL\n")));
}

// ---- Levels ----

struct LevelCase {
    uint32_t bl;
    // Unsigned for the comparison with the top level, but the warning prints it as a signed
    // number, so UINT32_MAX shows as -1.
    uint32_t state;
    unsigned level;       // the level set, and so the entry read
    const char *power;    // bl_power written
    const char *warning;  // the clamping line, or nullptr
};

// Level 7 is the highest accepted without a warning and 8 the first to be clamped. The two huge
// values would be negative if compared as signed; they must end at 7, not at 0. For example {1, 9}
// reads entry 268, writes "207" to brightness, then "0" to bl_power. Only level 0 blanks the
// backlight.
const LevelCase kLevels[] = {
    {0, 3, 3, "0", nullptr},
    {1, 0, 0, "1", nullptr},
    {0, 0, 0, "1", nullptr},
    {0, 1, 1, "0", nullptr},
    {1, 7, 7, "0", nullptr},
    {0, 8, 7, "0", "Value of state (8) above BACK_BRIGHT\n"},
    {0, 9, 7, "0", "Value of state (9) above BACK_BRIGHT\n"},
    {1, 9, 7, "0", "Value of state (9) above BACK_BRIGHT\n"},
    {0, UINT32_MAX, 7, "0", "Value of state (-1) above BACK_BRIGHT\n"},
    {0, 0x80000000u, 7, "0", "Value of state (-2147483648) above BACK_BRIGHT\n"},
};

TEST_F(BacklightTest, ALevelWritesItsEntrysTextThenSwitchesAndIsCached)
{
    give_two();
    boot();
    auto set = TOVAN_FN(*lib, GpioSetLcdBacklight_n);
    auto get = TOVAN_FN(*lib, GpioGetLcdBacklight_n);
    for (const LevelCase &c : kLevels) {
        SCOPED_TRACE(testing::Message() << "bl " << c.bl << " state " << c.state);
        EXPECT_EQ(set(c.bl, c.state), 0);
        // ElementsAre fixes the order as well as the content: brightness comes first, then
        // bl_power, and nothing goes to the other backlight.
        EXPECT_THAT(display_writes(), ElementsAre(level_write(c.bl, c.level), on(c.bl, c.power)));
        if (c.warning)
            EXPECT_THAT(phone.log(), ElementsAre(bl_line("GpioSetLcdBacklight_n", c.warning)));
        else
            EXPECT_THAT(phone.log(), IsEmpty());
        // The cache must hold the clamped level, not the state passed in: after state 9 it reports
        // 7.
        EXPECT_EQ(get(c.bl), static_cast<int>(c.level));
        // All rows run on one boot, so the records are emptied here; otherwise the next row would
        // see this row's writes and lines too.
        phone.clear_records();
        phone.clear_log();
    }
}

TEST_F(BacklightTest, EachBacklightHasItsOwnCacheStartingAtZero)
{
    give_two();
    boot();
    auto set = TOVAN_FN(*lib, GpioSetLcdBacklight_n);
    auto get = TOVAN_FN(*lib, GpioGetLcdBacklight_n);
    EXPECT_EQ(get(0), 0);
    EXPECT_EQ(get(1), 0);
    // Sets and reads are interleaved so that a cache shared by both backlights would show up at
    // once: after this call backlight 0 must still report 0.
    EXPECT_EQ(set(1, 5), 0);
    EXPECT_EQ(get(0), 0);
    EXPECT_EQ(get(1), 5);
    EXPECT_EQ(set(0, 2), 0);
    EXPECT_EQ(get(0), 2);
    EXPECT_EQ(get(1), 5);
    // The cache answers; the device is not read.
    phone.file(bl_path(0, "brightness"), "999");
    EXPECT_EQ(get(0), 2);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(BacklightTest, AFailedStoreReadWritesNothingAndKeepsTheCache)
{
    give_two();
    boot();
    auto set = TOVAN_FN(*lib, GpioSetLcdBacklight_n);
    ASSERT_EQ(set(0, 2), 0);
    ASSERT_EQ(set(1, 4), 0);
    // Drops the writes of the two successful sets, so that nothing_written() below speaks only for
    // the failing ones.
    phone.clear_records();
    // Only the entry of the level asked for fails.
    phone.platform_result("ConfigData_Read", "248", -5);
    // Entry 268 is 245 + 16 + 7, level 7 of backlight 1. State 12 is clamped to 7 before the store
    // is read, which is why its warning comes before the read failure in the log.
    phone.platform_result("ConfigData_Read", "268", -61);
    EXPECT_EQ(set(0, 3), -1);
    EXPECT_EQ(set(1, 12), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(bl_line("ReadBacklightSetting", "Failed to read configdata (index = 248), rc=-5\n"),
                            bl_line("GpioSetLcdBacklight_n", "Call to ReadBacklightSetting failed for bl_index 0\n"),
                            bl_line("GpioSetLcdBacklight_n", "Value of state (12) above BACK_BRIGHT\n"),
                            bl_line("ReadBacklightSetting", "Failed to read configdata (index = 268), rc=-61\n"),
                            bl_line("GpioSetLcdBacklight_n", "Call to ReadBacklightSetting failed for bl_index 1\n")));
    EXPECT_TRUE(nothing_written());
    // The levels from before the failures, 2 and 4, remain, because the cache changes only once
    // the device has been dealt with.
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(0), 2);
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(1), 4);
}

TEST_F(BacklightTest, AMissingBacklightReportsMinusOneUntilALevelWriteSucceeds)
{
    give_backlight(0);
    // Stores the entries of backlight 1 (261 to 268) without creating its files. The store read
    // then succeeds, and the step that fails is the write to the missing brightness attribute.
    for (unsigned level = 0; level < 8; ++level) phone.store(261 + level, level_text(1, level));
    boot();
    auto set = TOVAN_FN(*lib, GpioSetLcdBacklight_n);
    auto get = TOVAN_FN(*lib, GpioGetLcdBacklight_n);
    ASSERT_EQ(set(0, 4), 0);
    phone.clear_records();
    EXPECT_EQ(set(1, 3), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(bl_line("GpioSetLcdBacklight_n", "Backlight 1 is not supported on this model\n")));
    EXPECT_THAT(display_writes(), ElementsAre(bl_path(1, "brightness") + "="));  // tried, nothing else
    // A missing attribute replaces the cached level with -1, for this backlight only. That sets it
    // apart from the other failures, which keep the old level.
    EXPECT_EQ(get(1), -1);
    EXPECT_EQ(get(0), 4);

    give_backlight(1);
    phone.clear_records();
    // The -1 does not bar later calls: the set tries the device again, and the first write that
    // lands puts a real level back in the cache without a new boot.
    EXPECT_EQ(set(1, 2), 0);
    EXPECT_THAT(display_writes(), ElementsAre(level_write(1, 2), on(1, "0")));
    EXPECT_EQ(get(1), 2);
}

TEST_F(BacklightTest, AFailedLevelWriteOfAnotherKindKeepsTheCache)
{
    give_backlight(0);
    boot();
    auto set = TOVAN_FN(*lib, GpioSetLcdBacklight);
    ASSERT_EQ(set(4), 0);
    phone.clear_records();
    // The attribute exists but refuses the write with EIO, so this is not the "not supported"
    // case: the cached 4 stays and the switch is not attempted.
    phone.fail(bl_path(0, "brightness"), Op::Write, EIO, 1);
    EXPECT_EQ(set(2), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(bl_line("GpioSetLcdBacklight_n", "Failed to update brightness on bl 0, errno=5\n")));
    EXPECT_THAT(phone.writes(bl_path(0, "bl_power")), IsEmpty());
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight)(), 4);
}

TEST_F(BacklightTest, AFailedSwitchAfterTheLevelIsLoggedAndTheLevelStands)
{
    give_backlight(0);
    boot();
    phone.fail(bl_path(0, "bl_power"), Op::Write, EIO, 1);
    // The result is 0 although the switch failed, since the brightness was already written. The
    // failure is visible only in the two log lines, one from the switch and one from its caller.
    EXPECT_EQ(TOVAN_FN(*lib, GpioSetLcdBacklight_n)(0, 5), 0);
    EXPECT_THAT(phone.log(),
                ElementsAre(bl_line("BacklightOnOff_n", "Failed to update bl_power for bl_index 0, errno=5\n"),
                            bl_line("GpioSetLcdBacklight_n", "Call to BacklightOnOff failed, bl_index 0\n")));
    EXPECT_THAT(phone.writes(bl_path(0, "brightness")), ElementsAre(level_text(0, 5)));
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(0), 5);
}

// The switch and the cache update happen under the lock with the level
// write: a reader that comes while the switch is slow waits for the level.
TEST_F(BacklightTest, AReaderWaitsForTheWholeLevelWrite)
{
    give_backlight(0);
    boot();
    auto set = TOVAN_FN(*lib, GpioSetLcdBacklight_n);
    auto get = TOVAN_FN(*lib, GpioGetLcdBacklight_n);
    // Slowing bl_power stretches the time between the brightness write and the end of the set,
    // which gives the reader below room to arrive in the middle.
    phone.delay_writes(bl_path(0, "bl_power"), 300000);
    std::thread writer([&] { EXPECT_EQ(set(0, 3), 0); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits until the brightness write is seen, which proves the writer is already inside the set.
    // Reading earlier could win the lock first and get the initial 0. The deadline keeps a set
    // that never writes from hanging the test.
    while (phone.writes(bl_path(0, "brightness")).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A read that did not wait could return 0, the level before the set. This must stay an EXPECT:
    // an ASSERT would leave the function with the thread not joined, and destroying a joinable
    // std::thread ends the process.
    EXPECT_EQ(get(0), 3);
    writer.join();
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- On/off ----

struct OnOffCase {
    int bk_lt;
    const char *power;
    bool warned;
};
// Only 0 blanks, and only 0 and 1 pass without a warning. Any other value, negative ones included,
// is logged and then treated as on, so bk_lt 2 still writes "0" and returns 0.
const OnOffCase kOnOff[] = {{1, "0", false}, {0, "1", false}, {2, "0", true}, {-1, "0", true}, {INT_MIN, "0", true}};

TEST_F(BacklightTest, OnOffWritesTheBlankingFlagAndSwitchesOnForAnyOtherValue)
{
    give_two();
    boot();
    auto onoff = TOVAN_FN(*lib, BacklightOnOff_n);
    for (const OnOffCase &c : kOnOff) {
        for (unsigned bl = 0; bl < 2; ++bl) {
            SCOPED_TRACE(testing::Message() << "bk_lt " << c.bk_lt << " bl " << bl);
            EXPECT_EQ(onoff(bl, c.bk_lt), 0);
            EXPECT_THAT(display_writes(), ElementsAre(on(bl, c.power)));
            if (c.warned)
                EXPECT_THAT(phone.log(), ElementsAre(bl_line("BacklightOnOff_n", "Invalid value of bk_lt (" +
                                                                                     std::to_string(c.bk_lt) + ")\n")));
            else
                EXPECT_THAT(phone.log(), IsEmpty());
            phone.clear_records();
            phone.clear_log();
        }
    }
    // The level cache is not the switch's business.
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(0), 0);
}

TEST_F(BacklightTest, OnOffReportsAFailedWrite)
{
    boot();  // no backlight at all
    // With no files the write fails with errno 2 (ENOENT). The switch reports it like any other
    // failed write; the "not supported" message belongs to the level set alone.
    EXPECT_EQ(TOVAN_FN(*lib, BacklightOnOff_n)(1, 1), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(bl_line("BacklightOnOff_n", "Failed to update bl_power for bl_index 1, errno=2\n")));
}

// ---- Raw brightness ----

TEST_F(BacklightTest, RawBrightnessClearsTheDisabledBrightnessFirstAndLeavesLevelAndSwitch)
{
    give_two();
    boot();
    ASSERT_EQ(TOVAN_FN(*lib, GpioSetLcdBacklight_n)(1, 5), 0);
    phone.clear_records();
    auto raw = TOVAN_FN(*lib, Backlight_SetRawBrightness_n);
    // Each call first writes "0" to disabled_brightness and then the value to brightness, and
    // bl_power is never opened. Values are not clamped and are written as unsigned decimals, so
    // UINT32_MAX becomes 4294967295.
    EXPECT_EQ(raw(1, 1234), 0);
    EXPECT_EQ(raw(0, UINT32_MAX), 0);
    EXPECT_THAT(display_writes(),
                ElementsAre(bl_path(1, "disabled_brightness") + "=0", bl_path(1, "brightness") + "=1234",
                            bl_path(0, "disabled_brightness") + "=0", bl_path(0, "brightness") + "=4294967295"));
    // Still the level set before, not 1234: raw writes bypass the level cache, so the cache and
    // the device can differ afterwards.
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(1), 5);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(BacklightTest, RawBrightnessStopsAtTheFirstFailedWrite)
{
    give_backlight(0);
    boot();
    auto raw = TOVAN_FN(*lib, Backlight_SetRawBrightness_n);
    phone.fail(bl_path(0, "disabled_brightness"), Op::Write, EIO, 1);
    EXPECT_EQ(raw(0, 50), -1);
    EXPECT_THAT(phone.writes(bl_path(0, "brightness")), IsEmpty());
    // The earlier fault was for one call and is spent, so this call gets past disabled_brightness
    // and fails at the second step. The single "0" found below therefore comes from this call, and
    // brightness has received nothing from either.
    phone.fail(bl_path(0, "brightness"), Op::Write, EBUSY, 1);
    EXPECT_EQ(raw(0, 60), -1);
    EXPECT_THAT(phone.writes(bl_path(0, "disabled_brightness")), ElementsAre("0"));
    EXPECT_THAT(phone.writes(bl_path(0, "brightness")), IsEmpty());
    EXPECT_THAT(phone.log(),
                ElementsAre(bl_line("Backlight_SetRawBrightness_n",
                                    "Failed to update disabled_brightness for bl_index 0, errno=5\n"),
                            bl_line("Backlight_SetRawBrightness_n",
                                    "Failed to update brightness for bl_index 0, errno=16\n")));
}

TEST_F(BacklightTest, RawBrightnessIsReadAsADecimalNumber)
{
    give_two();
    // Here the text ends in a newline, and the "7" below does not; both forms must parse to the
    // bare number.
    phone.file(bl_path(1, "brightness"), "120\n");
    boot();
    uint32_t value = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Backlight_GetRawBrightness_n)(1, &value), 0);
    EXPECT_EQ(value, 120u);
    phone.file(bl_path(0, "brightness"), "7");
    EXPECT_EQ(TOVAN_FN(*lib, Backlight_GetRawBrightness)(&value), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(BacklightTest, AnUnreadableRawBrightnessLeavesTheResultUntouched)
{
    give_backlight(0);  // brightness empty
    boot();
    auto get = TOVAN_FN(*lib, Backlight_GetRawBrightness_n);
    uint32_t value = kUntouched;
    // The log line quotes errno, and a read that finds no number does not set it. Without the
    // reset, a value left by an earlier call would show up in the expected text.
    errno = 0;
    EXPECT_EQ(get(0, &value), -1);
    phone.file(bl_path(0, "brightness"), "dim\n");
    errno = 0;
    EXPECT_EQ(get(0, &value), -1);
    // No reset is needed here, as the failed open sets errno to 2 itself. Together rc and errno
    // tell the cases apart: -1 with 0 for an empty file, 0 with 0 for text that is no number, -1
    // with 2 for a missing file.
    EXPECT_EQ(get(1, &value), -1);  // missing
    EXPECT_EQ(value, kUntouched);
    EXPECT_THAT(phone.log(),
                ElementsAre(bl_line("Backlight_GetRawBrightness_n",
                                    "Failed to read brightness for bl_index 0, rc=-1, errno=0\n"),
                            bl_line("Backlight_GetRawBrightness_n",
                                    "Failed to read brightness for bl_index 0, rc=0, errno=0\n"),
                            bl_line("Backlight_GetRawBrightness_n",
                                    "Failed to read brightness for bl_index 1, rc=-1, errno=2\n")));
}

// ---- Checks, twins and the lock ----

struct IndexedCall {
    // Also the function name expected in the log line, so it must match the call exactly.
    const char *name;
    std::function<int(Library &, uint32_t)> call;  // with this bl_index
};

// The other arguments are valid except in the last row, so a rejection can only come from the
// index. A new indexed function belongs in this table.
const IndexedCall kIndexed[] = {
    {"GpioSetLcdBacklight_n", [](Library &l, uint32_t i) { return TOVAN_FN(l, GpioSetLcdBacklight_n)(i, 3); }},
    {"GpioGetLcdBacklight_n", [](Library &l, uint32_t i) { return TOVAN_FN(l, GpioGetLcdBacklight_n)(i); }},
    {"BacklightOnOff_n", [](Library &l, uint32_t i) { return TOVAN_FN(l, BacklightOnOff_n)(i, 1); }},
    {"Backlight_SetRawBrightness_n",
     [](Library &l, uint32_t i) { return TOVAN_FN(l, Backlight_SetRawBrightness_n)(i, 10); }},
    {"Backlight_GetRawBrightness_n",
     [](Library &l, uint32_t i) {
         uint32_t value = kUntouched;
         int rc = TOVAN_FN(l, Backlight_GetRawBrightness_n)(i, &value);
         // Checked inside the call, because the test that runs the table sees only the return
         // code.
         EXPECT_EQ(value, kUntouched);
         return rc;
     }},
    // The index is checked before the pointer.
    {"Backlight_GetRawBrightness_n",
     [](Library &l, uint32_t i) { return TOVAN_FN(l, Backlight_GetRawBrightness_n)(i, nullptr); }},
};

TEST_F(BacklightTest, AnInvalidIndexIsRejectedBeforeAnythingElse)
{
    give_two();
    boot();
    for (const IndexedCall &c : kIndexed) {
        // 2 is the first index past the two backlights, and UINT32_MAX covers the far end. The
        // message prints the index as signed, hence "-1".
        for (auto [index, shown] : {std::pair{2u, "2"}, std::pair{UINT32_MAX, "-1"}}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << index);
            // Lock faults are armed before the call and must still be armed after it: a call that
            // took the lock before checking its index would have used them up.
            arm_guard_faults();
            EXPECT_EQ(c.call(*lib, index), -1);
            EXPECT_TRUE(faults_still_armed());
            EXPECT_THAT(phone.log(), ElementsAre(bl_line(c.name, std::string("invalid bl_index ") + shown + "\n")));
            EXPECT_TRUE(nothing_written());
            phone.clear_log();
        }
    }
    // The rejected sets asked for level 3; both caches must still hold their starting 0.
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(0), 0);
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(1), 0);
}

TEST_F(BacklightTest, ANullBrightnessIsRejected)
{
    give_backlight(0);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Backlight_GetRawBrightness_n)(0, nullptr), -1);
    EXPECT_EQ(TOVAN_FN(*lib, Backlight_GetRawBrightness)(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(bl_line("Backlight_GetRawBrightness_n", "brightness is NULL\n"),
                                         bl_line("Backlight_GetRawBrightness_n", "brightness is NULL\n")));
}

// A plain twin is its _n form on backlight 0, messages included.
struct Twin {
    std::function<int(Library &)> plain, indexed;
};
// The arguments are picked to bring out the messages too: 9 causes the clamping line and 5 the
// bk_lt warning, which a twin must log under the _n name.
const Twin kTwins[] = {
    {[](Library &l) { return TOVAN_FN(l, GpioSetLcdBacklight)(9); },
     [](Library &l) { return TOVAN_FN(l, GpioSetLcdBacklight_n)(0, 9); }},
    {[](Library &l) { return TOVAN_FN(l, GpioSetLcdBacklight)(2); },
     [](Library &l) { return TOVAN_FN(l, GpioSetLcdBacklight_n)(0, 2); }},
    {[](Library &l) { return TOVAN_FN(l, GpioGetLcdBacklight)(); },
     [](Library &l) { return TOVAN_FN(l, GpioGetLcdBacklight_n)(0); }},
    {[](Library &l) { return TOVAN_FN(l, BacklightOnOff)(0); },
     [](Library &l) { return TOVAN_FN(l, BacklightOnOff_n)(0, 0); }},
    {[](Library &l) { return TOVAN_FN(l, BacklightOnOff)(5); },
     [](Library &l) { return TOVAN_FN(l, BacklightOnOff_n)(0, 5); }},
    {[](Library &l) { return TOVAN_FN(l, Backlight_SetRawBrightness)(77); },
     [](Library &l) { return TOVAN_FN(l, Backlight_SetRawBrightness_n)(0, 77); }},
    {[](Library &l) {
         // Return code and value are folded into one number so both get compared: a good read of
         // 42 gives 42, while a failed read that leaves v at 0 gives -1000.
         uint32_t v = 0;
         return TOVAN_FN(l, Backlight_GetRawBrightness)(&v) * 1000 + static_cast<int>(v);
     },
     [](Library &l) {
         uint32_t v = 0;
         return TOVAN_FN(l, Backlight_GetRawBrightness_n)(0, &v) * 1000 + static_cast<int>(v);
     }},
};

TEST_F(BacklightTest, APlainTwinIsItsIndexedFormOnBacklightZero)
{
    give_two();
    for (const Twin &t : kTwins) {
        // Element 0 holds the plain call and element 1 the indexed one. Each run starts from its
        // own boot(), so neither sees the level left by the other.
        struct Seen {
            int result;
            std::vector<std::string> log, writes;
        } seen[2];
        for (int which = 0; which < 2; ++which) {
            boot();
            // A level to report, then a raw value to read.
            ASSERT_EQ(TOVAN_FN(*lib, GpioSetLcdBacklight_n)(0, 3), 0);
            // 42 differs from the cached level 3, so the result shows whether a call answered from
            // the device or from the cache.
            phone.file(bl_path(0, "brightness"), "42\n");
            phone.clear_records();
            seen[which].result = (which == 0 ? t.plain : t.indexed)(*lib);
            seen[which].log = phone.log();
            seen[which].writes = display_writes();
            // Adds the level cached after the call. Setting 2 gives 20000, reading the level gives
            // 30003 and reading 42 gives 30042. Exactly 30000 therefore means a return of 0 with
            // the level still 3, which shows nothing by itself.
            seen[which].result += 10000 * TOVAN_FN(*lib, GpioGetLcdBacklight_n)(0);
        }
        EXPECT_EQ(seen[0].result, seen[1].result);
        EXPECT_EQ(seen[0].log, seen[1].log);
        EXPECT_EQ(seen[0].writes, seen[1].writes);
        // Each case shows something: a write, a line, or a value.
        EXPECT_TRUE(!seen[1].writes.empty() || !seen[1].log.empty() || seen[1].result != 30000);
        EXPECT_THAT(phone.writes(bl_path(1, "brightness")), IsEmpty());
    }
}

// The level calls run under the backlight lock.
const GuardedCall kGuarded[] = {
    {"GpioSetLcdBacklight_n", [](Library &l) { return TOVAN_FN(l, GpioSetLcdBacklight_n)(1, 4); }, 0},
    {"GpioGetLcdBacklight_n", [](Library &l) { return TOVAN_FN(l, GpioGetLcdBacklight_n)(1); }, 0},
    // The level a set left.
    {"GpioGetLcdBacklight_n_AfterASet", [](Library &l) { return TOVAN_FN(l, GpioGetLcdBacklight_n)(1); }, 4,
     "GpioGetLcdBacklight_n", [](Library &l) { TOVAN_FN(l, GpioSetLcdBacklight_n)(1, 4); }},
};

class BacklightGuard : public GuardFaultTest<BacklightTest> {
protected:
    // Both backlights are needed because the guarded calls all use index 1.
    void prepare() override { give_two(); }
    // The writes in their order across attributes too.
    std::vector<std::string> effect() override
    {
        // Extends the base class's effect, so that a run with a lock fault must also match in the
        // order of brightness and bl_power.
        auto seen = device_effect();
        for (auto &write : display_writes()) seen.push_back(write);
        return seen;
    }
};

INSTANTIATE_TEST_SUITE_P(Backlight, BacklightGuard, guard_cases(kGuarded, kGuardFaults), guard_case_name);

TEST_P(BacklightGuard, FailuresAreLoggedUnderTheCallsNameAndPassedOver)
{
    expect_fault_passed_over("drvBacklight.cpp");
}

TEST_F(BacklightTest, OnOffRawBrightnessAndCapabilityTakeNoLock)
{
    give_backlight(0);
    boot();
    uint32_t value;
    // The order matters: give_backlight leaves brightness empty, which would make the raw read
    // fail. It succeeds because the raw write before it has put 9 there.
    const std::function<int()> calls[] = {
        [&] { return TOVAN_FN(*lib, BacklightOnOff_n)(0, 1); },
        [&] { return TOVAN_FN(*lib, Backlight_SetRawBrightness_n)(0, 9); },
        [&] { return TOVAN_FN(*lib, Backlight_GetRawBrightness_n)(0, &value); },
        [&] { return TOVAN_FN(*lib, Cap_Backlight)(&value); },
    };
    for (auto &call : calls) {
        // Armed anew for each call. These calls run to the end and return 0, so faults that are
        // still armed show that the lock was not touched on the whole successful path.
        arm_guard_faults();
        EXPECT_EQ(call(), 0);
        EXPECT_TRUE(faults_still_armed());
    }
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- Start-up ----

TEST_F(BacklightTest, InitGivesEachScreensBacklightItsLevelZeroAsDisabledThenLevelSixOn)
{
    give_screen(0);
    give_screen(1);
    give_two();
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Backlight_Init)(), 0);
    // For backlight 0 this is "100" from entry 245 into disabled_brightness, then "106" from entry
    // 251 into brightness, then "0" into bl_power. Backlight 0 is finished before backlight 1
    // begins.
    EXPECT_THAT(display_writes(),
                ElementsAre(bl_path(0, "disabled_brightness") + "=" + level_text(0, 0), level_write(0, 6),
                            on(0, "0"), bl_path(1, "disabled_brightness") + "=" + level_text(1, 0),
                            level_write(1, 6), on(1, "0")));
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(0), 6);
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(1), 6);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(BacklightTest, InitCountsScreensNotBacklights)
{
    give_screen(0);
    give_two();
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, Backlight_Init)(), 0);
    EXPECT_THAT(display_writes(), ElementsAre(bl_path(0, "disabled_brightness") + "=100", level_write(0, 6),
                                              on(0, "0")));
    // Backlight 1 has its files but no second screen, so it is never started and its cache keeps
    // the initial 0.
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(1), 0);

    // No screen: nothing to do.
    phone.remove("/dev/fb0");
    phone.clear_records();
    // Runs again without a boot: the screens are counted on each call, and a count of zero is a
    // success.
    EXPECT_EQ(TOVAN_FN(*lib, Backlight_Init)(), 0);
    EXPECT_TRUE(nothing_written());
    EXPECT_THAT(phone.log(), IsEmpty());
}

struct InitFailure {
    const char *what;
    // Sets up the one fault of the row. It is called after boot(), so loading the library cannot
    // use up a fault meant for the start-up.
    std::function<void(Phone &)> arm;
    // The complete log in order. Each layer adds its own line on the way up, so a failed read of
    // entry 267 yields four lines, from ReadBacklightSetting out to Backlight_Init.
    std::vector<std::string> log;
    std::vector<std::string> writes;
};

std::vector<InitFailure> init_failures()
{
    const std::string db0 = bl_path(0, "disabled_brightness") + "=100";
    const std::string db1 = bl_path(1, "disabled_brightness") + "=200";
    // What a fully started backlight 0 leaves behind. Rows that fail at backlight 1 begin with
    // these three writes, because nothing is rolled back.
    const std::vector<std::string> first = {db0, level_write(0, 6), on(0, "0")};
    // Takes the list by value, so appending a row's extra writes leaves the shared list unchanged
    // for the rows after it.
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> b) {
        a.insert(a.end(), b);
        return a;
    };
    // The entries that fail are 245 and 261, level 0 of each backlight, and 267, level 6 of
    // backlight 1. A write that was tried and refused appears as "path=" with no text, while a
    // step never reached does not appear at all.
    return {
        {"screens not counted",
         [](Phone &p) { p.platform_result("file_exists", "/dev/fb0", -1, EIO, 1); },
         {bl_line("Backlight_Init", "Call to Cap_numDisplay failed\n")},
         {}},
        {"level 0 of the first unreadable",
         [](Phone &p) { p.platform_result("ConfigData_Read", "245", -5, 0, 1); },
         {bl_line("ReadBacklightSetting", "Failed to read configdata (index = 245), rc=-5\n"),
          bl_line("Backlight_Init_n", "Call to ReadBacklightSetting failed for bl_index 0\n"),
          bl_line("Backlight_Init", "Backlight_Init_n failed for bl_index 0\n")},
         {}},
        {"level 0 of the second unreadable",
         [](Phone &p) { p.platform_result("ConfigData_Read", "261", -5, 0, 1); },
         {bl_line("ReadBacklightSetting", "Failed to read configdata (index = 261), rc=-5\n"),
          bl_line("Backlight_Init_n", "Call to ReadBacklightSetting failed for bl_index 1\n"),
          bl_line("Backlight_Init", "Backlight_Init_n failed for bl_index 1\n")},
         first},
        {"disabled brightness refused",
         [](Phone &p) { p.fail(bl_path(1, "disabled_brightness"), Op::Write, EIO, 1); },
         {bl_line("Backlight_Init_n", "Failed to update disabled_brightness for bl_index 1, errno=5\n"),
          bl_line("Backlight_Init", "Backlight_Init_n failed for bl_index 1\n")},
         with(first, {bl_path(1, "disabled_brightness") + "="})},
        {"level 6 unreadable",
         [](Phone &p) { p.platform_result("ConfigData_Read", "267", -2, 0, 1); },
         {bl_line("ReadBacklightSetting", "Failed to read configdata (index = 267), rc=-2\n"),
          bl_line("GpioSetLcdBacklight_n", "Call to ReadBacklightSetting failed for bl_index 1\n"),
          bl_line("Backlight_Init_n", "Call to GpioSetLcdBacklight failed for bl_index 1\n"),
          bl_line("Backlight_Init", "Backlight_Init_n failed for bl_index 1\n")},
         with(first, {db1})},
        {"second brightness missing",
         [](Phone &p) { p.remove(bl_path(1, "brightness")); },
         {bl_line("GpioSetLcdBacklight_n", "Backlight 1 is not supported on this model\n"),
          bl_line("Backlight_Init_n", "Call to GpioSetLcdBacklight failed for bl_index 1\n"),
          bl_line("Backlight_Init", "Backlight_Init_n failed for bl_index 1\n")},
         with(first, {db1, bl_path(1, "brightness") + "="})},
    };
}

TEST_F(BacklightTest, InitStopsAtTheFirstFailureLeavingTheEarlierBacklightsInitialised)
{
    give_screen(0);
    give_screen(1);
    give_two();
    for (const InitFailure &f : init_failures()) {
        SCOPED_TRACE(f.what);
        // Nothing in the loop clears the log or the writes, so each row relies on this boot for a
        // fresh start before whole lists are compared.
        boot();
        f.arm(phone);
        EXPECT_EQ(TOVAN_FN(*lib, Backlight_Init)(), -1);
        EXPECT_EQ(phone.log(), f.log);
        EXPECT_EQ(display_writes(), f.writes);
        give_two();  // back as it was; each fault was for one call
    }
}

}  // namespace
