// Screen start-up and contrast: the order of LcdInit's writes across
// attributes, its double logging, contrast in chevrons and raw, the priority,
// and the LCD lock.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>

#include "backlight_phone.h"

using namespace tovansim;
using namespace displaytest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Neither 0 nor 1, the two answers Cap_Contrast gives, so an output that still holds it was never
// stored to.
constexpr uint32_t kUntouched = 77;

// One expected write as path=text, the form in which display_writes() is compared throughout.
std::string w(const std::string &path, const std::string &text) { return path + "=" + text; }

// What LcdInit writes for one screen with a priority attribute.
std::vector<std::string> screen_writes(unsigned fb, int priority)
{
    // The order matters, because the tests compare whole sequences: owner first, then policy, then
    // priority. A screen without the priority attribute gets the fbowner line alone.
    return {w(fb_path(fb, "fbowner"), "app"), w(fb_path(fb, "policy"), "1"),
            w(fb_path(fb, "priority"), std::to_string(priority))};
}
// What Backlight_Init writes for one backlight.
std::vector<std::string> backlight_writes(unsigned bl)
{
    // Level 0 of the backlight's own curve goes to disabled_brightness and level 6 to brightness.
    // The power write comes last, after both levels are in place.
    return {w(bl_path(bl, "disabled_brightness"), level_text(bl, 0)), w(bl_path(bl, "brightness"), level_text(bl, 6)),
            w(bl_path(bl, "bl_power"), "0")};
}
// Joins expected sequences so that they read in the order of the writes. It has to be visible by
// ordinary lookup, since argument-dependent lookup on these vectors searches only std.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    // The left operand is a by-value copy, so appending to it leaves the caller's list, such as a
    // shared prefix, unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fixture for the tests that build their phone piece by piece. Each test adds its hardware first
// and then calls boot(), unless a later change of hardware is the point of the test.
class LcdTest : public DisplayPhone {
protected:
    // The full phone: two screens with priorities, contrast, two backlights.
    void give_everything()
    {
        for (unsigned i = 0; i < 2; ++i) {
            give_screen(i);
            give_fb_device(i);
            give_backlight(i);
        }
        give_contrast();
    }
};

// ---- Cap_Contrast ----

TEST_F(LcdTest, CapContrastAnswersThePresenceOfTheFirstScreensAttribute)
{
    boot();
    auto cap = TOVAN_FN(*lib, Cap_Contrast);
    uint32_t capable = kUntouched;
    EXPECT_EQ(cap(&capable), 0);
    EXPECT_EQ(capable, 0u);
    // The attribute on the second screen alone does not count: the answer stays 0 until the first
    // screen has one.
    phone.file(fb_path(1, "contrast"), "");
    EXPECT_EQ(cap(&capable), 0);
    EXPECT_EQ(capable, 0u);
    phone.file(kContrast, "");
    EXPECT_EQ(cap(&capable), 0);
    EXPECT_EQ(capable, 1u);

    // A presence check that fails is different from an absent attribute: the call returns -1 and
    // leaves the output alone. It logs nothing itself; LcdInit reports that failure under its own
    // name.
    phone.platform_result("file_exists", kContrast, -1, EIO, 1);
    capable = kUntouched;
    EXPECT_EQ(cap(&capable), -1);
    EXPECT_EQ(capable, kUntouched);
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(cap(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(lcd_line("Cap_Contrast", "capable is NULL\n")));
}

// ---- Contrast ----

TEST_F(LcdTest, ChevronsWriteTheTextOfTheirEntryAndAreKept)
{
    give_contrast();
    boot();
    auto set = TOVAN_FN(*lib, LcdContrastSet);
    auto get = TOVAN_FN(*lib, LcdContrastGet);
    EXPECT_EQ(get(), 0);
    // Both ends of the range and two values between them, out of order. Chevrons c are stored in
    // entry 212 + c, whose text here is 300 + c, so 15 reads entry 227 and writes "315".
    for (int c : {1, 15, 8, 2}) {
        EXPECT_EQ(set(c), 0) << c;
        EXPECT_EQ(get(), c);
    }
    EXPECT_THAT(phone.writes(kContrast), ElementsAre("301", "315", "308", "302"));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// An out-of-range value must be turned away before the guarded section, the store and the
// attribute are reached, and the chevrons set earlier must survive.
TEST_F(LcdTest, ChevronsOutsideOneToFifteenAreRejectedUntouched)
{
    give_contrast();
    boot();
    ASSERT_EQ(TOVAN_FN(*lib, LcdContrastSet)(4), 0);
    // Drops the "304" written by the accepted call, so that the check after the loop sees only
    // what the rejected values did.
    phone.clear_records();
    for (int c : {0, 16, -1, INT_MIN, INT_MAX}) {
        arm_guard_faults();
        EXPECT_EQ(TOVAN_FN(*lib, LcdContrastSet)(c), -1);
        // The faults armed just before the call are still waiting, which shows that the range
        // check returns without entering the guarded section.
        EXPECT_TRUE(faults_still_armed()) << c;
        EXPECT_THAT(phone.log(), ElementsAre(lcd_line("LcdContrastSet", "chevrons (" + std::to_string(c) +
                                                                             ") is outside the range 1-15\n")));
        // Each pass expects exactly one line in the log, so the line of the previous value has to
        // go.
        phone.clear_log();
    }
    EXPECT_TRUE(nothing_written());
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastGet)(), 4);
}

