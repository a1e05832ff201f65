// Power source, PoE classes and budget, power figures, the selection change,
// the USB current limit and the start-up that sets it.
#include <cerrno>
#include <cstdint>

#include "power_phone.h"
#include "tovan/power.h"

using namespace tovansim;
using namespace powertest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Runs the library's power functions against a simulated phone and compares results, outputs and
// log lines. A test lays out power-supply attributes and the stored selection, calls boot() to get
// `lib`, then looks functions up with TOVAN_FN. Attributes may still change after boot(), because
// the calls under test read them afresh. Two selections matter: class detection and the budget go
// by the stored one, while the raw query and the USB limit go by the one in effect, so many tests
// give the two different values. Outputs start at kUntouched, which shows whether a failing call
// wrote to them.
class PowerTest : public PowerPhone {};

// ---- Power type ----

struct SourceCase {
    const char *contents;  // power_source as the driver writes it
    // The function returns the letter's character code as an int; -1 is kept for a source that
    // cannot be read.
    int type;
};

// Anything readable other than the exact word counts as PoE, so 'P' is also the answer for
// misspelt text. The last row is cut to "locallocall", which still differs from "local".
const SourceCase kSources[] = {
    {"local\n", 'L'},
    {"local", 'L'},
    {"local extra\n", 'L'},  // "%11s" stops at the blank
    {"poe\n", 'P'},
    {"Local\n", 'P'},
    {"localx\n", 'P'},
    {"locallocallocal\n", 'P'},  // at most 11 characters
};

class PowerTypeTest : public PowerTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(PowerTypeTest, IsLocalOnlyForTheExactWord)
{
    // Written with phone.file() because power() would append a newline, and one row tests the word
    // without it.
    phone.file(power_path("power_source"), GetParam().contents);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioPowerTypeDetect)(), GetParam().type);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Test names end in the row's index, so a row inserted in the middle of a table renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Sources, PowerTypeTest, ::testing::ValuesIn(kSources));

TEST_F(PowerTest, PowerTypeThatCannotBeReadIsLogged)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioPowerTypeDetect)(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(pwr_line("GpioPowerTypeDetect",
                                                  "Failed to read power_source, rc=-1, errno=2\n")));
    // An empty file opens but yields no word. The call must still fail, though the rc and errno it
    // logs are not pinned down here, hence the prefix match below.
    phone.file(power_path("power_source"), "");
    phone.clear_log();
    EXPECT_EQ(TOVAN_FN(*lib, GpioPowerTypeDetect)(), -1);
    // Stops the test here if the log is empty, since indexing it on the next line would then be
    // out of range.
    ASSERT_EQ(phone.log().size(), 1u);
    EXPECT_THAT(phone.log()[0], StartsWith(pwr_line("GpioPowerTypeDetect", "Failed to read power_source, rc=")));
}

// ---- Classes and budget ----

struct ClassCase {
    const char *stored;  // entry 113; the other selection's class differs
    unsigned poe_class;
    int budget;
};

// The five budgets are all different, so a wrong class cannot give the right budget by chance.
// Classes 0 and 3 lie just one apart, 1294 against 1295, and must not be merged.
const ClassCase kClasses[] = {
    {"high", 0, 1294}, {"high", 1, 384}, {"high", 2, 649}, {"high", 3, 1295}, {"high", 4, 2550},
    {"low", 0, 1294},  {"low", 1, 384},  {"low", 2, 649},  {"low", 3, 1295},  {"low", 4, 2550},
};

class ClassTest : public PowerTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassTest, StoredSelectionPicksTheClassAndItsBudget)
{
    const ClassCase &c = GetParam();
    bool high = std::string(c.stored) == "high";
    // Gives the unselected side a different class that is still valid: class 4 gets (4 + 2) % 5 =
    // 1, class 3 gets 0. Reading the wrong attribute then shows as a wrong class and a wrong
    // budget, not as an error.
    unsigned other = (c.poe_class + 2) % 5;
    // The selection in effect is the other one: only the stored one counts.
    poe(high ? "low" : "high", c.stored, high ? other : c.poe_class, high ? c.poe_class : other);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetect)(), static_cast<int>(c.poe_class));
    // On a PoE phone the budget is looked up from the class that GpioPoePowerClassDetect finds, so
    // both calls have to agree on the stored selection.
    EXPECT_EQ(TOVAN_FN(*lib, get_power_source)(), c.budget);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Classes, ClassTest, ::testing::ValuesIn(kClasses));

