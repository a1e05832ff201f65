// The LED manager's slots and priorities, its groups, and the test mode, as
// the table and the LEDs show them.
#include <pthread.h>

#include <cerrno>
#include <climits>
#include <functional>

#include "led_phone.h"

using namespace tovansim;
using namespace ledtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// A model without LEDs 44 and 60, with a read-only LED 9 (so not writable)
// and a write-only LED 19.
const LedSet kWritable = all_leds_but({9, 44, 60});

// The fixture boots a phone whose LEDs are already in place, so the tests start from an empty
// table with every slot out of control. LED 9 can be read but not written, and LEDs 44 and 60 are
// absent; these three are what the whole-table tests have to treat apart from the 67 in kWritable.
class LedManagerTest : public LedPhone {
protected:
    // The LEDs are given before boot(), so that the library meets the finished model when it
    // starts.
    LedManagerTest()
    {
        give_leds();
        boot();
    }
    // Kept apart from the constructor so that LedManagerGuard can put the same model in place from
    // its prepare() hook, without the boot. The loop gives LEDs 9 and 19 default access first, so
    // their special access has to be set after it.
    void give_leds()
    {
        for (unsigned led : all_leds_but({44, 60})) give_led(phone, led);
        give_led(phone, 9, LedAccess::ReadOnly);
        give_led(phone, 19, LedAccess::WriteOnly);
    }
    // What each LED shows now; absent LEDs show nothing.
    std::array<std::optional<unsigned>, kLedCount> shown() const { return led_patterns(phone); }
    // Each writable LED shows what `expected` gives it (the read-only one
    // keeps its 0).
    void expect_shown(const std::function<unsigned(unsigned)> &expected) const
    {
        // The elements are optionals, and an empty one compares unequal to any number. A writable
        // LED that has vanished therefore fails the comparison instead of passing as off.
        auto now = shown();
        for (unsigned led : kWritable) EXPECT_EQ(now[led], expected(led)) << "LED " << led;
        EXPECT_EQ(now[9], 0u);
    }
    // The first index is the LED and the second the slot. A lower slot number has the higher
    // priority, so slot 0 wins over slot 8.
    const LedMgrSlot &slot(unsigned led, unsigned x) { return table()[led].slot[x]; }
};

using LibCall = std::function<int(Library &)>;

// Every call of the manager and the test mode, each under the LED lock.
const GuardedCall kCalls[] = {
    {"LedMgrControl", [](Library &l) { return TOVAN_FN(l, LedMgrControl)(3, 18); }, 0},
    {"LedMgrRelease", [](Library &l) { return TOVAN_FN(l, LedMgrRelease)(3, 18); }, 0},
    {"LedMgrPattern", [](Library &l) { return TOVAN_FN(l, LedMgrPattern)(3, 18, 6); }, 0},
    {"LedMgrControlLa", [](Library &l) { return TOVAN_FN(l, LedMgrControlLa)(8); }, 0},
    {"LedMgrReleaseLa", [](Library &l) { return TOVAN_FN(l, LedMgrReleaseLa)(8); }, 0},
    {"LedMgrControlPn", [](Library &l) { return TOVAN_FN(l, LedMgrControlPn)(0); }, 0},
    {"LedMgrReleasePn", [](Library &l) { return TOVAN_FN(l, LedMgrReleasePn)(0); }, 0},
    {"LedMgrReleaseAll", [](Library &l) { return TOVAN_FN(l, LedMgrReleaseAll)(4); }, 0},
    {"LedTestModeEnter", [](Library &l) { return TOVAN_FN(l, LedTestModeEnter)(); }, 0},
    {"LedTestModeExit", [](Library &l) { return TOVAN_FN(l, LedTestModeExit)(); }, 0},
    {"LedTestModeGroup", [](Library &l) { return TOVAN_FN(l, LedTestModeGroup)(1, 2); }, 0},
};

// Runs its tests once for each entry of kCalls, each time on a fresh fixture, so one call is
// judged from an untouched table.
class EveryManagerCall : public LedManagerTest, public ::testing::WithParamInterface<GuardedCall> {};