TEST_F(LcdTest, AFailedStoreReadWritesNoContrast)
{
    give_contrast();
    boot();
    // Entry 219 is 212 + 7, the one that 7 chevrons need. The read gives -5 once, and that code
    // appears in the message as rc.
    phone.platform_result("ConfigData_Read", "219", -5, 0, 1);
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastSet)(7), -1);
    EXPECT_THAT(phone.log(), ElementsAre(lcd_line("LcdContrastSet", "Failed to read configdata (index = 219), rc=-5\n")));
    EXPECT_TRUE(nothing_written());
    // Nothing was set since boot, so the starting value 0 is still there; a failed read does not
    // store the 7 that was asked for.
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastGet)(), 0);
}

TEST_F(LcdTest, AMissingContrastAttributeIsRememberedAsMinusOne)
{
    // Fills entries 213 to 227 without creating the attribute. The store read for 5 chevrons then
    // succeeds, and the missing attribute is what makes the call fail.
    for (int c = 1; c <= 15; ++c) phone.store(212 + c, chevron_text(c));
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastSet)(5), -1);
    // The -1 replaces the remembered chevrons. It is read before the raw call, so it is the
    // chevron call that stored it.
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastGet)(), -1);
    EXPECT_EQ(TOVAN_FN(*lib, LcdRawContrastSet)(40), -1);
    EXPECT_THAT(phone.log(), ElementsAre(lcd_line("LcdContrastSet", "Contrast is not supported on this model\n"),
                                         lcd_line("LcdRawContrastSet", "Contrast is not supported on this model\n")));
    // Until a setting succeeds.
    phone.file(kContrast, "");
    // With the attribute present the same call works again: the -1 is a remembered result and does
    // not block later attempts.
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastSet)(5), 0);
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastGet)(), 5);
}

TEST_F(LcdTest, AnotherWriteFailureKeepsTheChevrons)
{
    give_contrast();
    boot();
    ASSERT_EQ(TOVAN_FN(*lib, LcdContrastSet)(3), 0);
    // The write fails twice, once for each of the two calls below. EIO is handled differently from
    // a missing attribute: the remembered value stays 3 and does not become -1.
    phone.fail(kContrast, Op::Write, EIO, 2);
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastSet)(9), -1);
    EXPECT_EQ(TOVAN_FN(*lib, LcdRawContrastSet)(9), -1);
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastGet)(), 3);
    // The raw message has blanks around its equals sign.
    EXPECT_THAT(phone.log(), ElementsAre(lcd_line("LcdContrastSet", "Failed to write contrast, errno=5\n"),
                                         lcd_line("LcdRawContrastSet", "Failed to write contrast, errno = 5\n")));
}