TEST_F(PowerTest, EffectiveSelectionAndItsClass)
{
    // The store says "high" throughout. The first answer, selection 0 with class 2, can therefore
    // come just from the attribute in effect.
    poe("low", "high", 2, 4);
    boot();
    uint32_t selection = kUntouched, poe_class = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetectRaw)(&selection, &poe_class), 0);
    EXPECT_EQ(selection, 0u);
    EXPECT_EQ(poe_class, 2u);
    // Changed without another boot(): the next call has to read the attribute again and move to
    // selection 1 with the high class, 4.
    power("power_poe_class_selection", "high");
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetectRaw)(&selection, &poe_class), 0);
    EXPECT_EQ(selection, 1u);
    EXPECT_EQ(poe_class, 4u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(PowerTest, ClassAboveFourIsAConfigurationError)
{
    // Class 5 is the first value past the budget table, and the high side is selected both in
    // effect and in the store, so all three calls meet it.
    poe("high", "high", 1, 5);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetect)(), -1);
    EXPECT_EQ(TOVAN_FN(*lib, get_power_source)(), -1);
    uint32_t selection = kUntouched, poe_class = kUntouched;
    // The raw query fills its outputs one at a time, so after -1 a caller may find a new selection
    // beside an old class.
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetectRaw)(&selection, &poe_class), -1);
    EXPECT_EQ(selection, 1u);  // recognised before the class was read
    EXPECT_EQ(poe_class, kUntouched);
    const std::string message = "Power data incorrectly configured, class=5\n";
    // The second line comes from get_power_source, which passes the detector's -1 on and logs
    // nothing of its own.
    EXPECT_THAT(phone.log(), ElementsAre(pwr_line("GpioPoePowerClassDetect", message),
                                         pwr_line("GpioPoePowerClassDetect", message),
                                         pwr_line("GpioPoePowerClassDetectRaw", message)));
}

TEST_F(PowerTest, UnknownSelectionText)
{
    // Both places hold the bad text because the first two calls read the store and the raw query
    // reads the attribute. The message names the attribute in either case.
    poe("medium", "medium");
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetect)(), -1);
    EXPECT_EQ(TOVAN_FN(*lib, get_power_source)(), -1);
    uint32_t selection = kUntouched, poe_class = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetectRaw)(&selection, &poe_class), -1);
    // Here the selection stays untouched as well, unlike after a bad class: the text is rejected
    // before anything is written.
    EXPECT_EQ(selection, kUntouched);
    EXPECT_EQ(poe_class, kUntouched);
    const std::string message = "Unexpected value for power_poe_class_selection: \"medium\"\n";
    EXPECT_THAT(phone.log(), ElementsAre(pwr_line("GpioPoePowerClassDetect", message),
                                         pwr_line("GpioPoePowerClassDetect", message),
                                         pwr_line("GpioPoePowerClassDetectRaw", message)));
}

TEST_F(PowerTest, UnreadableStoreClassOrSelection)
{
    poe("high", "high");
    // Has to follow poe(), which creates the attribute. The selection stays valid, so the failure
    // comes from the class read alone.
    phone.remove(power_path("power_poe_class_high"));
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetect)(), -1);
    uint32_t selection = kUntouched, poe_class = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetectRaw)(&selection, &poe_class), -1);
    EXPECT_EQ(selection, 1u);
    EXPECT_EQ(poe_class, kUntouched);
    const std::string missing = "Failed to read " + power_path("power_poe_class_high") + ", rc=-1, errno=2\n";
    EXPECT_THAT(phone.log(), ElementsAre(pwr_line("GpioPoePowerClassDetect", missing),
                                         pwr_line("GpioPoePowerClassDetectRaw", missing)));
    phone.clear_log();

    // No repeat count is given, so the failure lasts for both calls that ask the store. The tests
    // that pass a final 1 want a single failure.
    phone.platform_result("ConfigData_Read", "113", -5, EIO);
    phone.remove(power_path("power_poe_class_selection"));
    // Reset because the earlier raw query set it to 1; otherwise the check below could not tell
    // whether this call wrote to it.
    selection = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetect)(), -1);
    EXPECT_EQ(TOVAN_FN(*lib, get_power_source)(), -1);
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetectRaw)(&selection, &poe_class), -1);
    EXPECT_EQ(selection, kUntouched);
    EXPECT_THAT(phone.log(),
                ElementsAre(pwr_line("GpioPoePowerClassDetect", "Failed to read configdata, rc=-5\n"),
                            pwr_line("GpioPoePowerClassDetect", "Failed to read configdata, rc=-5\n"),
                            pwr_line("GpioPoePowerClassDetectRaw",
                                     "Failed to read power_poe_class_selection, rc=-1, errno=2\n")));
}