// GoogleTest needs parameter names that are unique within a suite. The names in kCalls differ from
// one another, so they can serve as they are.
std::string call_name(const ::testing::TestParamInfo<GuardedCall> &call) { return call.param.name; }

INSTANTIATE_TEST_SUITE_P(Led, EveryManagerCall, ::testing::ValuesIn(kCalls), call_name);

// A call rewrites the LEDs even when nothing visible changes. LedMgrPattern(3, 18, 6) stores a 6
// in a slot without control, and LedMgrControl(3, 18) takes control with pattern 0, so LED 18 is
// written "0" either way.
TEST_P(EveryManagerCall, RewritesEverySupportedLedExactlyOnce)
{
    EXPECT_EQ(GetParam().call(*lib), 0);
    expect_one_write_each(kWritable);
    // Nothing shows a pattern yet: every LED is written off.
    for (unsigned led : kWritable) EXPECT_THAT(led_writes()[led], ElementsAre("0"));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// One bad LED must not stop the rewrite: the error is remembered for the return value while the
// LEDs after 5 are still written. LED 5 leaves the expected set because its write does not
// succeed.
TEST_P(EveryManagerCall, AFailingLedFailsTheCallAfterTheOthersAreWritten)
{
    phone.fail(led_path(5), Op::Write, EIO);
    EXPECT_EQ(GetParam().call(*lib), -1);
    LedSet others = kWritable;
    others.erase(5);
    expect_one_write_each(others);
    EXPECT_THAT(phone.log(), ElementsAre(led_line("SetLedPattern", "Call to write for LED 5 failed, errno=5\n")));
}

// The rewrite as the trace shows it, for every call on a library of its own:
// one write per LED in number order and nothing else; a failing LED's line
// right after its write, then the rest.
TEST_F(LedManagerTest, EveryCallWritesTheLedsInNumberOrderWithAFailureInPlace)
{
    // One list serves all the calls, since on a fresh table each of them writes "0" everywhere. It
    // holds 67 writes, one per writable LED, plus the log line after LED 5's write, so 68 entries.
    std::vector<std::string> expected;
    for (unsigned led : kWritable) {
        // The 1 is the result of a successful write of one byte; LED 5's attempt still appears in
        // the trace, with its error.
        expected.push_back("write(\"" + led_path(led) + "\", \"0\") = " + (led == 5 ? "-1 EIO" : "1"));
        if (led == 5)
            expected.push_back("log " + led_line("SetLedPattern", "Call to write for LED 5 failed, errno=5\n"));
    }
    // The fault is set once and has to hold through the boots in the loop, since each round
    // expects the same failure.
    phone.fail(led_path(5), Op::Write, EIO);
    phone.trace_start();
    for (const GuardedCall &c : kCalls) {
        SCOPED_TRACE(c.name);
        boot();
        EXPECT_EQ(c.call(*lib), -1);
        // The comparison is with the full list in each round, so the record must hold neither the
        // previous round's writes nor accesses made by boot().
        EXPECT_THAT(phone.accesses(), ElementsAreArray(expected));
    }
}

// The guard's failures name the exported function; the call still does its
// work and returns what its rewrite gave.
class LedManagerGuard : public GuardFaultTest<LedManagerTest> {
protected:
    void prepare() override { give_leds(); }
};

INSTANTIATE_TEST_SUITE_P(Led, LedManagerGuard, guard_cases(kCalls, kGuardFaults), guard_case_name);

TEST_P(LedManagerGuard, FailuresAreLoggedUnderTheCallsNameAndPassedOver) { expect_fault_passed_over("drvLED.cpp"); }

// A call that must be refused. The name is also the function name expected in the log line, and
// the message carries the final newline that the library logs.
struct BadCall {
    const char *name;
    LibCall call;
    const char *message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadCall. It cuts the last character, which relies on each message ending in a newline.
void PrintTo(const BadCall &c, std::ostream *os)
{
    std::string_view message = c.message;
    *os << c.name << ": " << message.substr(0, message.size() - 1);
}

// Arguments are checked in the order x, y, z, before any lock.
const BadCall kBadCalls[] = {
    {"LedMgrPattern", [](Library &l) { return TOVAN_FN(l, LedMgrPattern)(9, 70, 8); }, "Value of x (9) is invalid\n"},
    {"LedMgrPattern", [](Library &l) { return TOVAN_FN(l, LedMgrPattern)(0, 70, 9); }, "Value of y (70) is invalid\n"},
    {"LedMgrPattern", [](Library &l) { return TOVAN_FN(l, LedMgrPattern)(8, 69, 8); }, "Value of z (8) is invalid\n"},
    {"LedMgrControl", [](Library &l) { return TOVAN_FN(l, LedMgrControl)(9, 70); }, "Value of x (9) is invalid\n"},
    {"LedMgrControl", [](Library &l) { return TOVAN_FN(l, LedMgrControl)(0, 70); }, "Value of y (70) is invalid\n"},
    {"LedMgrRelease", [](Library &l) { return TOVAN_FN(l, LedMgrRelease)(UINT32_MAX, 0); },
     "Value of x (4294967295) is invalid\n"},
    {"LedMgrRelease", [](Library &l) { return TOVAN_FN(l, LedMgrRelease)(8, UINT32_MAX); },
     "Value of y (4294967295) is invalid\n"},
    {"LedMgrControlLa", [](Library &l) { return TOVAN_FN(l, LedMgrControlLa)(9); }, "Value of x (9) is invalid\n"},
    {"LedMgrReleaseLa", [](Library &l) { return TOVAN_FN(l, LedMgrReleaseLa)(9); }, "Value of x (9) is invalid\n"},
    {"LedMgrControlPn", [](Library &l) { return TOVAN_FN(l, LedMgrControlPn)(9); }, "Value of x (9) is invalid\n"},
    {"LedMgrReleasePn", [](Library &l) { return TOVAN_FN(l, LedMgrReleasePn)(9); }, "Value of x (9) is invalid\n"},
    {"LedMgrReleaseAll", [](Library &l) { return TOVAN_FN(l, LedMgrReleaseAll)(9); }, "Value of x (9) is invalid\n"},
    {"LedTestModeGroup", [](Library &l) { return TOVAN_FN(l, LedTestModeGroup)(0, 8); },
     "Value of groupPattern (8) is invalid\n"},
};

// Runs once per entry of kBadCalls. Several entries hold more than one bad argument, so the logged
// message also proves the order of the checks: LedMgrPattern(9, 70, 8) must complain of x, and (8,
// 69, 8), with x and y at their highest valid values, of z.
class RejectedManagerCall : public LedManagerTest, public ::testing::WithParamInterface<BadCall> {};

// No name function is passed here, because kBadCalls repeats names such as LedMgrPattern and the
// test names would collide. GoogleTest numbers the cases instead.
INSTANTIATE_TEST_SUITE_P(Led, RejectedManagerCall, ::testing::ValuesIn(kBadCalls));

TEST_P(RejectedManagerCall, LogsTheFirstBadArgumentAndTouchesNothing)
{
    // Some state for the call to leave alone.
    TOVAN_FN(*lib, LedMgrPattern)(8, 69, 5);
    TOVAN_FN(*lib, LedMgrControlLa)(8);
    TOVAN_FN(*lib, LedTestModeEnter)();
    Table before;
    // Table is an array type, so sizeof covers the slots of all LEDs. Copying raw bytes also keeps
    // any padding equal for the memcmp below.
    memcpy(before, table(), sizeof before);
    // The setup calls have rewritten the LEDs themselves; without this, nothing_written() would
    // see their writes.
    phone.clear_records();
    phone.clear_log();

    // Armed only after the setup, whose calls take the lock and would use the faults up. If the
    // rejected call reached the guard, they would no longer be armed afterwards.
    arm_guard_faults();
    int rc = GetParam().call(*lib);
    // Neither the cancellation state nor the mutex was asked for.
    EXPECT_TRUE(faults_still_armed());
    EXPECT_EQ(rc, -1);
    EXPECT_THAT(phone.log(), ElementsAre(led_line(GetParam().name, GetParam().message)));
    EXPECT_EQ(memcmp(before, table(), sizeof before), 0);
    EXPECT_TRUE(nothing_written());
}

// Follows LED 18 through nine calls. What shows is the pattern of the lowest-numbered slot in
// control, and a pattern of 0 there hides the slots behind it just as any other would.
TEST_F(LedManagerTest, TheHighestPrioritySlotInControlWinsEvenWhenItShowsOff)
{
    auto control = TOVAN_FN(*lib, LedMgrControl);
    auto release = TOVAN_FN(*lib, LedMgrRelease);
    auto pattern = TOVAN_FN(*lib, LedMgrPattern);
    auto speaker = [&] { return led_pattern(phone, 18); };

    EXPECT_EQ(pattern(4, 18, 3), 0);  // set before the slot takes control
    EXPECT_EQ(speaker(), 0u);
    EXPECT_EQ(control(4, 18), 0);
    EXPECT_EQ(speaker(), 3u);
    EXPECT_EQ(control(2, 18), 0);  // pattern never set: off, over slot 4's 3
    EXPECT_EQ(speaker(), 0u);
    EXPECT_EQ(release(2, 18), 0);
    EXPECT_EQ(speaker(), 3u);
    EXPECT_EQ(control(6, 18), 0);  // lower priority: no change
    // Slot 6 stores its 7 while slot 4 still holds the LED, so the 7 appears only once slot 4 lets
    // go.
    EXPECT_EQ(pattern(6, 18, 7), 0);
    EXPECT_EQ(speaker(), 3u);
    EXPECT_EQ(release(4, 18), 0);
    EXPECT_EQ(speaker(), 7u);
    // With no slot in control the LED goes off, although slots 4 and 6 still store 3 and 7.
    EXPECT_EQ(release(6, 18), 0);
    EXPECT_EQ(speaker(), 0u);
    // Patterns persist in their slots across release and control.
    EXPECT_EQ(control(4, 18), 0);
    EXPECT_EQ(speaker(), 3u);
    EXPECT_EQ(slot(18, 4).control, 1u);
    EXPECT_EQ(slot(18, 4).pattern, 3u);
    EXPECT_EQ(slot(18, 6).control, 0u);
    EXPECT_EQ(slot(18, 6).pattern, 7u);
    EXPECT_EQ(slot(18, 2).control, 0u);
    // Only LED 18 ever showed anything.
    expect_shown([](unsigned led) { return led == 18 ? 3u : 0u; });
    // One entry per manager call, in order. The three 3s in a row come from releasing slot 2, then
    // from slot 6 taking control and setting its pattern, neither of which changes what is shown.
    EXPECT_THAT(led_writes()[18], ElementsAre("0", "3", "0", "3", "3", "3", "7", "0", "3"));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// 44 is a valid LED number, so the calls pass the argument checks and update the table. The
// rewrite skips the missing LED without counting it as a failure, hence the 0 results and the
// empty log.
TEST_F(LedManagerTest, SlotsOfLedsTheModelLacksAreKeptButNeverWritten)
{
    EXPECT_EQ(TOVAN_FN(*lib, LedMgrPattern)(1, 44, 2), 0);
    EXPECT_EQ(TOVAN_FN(*lib, LedMgrControl)(1, 44), 0);
    EXPECT_EQ(slot(44, 1).control, 1u);
    EXPECT_EQ(slot(44, 1).pattern, 2u);
    EXPECT_EQ(led_pattern(phone, 44), std::nullopt);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Pairs a group's two calls with the LEDs they should affect. Plain function pointers are enough
// because the lambdas stored here capture nothing.
struct Group {
    const char *name;
    int (*control)(Library &, uint32_t);
    int (*release)(Library &, uint32_t);
    LedSet leds;
};

TEST_F(LedManagerTest, GroupCallsTakeAndGiveExactlyTheirGroupsLeds)
{
    const Group groups[] = {
        {"LA", [](Library &l, uint32_t x) { return TOVAN_FN(l, LedMgrControlLa)(x); },
         [](Library &l, uint32_t x) { return TOVAN_FN(l, LedMgrReleaseLa)(x); }, kLaGroup},
        {"partner", [](Library &l, uint32_t x) { return TOVAN_FN(l, LedMgrControlPn)(x); },
         [](Library &l, uint32_t x) { return TOVAN_FN(l, LedMgrReleasePn)(x); }, kPartnerGroup},
    };
    // Slot 1 gets pattern 5 on all 70 LEDs but no control yet. Any LED a group call takes by
    // mistake would then light up with 5.
    for (unsigned led = 0; led < kLedCount; ++led) TOVAN_FN(*lib, LedMgrPattern)(1, led, 5);
    // Another slot of the same LEDs is left alone.
    TOVAN_FN(*lib, LedMgrControl)(7, 35);
    // Slot 7 holds LED 35 with pattern 0, so that LED still shows off when slot 1 is released; its
    // control bit is what proves that the group calls left it alone.
    for (const Group &g : groups) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(g.control(*lib, 1), 0);
        expect_shown([&](unsigned led) { return g.leds.count(led) ? 5u : 0u; });
        // The table is checked too, because expect_shown() cannot tell whether LEDs 9, 44 and 60
        // were taken.
        for (unsigned led = 0; led < kLedCount; ++led)
            EXPECT_EQ(slot(led, 1).control, g.leds.count(led) ? 1u : 0u) << led;
        EXPECT_EQ(g.release(*lib, 1), 0);
        expect_shown([](unsigned) { return 0u; });
        for (unsigned led = 0; led < kLedCount; ++led) EXPECT_EQ(slot(led, 1).control, 0u) << led;
        EXPECT_EQ(slot(35, 7).control, 1u);
    }
    // Releasing one group leaves the other in control.
    TOVAN_FN(*lib, LedMgrControlPn)(1);
    // LA is taken and released while the partner group is held. An LED belonging to both groups
    // would lose its control here and fail the check below.
    TOVAN_FN(*lib, LedMgrControlLa)(1);
    TOVAN_FN(*lib, LedMgrReleaseLa)(1);
    expect_shown([](unsigned led) { return kPartnerGroup.count(led) ? 5u : 0u; });
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Each slot's pattern is its own number, so the value shown names the slot that won: 4 at first, 5
// once slot 4 is released, then 6. LED 44 is absent and can be followed only through the table.
TEST_F(LedManagerTest, ReleaseAllClearsOneSlotOnEveryLed)
{
    for (unsigned led : {0u, 40u, 44u, 69u})
        for (unsigned x : {4u, 5u, 6u}) {
            TOVAN_FN(*lib, LedMgrPattern)(x, led, x);
            TOVAN_FN(*lib, LedMgrControl)(x, led);
        }
    EXPECT_EQ(led_pattern(phone, 40), 4u);
    EXPECT_EQ(TOVAN_FN(*lib, LedMgrReleaseAll)(4), 0);
    expect_shown([](unsigned led) { return led == 0 || led == 40 || led == 69 ? 5u : 0u; });
    EXPECT_EQ(TOVAN_FN(*lib, LedMgrReleaseAll)(5), 0);
    expect_shown([](unsigned led) { return led == 0 || led == 40 || led == 69 ? 6u : 0u; });
    for (unsigned led = 0; led < kLedCount; ++led)
        for (unsigned x = 0; x < TOVAN_LED_SLOTS; ++x) {
            // Of the twelve slots set up, the two releases leave slot 6 on four LEDs in control.
            // LED 44 belongs here although the checks of shown patterns leave it out.
            bool held = x == 6 && (led == 0 || led == 40 || led == 44 || led == 69);
            EXPECT_EQ(slot(led, x).control, held ? 1u : 0u) << led << "/" << x;
        }
    EXPECT_EQ(slot(69, 4).pattern, 4u);  // patterns stay
}

// Direct writes change the LEDs but not the table. LED 2 goes from 1 to 6, and LED 0 to 6 and then
// 7; the next manager call rewrites both from the table, as 1 and 0.
TEST_F(LedManagerTest, DirectWritesLastOnlyUntilTheNextManagerCall)
{
    TOVAN_FN(*lib, LedMgrPattern)(3, 2, 1);
    TOVAN_FN(*lib, LedMgrControl)(3, 2);
    EXPECT_EQ(TOVAN_FN(*lib, SetLedAll)(6), 0);
    EXPECT_EQ(TOVAN_FN(*lib, SetLedPattern)(0, 7), 0);
    EXPECT_EQ(led_pattern(phone, 0), 7u);
    EXPECT_EQ(led_pattern(phone, 2), 6u);
    // The table did not see them.
    EXPECT_EQ(slot(0, 0).pattern, 0u);
    // Slot 8 never held LED 50, so this release changes nothing in the table. It is called for the
    // full rewrite it causes.
    EXPECT_EQ(TOVAN_FN(*lib, LedMgrRelease)(8, 50), 0);
    expect_shown([](unsigned led) { return led == 2 ? 1u : 0u; });
}

// The test mode.

const LedSet kTestSet = [] {
    LedSet leds = kFirstTestGroup;
    leds.insert(kSecondTestGroup.begin(), kSecondTestGroup.end());
    return leds;
}();

TEST(LedTestSet, HoldsTheTwoGroupsAndNothingElse)
{
    EXPECT_EQ(kFirstTestGroup.size(), 11u);
    EXPECT_EQ(kSecondTestGroup.size(), 27u);
    // A set drops duplicates, so a union of 11 + 27 = 38 means the two groups share no LED.
    EXPECT_EQ(kTestSet.size(), 38u);
    // Written out by hand as an independent check: 4 single LEDs and two runs of 14 make 32, which
    // with the 38 of the test set accounts for all 70.
    LedSet outside = {23, 66, 67, 68};
    for (unsigned led = 36; led <= 49; ++led) outside.insert(led);
    for (unsigned led = 52; led <= 65; ++led) outside.insert(led);
    EXPECT_EQ(all_leds_but(kTestSet), outside);
}

// Adds applications in slot 2, which the test mode in slot 0 overrides. Their LEDs lie on both
// sides of the line: 0, 8, 18, 50 and 69 are in the test set, while 23, 36, 52 and 66 are outside
// it and should keep showing 3 throughout.
class LedTestModeTest : public LedManagerTest {
protected:
    // Applications hold slot 2 with pattern 3 on these LEDs.
    const LedSet app_leds = {0, 8, 18, 23, 36, 50, 52, 66, 69};
    void applications_show_3()
    {
        for (unsigned led : app_leds) {
            TOVAN_FN(*lib, LedMgrPattern)(2, led, 3);
            TOVAN_FN(*lib, LedMgrControl)(2, led);
        }
        // The calls above each rewrote the LEDs, 18 times in all. Dropping those records lets a
        // test count the writes of its own call.
        phone.clear_records();
    }
    unsigned app_view(unsigned led) const { return app_leds.count(led) ? 3u : 0u; }
};

// Enter clears the patterns of slot 0 on the test set and takes control there. LED 18 goes from 3
// to 0 while its slot 2 stays in control with pattern 3, ready to show again after the exit.
TEST_F(LedTestModeTest, EnterTurnsTheTestSetOffOverTheApplications)
{
    applications_show_3();
    EXPECT_EQ(TOVAN_FN(*lib, LedTestModeEnter)(), 0);
    expect_one_write_each(kWritable);
    expect_shown([&](unsigned led) { return kTestSet.count(led) ? 0u : app_view(led); });
    EXPECT_EQ(led_pattern(phone, 36), 3u);  // LED_LA_11
    EXPECT_EQ(led_pattern(phone, 66), 3u);  // LED_PAGE_LEFT
    for (unsigned led = 0; led < kLedCount; ++led) {
        EXPECT_EQ(slot(led, 0).control, kTestSet.count(led) ? 1u : 0u) << led;
        EXPECT_EQ(slot(led, 2).control, app_leds.count(led) ? 1u : 0u) << led;
        EXPECT_EQ(slot(led, 2).pattern, app_leds.count(led) ? 3u : 0u) << led;
    }
    // Again: accepted, and the same writes.
    EXPECT_EQ(TOVAN_FN(*lib, LedTestModeEnter)(), 0);
    expect_shown([&](unsigned led) { return kTestSet.count(led) ? 0u : app_view(led); });
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(LedTestModeTest, GroupShowsThePatternOnTheSelectedGroupAndOffOnTheOther)
{
    applications_show_3();
    TOVAN_FN(*lib, LedTestModeEnter)();
    // Selector 0 lights the first group and any other value the second. Returning to 0 at the end
    // shows that the second group is switched off again after having been lit.
    for (uint32_t selector : {0u, 1u, 7u, UINT32_MAX, 0u}) {
        SCOPED_TRACE(selector);
        const LedSet &lit = selector == 0 ? kFirstTestGroup : kSecondTestGroup;
        // Cleared in each round, since expect_one_write_each() is meant to count the writes of a
        // single call.
        phone.clear_records();
        EXPECT_EQ(TOVAN_FN(*lib, LedTestModeGroup)(selector, 1), 0);
        expect_one_write_each(kWritable);
        expect_shown([&](unsigned led) {
            // The order of the tests matters: the lit group comes first, then the rest of the test
            // set is off, and the applications show only on LEDs outside both groups.
            return lit.count(led) ? 1u : kTestSet.count(led) ? 0u : app_view(led);
        });
        for (unsigned led : kTestSet) EXPECT_EQ(slot(led, 0).pattern, lit.count(led) ? 1u : 0u) << led;
    }
    EXPECT_THAT(phone.log(), IsEmpty());
}

// LedTestModeGroup stores patterns but does not take control. LED 18 gets a 4 in slot 0 yet goes
// on showing slot 2's 3; LED 33 shows the 4 because its slot 0 was already in control.
TEST_F(LedTestModeTest, GroupWithoutEnterChangesOnlyTheSlot)
{
    applications_show_3();
    TOVAN_FN(*lib, LedMgrControl)(0, 33);  // an application in slot 0 of LED_HOLD
    EXPECT_EQ(TOVAN_FN(*lib, LedTestModeGroup)(1, 4), 0);
    expect_shown([&](unsigned led) { return led == 33 ? 4u : app_view(led); });
    for (unsigned led : kSecondTestGroup) EXPECT_EQ(slot(led, 0).pattern, 4u) << led;
    for (unsigned led : kTestSet) EXPECT_EQ(slot(led, 0).control, led == 33 ? 1u : 0u) << led;
}

// The test mode saves nothing of slot 0. On LED 33 the application's 6 becomes 0 on Enter and 5
// from the group call, and Exit then drops the control the application had taken, so the LED ends
// up off.
TEST_F(LedTestModeTest, ExitGivesTheLedsBackToTheLowerSlots)
{
    applications_show_3();
    TOVAN_FN(*lib, LedMgrPattern)(0, 33, 6);  // an application in slot 0 of LED_HOLD
    TOVAN_FN(*lib, LedMgrControl)(0, 33);
    TOVAN_FN(*lib, LedTestModeEnter)();
    TOVAN_FN(*lib, LedTestModeGroup)(1, 5);
    EXPECT_EQ(led_pattern(phone, 18), 5u);
    phone.clear_records();
    EXPECT_EQ(TOVAN_FN(*lib, LedTestModeExit)(), 0);
    expect_one_write_each(kWritable);
    expect_shown([&](unsigned led) { return app_view(led); });
    EXPECT_EQ(led_pattern(phone, 18), 3u);
    // Slot 0 keeps its test pattern without control; the application's slot 0 is lost.
    EXPECT_EQ(slot(18, 0).pattern, 5u);
    EXPECT_EQ(slot(33, 0).control, 0u);
    EXPECT_EQ(slot(33, 0).pattern, 5u);
    // Covers LEDs outside the test set as well, where slot 0 was never taken and must still be
    // free.
    for (unsigned led = 0; led < kLedCount; ++led) EXPECT_EQ(slot(led, 0).control, 0u) << led;
    // Exit again, or without Enter: accepted, the same writes.
    EXPECT_EQ(TOVAN_FN(*lib, LedTestModeExit)(), 0);
    // With slot 0 already released, the second Exit leaves the table as it was, so the
    // applications' view stays in place.
    expect_shown([&](unsigned led) { return app_view(led); });
    EXPECT_THAT(phone.log(), IsEmpty());
}

}  // namespace