TEST_F(LcdTest, RawContrastIsWrittenInDecimalAndLeavesTheChevrons)
{
    give_contrast();
    boot();
    ASSERT_EQ(TOVAN_FN(*lib, LcdContrastSet)(6), 0);
    EXPECT_EQ(TOVAN_FN(*lib, LcdRawContrastSet)(40), 0);
    // The largest value shows that the number is formatted as unsigned: the text is 4294967295,
    // not -1. The raw call applies no chevron range.
    EXPECT_EQ(TOVAN_FN(*lib, LcdRawContrastSet)(UINT32_MAX), 0);
    EXPECT_THAT(phone.writes(kContrast), ElementsAre("306", "40", "4294967295"));
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastGet)(), 6);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// The contrast calls run under the LCD lock.
const GuardedCall kGuarded[] = {
    {"LcdContrastSet", [](Library &l) { return TOVAN_FN(l, LcdContrastSet)(3); }, 0},
    {"LcdRawContrastSet", [](Library &l) { return TOVAN_FN(l, LcdRawContrastSet)(40); }, 0},
    {"LcdContrastGet", [](Library &l) { return TOVAN_FN(l, LcdContrastGet)(); }, 0},
    // The chevrons a set left.
    {"LcdContrastGet_AfterASet", [](Library &l) { return TOVAN_FN(l, LcdContrastGet)(); }, 12, "LcdContrastGet",
     [](Library &l) { TOVAN_FN(l, LcdContrastSet)(12); }},
};

// Runs the calls of kGuarded with guard faults armed. The results in that table are the ordinary
// ones, 0 or the 12 set beforehand, so a fault must not turn into an error return.
class LcdGuard : public GuardFaultTest<LcdTest> {
protected:
    // The setters need the store entries and the attribute to succeed; without them they would
    // return -1 for a reason that has nothing to do with the guard.
    void prepare() override { give_contrast(); }
};

// Combines the table of calls with the shared fault list, so a new guarded contrast call needs
// only a row in kGuarded.
INSTANTIATE_TEST_SUITE_P(Lcd, LcdGuard, guard_cases(kGuarded, kGuardFaults), guard_case_name);

TEST_P(LcdGuard, FailuresAreLoggedUnderTheCallsNameAndPassedOver)
{
    expect_fault_passed_over("drvLCD.cpp");
}

// ---- Priority ----

TEST_F(LcdTest, PreInitAcceptsOneToNinetyNineAndKeepsTheOldOneOtherwise)
{
    // One screen with a priority attribute is enough here: the accepted value can only be seen in
    // what LcdInit later writes to it.
    give_screen(0);
    give_fb_device(0);
    boot();
    auto pre = TOVAN_FN(*lib, LCDPreInit);
    EXPECT_EQ(pre(50), 0);
    // The values next to both ends of the range, and negatives. As with the chevrons, the faults
    // stay armed because the check comes first.
    for (int p : {0, 100, -1, INT_MIN}) {
        arm_guard_faults();
        EXPECT_EQ(pre(p), -1);
        EXPECT_TRUE(faults_still_armed());
    }
    EXPECT_THAT(phone.log(), ElementsAre(lcd_line("LCDPreInit", "Priority (0) outside the range 1-99\n"),
                                         lcd_line("LCDPreInit", "Priority (100) outside the range 1-99\n"),
                                         lcd_line("LCDPreInit", "Priority (-1) outside the range 1-99\n"),
                                         lcd_line("LCDPreInit", "Priority (-2147483648) outside the range 1-99\n")));
    // LCDPreInit only remembers the priority. Even the accepted 50 reaches no attribute until
    // LcdInit runs.
    EXPECT_TRUE(nothing_written());
    phone.clear_log();
    EXPECT_EQ(TOVAN_FN(*lib, LcdInit)(), 0);
    // Still 50 after four rejected values, so a rejected call does not fall back to the default.
    EXPECT_THAT(display_writes(), ElementsAreArray(screen_writes(0, 50)));
    // Both ends are accepted, and a later LCDPreInit followed by another LcdInit replaces the
    // earlier priority.
    for (int p : {1, 99}) {
        phone.clear_records();
        EXPECT_EQ(pre(p), 0);
        EXPECT_EQ(TOVAN_FN(*lib, LcdInit)(), 0);
        EXPECT_THAT(display_writes(), ElementsAreArray(screen_writes(0, p)));
    }
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- LcdInit ----

TEST_F(LcdTest, InitOnTwoScreensWritesEachScreenThenTheBacklightsInOrder)
{
    give_everything();
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, LcdInit)(), 0);
    // Without LCDPreInit the priority is 18. Contrast belongs to the first screen only and is
    // written between the two screens; its "308" is entry 220, that is, 8 chevrons. The backlights
    // follow once both screens are finished.
    EXPECT_THAT(display_writes(),
                ElementsAreArray(screen_writes(0, 18) + std::vector<std::string>{w(kContrast, "308")} +
                                 screen_writes(1, 18) + backlight_writes(0) + backlight_writes(1)));
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastGet)(), 8);
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(0), 6);
    EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(1), 6);
}