TEST_F(PowerTest, EffectiveSelectionPointersAreCheckedInOrder)
{
    poe("high", "high");
    boot();
    uint32_t value = kUntouched;
    // With both pointers null the log names the selection, which fixes the order of the checks.
    // The next two calls pass one null each.
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetectRaw)(nullptr, nullptr), -1);
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetectRaw)(&value, nullptr), -1);
    EXPECT_EQ(TOVAN_FN(*lib, GpioPoePowerClassDetectRaw)(nullptr, &value), -1);
    EXPECT_EQ(value, kUntouched);
    EXPECT_THAT(phone.log(), ElementsAre(pwr_line("GpioPoePowerClassDetectRaw", "selection is NULL\n"),
                                         pwr_line("GpioPoePowerClassDetectRaw", "poe is NULL\n"),
                                         pwr_line("GpioPoePowerClassDetectRaw", "selection is NULL\n")));
    // The pointers have to be checked before any attribute is read, so a rejected call opens
    // nothing.
    EXPECT_THAT(phone.opens(), IsEmpty());
}

TEST_F(PowerTest, LocalBudgetIsTheCapacityWithoutAskingTheStore)
{
    power("power_source", "local");
    power("power_capacity", "4711");
    // If a local phone did ask the store, this failure would show up as a log line or a wrong
    // result.
    phone.platform_result("ConfigData_Read", "113", -5, EIO);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, get_power_source)(), 4711);
    EXPECT_THAT(phone.log(), IsEmpty());
    // A local phone without a capacity fails outright; it does not fall back to a PoE budget.
    phone.remove(power_path("power_capacity"));
    EXPECT_EQ(TOVAN_FN(*lib, get_power_source)(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(pwr_line("get_power_source",
                                                  "Failed to read power_capacity, rc=-1, errno=2\n")));
}

TEST_F(PowerTest, UnreadableSourceBudgetsAsPoe)
{
    poe("low", "high", 1, 3);
    // Removed after poe(), which writes the source itself.
    phone.remove(power_path("power_source"));
    // Present as a decoy: taking the local branch would return 4711. The detector's -1 is not 'L',
    // so the budget comes from the stored "high" and its class 3, which is 1295.
    power("power_capacity", "4711");
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, get_power_source)(), 1295);
    EXPECT_THAT(phone.log(), ElementsAre(pwr_line("GpioPowerTypeDetect",
                                                  "Failed to read power_source, rc=-1, errno=2\n")));
}

// ---- Power figures ----