TEST_F(LcdTest, InitSkipsWhatTheModelLacks)
{
    // One screen, no driver priority, no contrast, no backlight.
    give_screen(0);
    // The false leaves out the priority attribute, and the policy write is skipped along with it.
    give_fb_device(0, false);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, LcdInit)(), 0);
    EXPECT_THAT(display_writes(), ElementsAre(w(fb_path(0, "fbowner"), "app")));
    // Still the starting 0: where contrast is absent LcdInit does not try to set it, otherwise -1
    // would be remembered and a line logged.
    EXPECT_EQ(TOVAN_FN(*lib, LcdContrastGet)(), 0);
    EXPECT_THAT(phone.log(), IsEmpty());

    // A backlight without screens: Backlight_Init runs and finds nothing to do.
    phone.remove("/dev/fb0");
    give_backlight(0);
    // Clears the fbowner write of the first run, which would otherwise break the check that
    // nothing was written.
    phone.clear_records();
    EXPECT_EQ(TOVAN_FN(*lib, LcdInit)(), 0);
    EXPECT_TRUE(nothing_written());
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(LcdTest, APriorityCheckThatFailsStillWritesPolicyAndPriority)
{
    give_screen(0);
    give_fb_device(0);
    boot();
    // Only a clear "absent" skips the two writes. When the check itself fails they are attempted
    // anyway and LcdInit still succeeds, unlike a failed capability check, which ends it.
    phone.platform_result("file_exists", fb_path(0, "priority"), -1, EIO, 1);
    EXPECT_EQ(TOVAN_FN(*lib, LcdInit)(), 0);
    EXPECT_THAT(display_writes(), ElementsAreArray(screen_writes(0, 18)));
}

// LcdInit as the trace shows it: the checks and store reads that decide each
// write where they happen, the bytes of every write, and a failure's two lines
// right after the write that failed, with nothing after them.
std::string exists(const std::string &path) { return "file_exists(\"" + path + "\") = 1"; }
// A complete write returns its byte count, so "app" gives 3. The exact text also shows that no
// newline is added.
std::string wrote(const std::string &path, const std::string &text)
{
    return "write(\"" + path + "\", \"" + text + "\") = " + std::to_string(text.size());
}
// A store read in the trace, with its text and the length it returned: entry 220 holding "308"
// gives 3.
std::string entry_read(int entry, const std::string &text)
{
    return "ConfigData_Read(\"" + std::to_string(entry) + "\", \"" + text + "\") = " + std::to_string(text.size());
}
std::vector<std::string> traced_backlight(unsigned bl)
{
    // Each backlight has its own curve 16 entries apart. Backlight 0 starts at entry 245 and has
    // level 6 at 251; backlight 1 starts at 261 and has level 6 at 267.
    const int curve = 245 + 16 * static_cast<int>(bl);
    // Each level is read just before it is written, so a read that fails stops before the matching
    // attribute is touched. The power value is fixed and needs no read.
    return {entry_read(curve, level_text(bl, 0)), wrote(bl_path(bl, "disabled_brightness"), level_text(bl, 0)),
            entry_read(curve + 6, level_text(bl, 6)), wrote(bl_path(bl, "brightness"), level_text(bl, 6)),
            wrote(bl_path(bl, "bl_power"), "0")};
}

TEST_F(LcdTest, InitsTraceShowsEachScreenInTurnThenTheBacklights)
{
    give_everything();
    // The two probes that count the screens. They appear twice in a healthy run, at the start of
    // LcdInit and again ahead of the backlights.
    const std::vector<std::string> counted = {exists("/dev/fb0"), exists("/dev/fb1")};
    // All capability checks come before the first write, so a failure there leaves the hardware as
    // it was. The priority presence check and the contrast entry are read later, at the step that
    // uses them. The list stops just before the second screen's priority write, where the two
    // cases part.
    const auto until_last_priority =
        counted + std::vector<std::string>{exists(kContrast), exists(bl_path(0, "brightness")),
                                           wrote(fb_path(0, "fbowner"), "app"), exists(fb_path(0, "priority")),
                                           wrote(fb_path(0, "policy"), "1"), wrote(fb_path(0, "priority"), "18"),
                                           entry_read(220, "308"), wrote(kContrast, "308"),
                                           wrote(fb_path(1, "fbowner"), "app"), exists(fb_path(1, "priority")),
                                           wrote(fb_path(1, "policy"), "1")};
    // Both cases share the prefix above and differ from that write on. When it is refused, the
    // trace ends with the two log lines, and neither the second count of screens nor a backlight
    // follows.
    struct {
        const char *what;
        bool refused;  // the second screen's priority
        int result;
        std::vector<std::string> trace;
    } cases[] = {
        {"healthy", false, 0,
         until_last_priority + std::vector<std::string>{wrote(fb_path(1, "priority"), "18")} + counted +
             traced_backlight(0) + traced_backlight(1)},
        {"second priority refused", true, -1,
         until_last_priority +
             std::vector<std::string>{
                 R"(write("/sys/class/graphics/fb1/device/priority", "18") = -1 EINVAL)",
                 "log " + lcd_line("SetThreadPriorityIfApplicable",
                                   "Failed to write priority for LCDindex 1, errno=22\n"),
                 "log " + lcd_line("LcdInit", "Call to SetThreadPriorityIfApplicable failed\n")}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        boot();
        phone.trace_start();
        // Armed after boot and for one write only, so it hits the priority write of the second
        // screen during LcdInit.
        if (c.refused) phone.fail(fb_path(1, "priority"), Op::Write, EINVAL, 1);
        EXPECT_EQ(TOVAN_FN(*lib, LcdInit)(), c.result);
        // Log lines are included among the accesses so that their position relative to the writes
        // is checked as well as their text.
        EXPECT_THAT(phone.accesses({"write", "file_exists", "ConfigData_Read", "log"}), ElementsAreArray(c.trace));
    }
}

// One way for LcdInit to fail: arm sets up a single fault after boot, and log and writes are the
// complete sequences expected by the time LcdInit returns.
struct InitFailure {
    const char *what;
    std::function<void(Phone &)> arm;
    std::vector<std::string> log;
    std::vector<std::string> writes;
};

// The cases follow the order in which LcdInit reaches its steps, so the expected writes grow from
// none to everything before the second backlight. A new step needs a case here and a change to the
// lists after it.
std::vector<InitFailure> init_failures()
{
    // What is written before the second screen starts. A refused write appears in the expected
    // lists with its path and empty text, as in the second owner case, where fb1's fbowner is
    // reached but takes no bytes.
    const auto first = screen_writes(0, 18) + std::vector<std::string>{w(kContrast, "308")};
    const auto screens = first + screen_writes(1, 18);
    return {
        {"screens not counted",
         [](Phone &p) { p.platform_result("file_exists", "/dev/fb0", -1, EIO, 1); },
         {lcd_line("LcdInit", "Call to Cap_numDisplay failed\n")},
         {}},
        {"contrast presence unknown",
         [](Phone &p) { p.platform_result("file_exists", kContrast, -1, EIO, 1); },
         {lcd_line("LcdInit", "Call to Cap_Contrast failed\n")},
         {}},
        {"backlight presence unknown",
         [](Phone &p) { p.platform_result("file_exists", bl_path(0, "brightness"), -1, EIO, 1); },
         {lcd_line("LcdInit", "Call to Cap_Backlight failed\n")},
         {}},
        {"second owner refused",
         [](Phone &p) { p.fail(fb_path(1, "fbowner"), Op::Write, EIO, 1); },
         {lcd_line("LcdInit", "Failed to update fbowner on LCD 1, errno=5\n")},
         first + std::vector<std::string>{w(fb_path(1, "fbowner"), "")}},
        {"policy refused",
         [](Phone &p) { p.fail(fb_path(0, "policy"), Op::Write, EPERM, 1); },
         {lcd_line("SetThreadPriorityIfApplicable", "Failed to write policy for LCDindex 0, errno=1\n"),
          lcd_line("LcdInit", "Call to SetThreadPriorityIfApplicable failed\n")},
         {w(fb_path(0, "fbowner"), "app"), w(fb_path(0, "policy"), "")}},
        {"second priority refused",
         [](Phone &p) { p.fail(fb_path(1, "priority"), Op::Write, EINVAL, 1); },
         {lcd_line("SetThreadPriorityIfApplicable", "Failed to write priority for LCDindex 1, errno=22\n"),
          lcd_line("LcdInit", "Call to SetThreadPriorityIfApplicable failed\n")},
         first + std::vector<std::string>{w(fb_path(1, "fbowner"), "app"), w(fb_path(1, "policy"), "1"),
                                          w(fb_path(1, "priority"), "")}},
        {"contrast entry unreadable",
         [](Phone &p) { p.platform_result("ConfigData_Read", "220", -5, 0, 1); },
         {lcd_line("LcdContrastSet", "Failed to read configdata (index = 220), rc=-5\n"),
          lcd_line("LcdInit", "Call to LcdContrastSet failed\n")},
         screen_writes(0, 18)},
        {"second backlight unreadable",
         [](Phone &p) { p.platform_result("ConfigData_Read", "261", -5, 0, 1); },
         {bl_line("ReadBacklightSetting", "Failed to read configdata (index = 261), rc=-5\n"),
          bl_line("Backlight_Init_n", "Call to ReadBacklightSetting failed for bl_index 1\n"),
          bl_line("Backlight_Init", "Backlight_Init_n failed for bl_index 1\n"),
          lcd_line("LcdInit", "Call to Backlight_Init() failed\n")},
         screens + backlight_writes(0)},
    };
}

// The failing step logs first and its callers after it, ending with LcdInit. The second backlight
// shows the longest chain: entry 261 cannot be read, and four lines lead from ReadBacklightSetting
// up to LcdInit.
TEST_F(LcdTest, InitEndsAtTheFirstFailureLoggedByTheStepAndThenByItself)
{
    give_everything();
    for (const InitFailure &f : init_failures()) {
        SCOPED_TRACE(f.what);
        // Each case boots again because the comparisons below are exact: chevrons, log lines or
        // writes left by the previous case would spoil them.
        boot();
        f.arm(phone);
        EXPECT_EQ(TOVAN_FN(*lib, LcdInit)(), -1);
        // Comparing the whole log also shows that no later step ran and complained after the
        // failure.
        EXPECT_EQ(phone.log(), f.log);
        EXPECT_EQ(display_writes(), f.writes);
    }
}

// Both calls report success on a fully equipped phone. Checking the opens as well as the writes
// rules out that they even read an attribute.
TEST_F(LcdTest, PlaceholdersDoNothing)
{
    give_everything();
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, LcdClose)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, LcdReset)(), 0);
    EXPECT_TRUE(nothing_written());
    EXPECT_TRUE(phone.opens().empty());
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- The shipped profiles ----