TEST_F(PowerTest, FiguresComeLastToFirstThenTheCapacity)
{
    power("power_consumption", "10 20 30");
    power("power_capacity", "2550");
    boot();
    // The caller provides room for four values. The starting numbers differ from the expected
    // ones, so a slot left unwritten is noticed.
    uint32_t figures[4] = {1, 2, 3, 4};
    EXPECT_EQ(TOVAN_FN(*lib, get_phone_power)(figures), 0);
    EXPECT_THAT(figures, ElementsAre(30u, 20u, 10u, 2550u));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(PowerTest, FiguresAreWrittenOnlyWhenBothReadsSucceed)
{
    // Two numbers instead of three: the read converts 2 values, which counts as a failure and
    // appears as rc=2 in the log.
    power("power_consumption", "10 20");
    power("power_capacity", "2550");
    boot();
    auto get = TOVAN_FN(*lib, get_phone_power);
    uint32_t figures[4] = {1, 2, 3, 4};
    EXPECT_EQ(get(figures), -1);
    power("power_consumption", "10 20 30");
    // Now the consumption reads correctly and the capacity does not. The three figures already
    // read must not reach the caller's array, which still holds 1 to 4 at the end.
    phone.remove(power_path("power_capacity"));
    EXPECT_EQ(get(figures), -1);
    EXPECT_EQ(get(nullptr), -1);
    EXPECT_THAT(figures, ElementsAre(1u, 2u, 3u, 4u));
    // errno after a read that succeeded but converted too little is whatever it was.
    EXPECT_THAT(phone.log(),
                ElementsAre(StartsWith(pwr_line("get_phone_power", "Failed to read power_consumption, rc=2, errno=")),
                            pwr_line("get_phone_power", "Failed to read power_capacity, rc=-1, errno=2\n"),
                            pwr_line("get_phone_power", "phone_power is NULL\n")));
}

// ---- Selection change ----

struct ChangeCase {
    const char *effective;
    const char *stored;
    uint32_t changed;
};

// A change means that the two texts differ, not that either is valid: "medium" against "low" gives
// 1, and "medium" twice gives 0. Class detection, in contrast, rejects "medium".
const ChangeCase kChanges[] = {
    {"high", "high", 0}, {"low", "low", 0},     {"low", "high", 1},
    {"high", "low", 1},  {"medium", "low", 1},  {"medium", "medium", 0},  // neither text is judged
};

class ChangeTest : public PowerTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeTest, ComparesTheTextsExactly)
{
    poe(GetParam().effective, GetParam().stored);
    boot();
    uint32_t changed = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, Power_PoeSelectionHasChanged)(&changed), 0);
    EXPECT_EQ(changed, GetParam().changed);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Selections, ChangeTest, ::testing::ValuesIn(kChanges));

TEST_F(PowerTest, SelectionChangeFailures)
{
    poe("high", "high");
    boot();
    auto changed_fn = TOVAN_FN(*lib, Power_PoeSelectionHasChanged);
    uint32_t changed = kUntouched;
    EXPECT_EQ(changed_fn(nullptr), -1);
    // The final 1 limits the failure to one call, so the next call gets past the store and fails
    // on the missing attribute instead.
    phone.platform_result("ConfigData_Read", "113", -3, EIO, 1);
    EXPECT_EQ(changed_fn(&changed), -1);
    phone.remove(power_path("power_poe_class_selection"));
    EXPECT_EQ(changed_fn(&changed), -1);
    EXPECT_EQ(changed, kUntouched);
    EXPECT_THAT(phone.log(),
                ElementsAre(pwr_line("Power_PoeSelectionHasChanged", "changed is NULL\n"),
                            pwr_line("Power_PoeSelectionHasChanged", "Failed to read configdata, rc=-3\n"),
                            pwr_line("Power_PoeSelectionHasChanged",
                                     "Failed to read power_poe_class_selection, rc=-1, errno=2\n")));
}

// ---- USB current limit ----

struct LimitCase {
    const char *source;     // power_source, nullptr: missing
    const char *selection;  // in effect, nullptr: missing; stored is the opposite
    // The single character written to the limit attribute, '1' for high and '0' for low.
    const char *level;
};

// On PoE only the exact text "high" raises the limit. "medium" gives the low level without an
// error, although class detection would refuse it.
const LimitCase kLimits[] = {
    {"local", nullptr, "1"},  // the selection is not read
    {"poe", "high", "1"},
    {"poe", "low", "0"},
    {"poe", "medium", "0"},
    {nullptr, "high", "1"},  // an unreadable source counts as PoE
    {nullptr, "low", "0"},
};