class ProfileLcdTest : public PhoneTest, public ::testing::WithParamInterface<const char *> {};

// Runs start-up on the hardware that each profile describes, instead of a phone put together by
// the fixture.
TEST_P(ProfileLcdTest, StartsUpCleanly)
{
    phone.load_profile(std::string(TOVAN_PROFILES) + "/" + GetParam() + "/phone.conf");
    boot();
    // Profiles differ in screens and backlights, so the expectations are derived from what the
    // library reports for the loaded one.
    uint32_t screens = 0, backlight = 0;
    ASSERT_EQ(TOVAN_FN(*lib, Cap_numDisplay)(&screens), 0);
    ASSERT_EQ(TOVAN_FN(*lib, Cap_Backlight)(&backlight), 0);
    EXPECT_EQ(TOVAN_FN(*lib, LcdInit)(), 0);
    EXPECT_THAT(phone.log(), IsEmpty());
    // A backlight is at level 6 only if the phone has backlights and a screen with that index.
    // With one screen and a backlight, index 0 gives 6 and index 1 gives 0.
    for (unsigned bl = 0; bl < 2; ++bl)
        EXPECT_EQ(TOVAN_FN(*lib, GpioGetLcdBacklight_n)(bl), backlight && bl < screens ? 6 : 0) << bl;
    // Exactly one owner write for each screen, so none is left out or claimed twice.
    for (unsigned fb = 0; fb < screens; ++fb) EXPECT_THAT(phone.writes(fb_path(fb, "fbowner")), ElementsAre("app"));
}

INSTANTIATE_TEST_SUITE_P(Shipped, ProfileLcdTest, ::testing::Values("desk-colour", "desk-mono", "bm-slave"),
                         [](const auto &param_info) {
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names, so the hyphens are removed: "desk-colour" becomes
                             // "deskcolour". Two profiles that differ only in hyphens would clash.
                             std::string name = param_info.param;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