class LimitTest : public PowerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, FollowsTheSourceAndTheSelectionInEffect)
{
    const LimitCase &c = GetParam();
    if (c.source) power("power_source", c.source);
    if (c.selection) power("power_poe_class_selection", c.selection);
    // Stores the opposite of the selection in effect, so a limit that followed the store would
    // come out wrong in the "high" and "low" rows.
    phone.store(kStoredSelection, c.selection && std::string(c.selection) == "high" ? "low" : "high");
    phone.file(kLimit, "");
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, ConfigureUsbPower)(), 0);
    EXPECT_THAT(phone.writes(kLimit), ElementsAre(c.level));
    std::vector<std::string> expected;
    // The detector logs first, and its failure does not end the call: the limit is still set, so
    // the return value stays 0.
    if (!c.source) expected.push_back(pwr_line("GpioPowerTypeDetect", "Failed to read power_source, rc=-1, errno=2\n"));
    // The success line is bare text, without the source-file form that pwr_line gives and without
    // a newline at its end.
    expected.push_back(std::string("ConfigureUsbPower: USB current limit set to ") +
                       (c.level[0] == '1' ? "high" : "low"));
    EXPECT_THAT(phone.log(), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Sources, LimitTest, ::testing::ValuesIn(kLimits));

TEST_F(PowerTest, LimitWithoutASelectionOrAWritableLimitFails)
{
    power("power_source", "poe");
    phone.file(kLimit, "");
    boot();
    auto configure = TOVAN_FN(*lib, ConfigureUsbPower);
    EXPECT_EQ(configure(), -1);
    power("power_poe_class_selection", "high");
    // The attribute exists but refuses to open, with EACCES, the 13 in the message. The setter
    // logs its own line first and ConfigureUsbPower adds a second.
    phone.fail(kLimit, Op::Open, EACCES);
    EXPECT_EQ(configure(), -1);
    EXPECT_THAT(phone.writes(kLimit), IsEmpty());
    EXPECT_THAT(phone.log(),
                ElementsAre(pwr_line("ConfigureUsbPower", "Failed to read power_poe_class_selection, rc=-1, errno=2\n"),
                            tovansim::lib_line("Usb_Port1_SetMaxSrcPower", "drvUSB.cpp",
                                               "failed to write usb device: /sys/class/usb/power/limit error "
                                               "no. 13: Permission denied\n"),
                            pwr_line("ConfigureUsbPower", "Call to Usb_Port1_SetMaxSrcPower failed\n")));
}

// ---- Start-up and the empty entries ----

TEST_F(PowerTest, StartUpSetsTheLimitOnlyWithUsbHostPowerControl)
{
    // With the node disabled, start-up succeeds without touching the limit, although a local
    // source would have set it high.
    phone.dt_node("usbpower", "disabled");
    power("power_source", "local");
    phone.file(kLimit, "");
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioInit2)(), 0);
    EXPECT_THAT(phone.writes(kLimit), IsEmpty());
    // Not writing the limit is not enough: start-up must not even read the power supply when there
    // is no port power to control.
    for (const auto &open : phone.opens()) EXPECT_FALSE(open.path.starts_with(kPowerSupply)) << open.path;
    EXPECT_THAT(phone.log(), IsEmpty());

    phone.dt_node("usbpower", "okay");
    // A second boot() is needed for the new status to count, because the library keeps the device
    // tree's answer once it has one.
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioInit2)(), 0);
    EXPECT_THAT(phone.writes(kLimit), ElementsAre("1"));
    EXPECT_THAT(phone.log(), ElementsAre("ConfigureUsbPower: USB current limit set to high"));
}

TEST_F(PowerTest, StartUpFailures)
{
    phone.dt_node("usbpower", "okay");
    power("power_source", "poe");
    boot();
    auto init = TOVAN_FN(*lib, GpioInit2);
    // Fails the device-tree question once. The failure is not remembered, so the second init()
    // asks again, finds the node enabled and goes on to ConfigureUsbPower.
    phone.platform_result("enabled_in_device_tree", "usbpower", -1, EIO, 1);
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(init(), -1);  // probed again, then the selection is missing
    EXPECT_THAT(phone.log(),
                ElementsAre(lib_line("GpioInit2", "drvGPIO.cpp", "Call to Cap_USBHost failed\n"),
                            pwr_line("ConfigureUsbPower", "Failed to read power_poe_class_selection, rc=-1, errno=2\n"),
                            lib_line("GpioInit2", "drvGPIO.cpp", "Call to ConfigureUsbPower failed\n")));
}

TEST_F(PowerTest, EmptyEntriesDoNothing)
{
    // Only the keypad device is laid out, so these two entries must succeed without any power
    // attribute, device-tree node or store entry.
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, GpioInit)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, GpioExit)(), 0);
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_THAT(phone.log(), IsEmpty());
}

}  // namespace
