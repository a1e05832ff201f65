// The LED table, its opening at load and the direct LED operations, on models
// that have, lack, or only half allow each LED.
#include <fcntl.h>

#include <cerrno>
#include <climits>

#include "led_phone.h"

using namespace tovansim;
using namespace ledtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs the library's LED calls against a simulated phone and checks results, log lines and the
// writes that reach each LED. A test first gives the phone its LEDs, then loads the library, which
// opens them and settles there which can be read and which written; later calls go by that. Tests
// with load() judge the load itself, those with boot() what came after, since boot() leaves the
// records empty. Out values start at 77, which no expected reading equals, so an unwritten one
// shows.
constexpr uint32_t kUntouched = 77;

// Opens of devices and LEDs, without the device-tree probes.
std::vector<OpenRecord> device_opens(const Phone &phone)
{
    std::vector<OpenRecord> out;
    // Keeps the order of the record, because the load test compares the whole sequence. The
    // keypad's /dev/input/event0 passes the filter too.
    for (auto &o : phone.opens())
        if (o.path.starts_with("/dev/") || o.path.starts_with("/sys/class/leds/")) out.push_back(o);
    return out;
}

class LedTest : public LedPhone {};

// The devices of two neighbouring modules are present so that their opens frame the LED block in
// the record. With 70 LEDs the expected list has 1 + 140 + 2 = 143 entries, and comparing whole
// vectors fails on a missing, extra or misplaced one.
TEST_F(LedTest, LoadOpensEveryLedForReadingAndWritingBetweenTheButtonModuleAndTheNetwork)
{
    phone.dt_node("button");
    phone.stream("/dev/bmreq");
    phone.dt_node("ethernet");
    phone.device("/dev/tovan-net");
    give_all_leds(phone, LedAccess::ReadWrite, 5);
    load();

    std::vector<OpenRecord> expected = {{"/dev/bmreq", O_RDONLY | O_CLOEXEC}};
    for (unsigned led = 0; led < kLedCount; ++led) {
        // Two descriptors per LED, read before write, instead of one O_RDWR open: an attribute
        // that refuses one direction can then still serve the other.
        expected.push_back({led_path(led), O_RDONLY | O_CLOEXEC});
        expected.push_back({led_path(led), O_WRONLY | O_CLOEXEC});
    }
    expected.push_back({"/dev/tovan-net", O_RDONLY | O_CLOEXEC});
    expected.push_back({"/dev/input/event0", O_RDWR | O_APPEND | O_CLOEXEC});
    EXPECT_EQ(device_opens(phone), expected);
    EXPECT_THAT(phone.log(), IsEmpty());
    // The LEDs keep what the kernel gave them until the first set.
    EXPECT_TRUE(nothing_written());
    for (unsigned led = 0; led < kLedCount; ++led) EXPECT_EQ(led_pattern(phone, led), 5u);
}

// LEDs 3, 36 and 69 have no attribute. Absence is a normal model difference and leaves the log
// empty, whereas a present attribute that refuses an open is logged, as the next test shows.
TEST_F(LedTest, ALedTheModelLacksIsSilentAtLoadAndUnsupportedAfterwards)
{
    const LedSet missing = {3, 36, 69};
    for (unsigned led : all_leds_but(missing)) give_led(phone, led);
    load();
    EXPECT_THAT(phone.log(), IsEmpty());
    // 70 LEDs with two opens each make 140, and the keypad makes 141. A failed read open therefore
    // does not spare the write open.
    EXPECT_THAT(device_opens(phone), ::testing::SizeIs(141));  // the missing ones are tried too, and the keypad
    phone.clear_records();

    auto is_supported = TOVAN_FN(*lib, Led_IsSupported);
    for (unsigned led = 0; led < kLedCount; ++led) {
        uint32_t supported = kUntouched;
        EXPECT_EQ(is_supported(led, &supported), 0);
        EXPECT_EQ(supported, missing.count(led) ? 0u : 1u) << led;
    }
    uint32_t pattern = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, SetLedPattern)(69, 1), -1);
    EXPECT_EQ(TOVAN_FN(*lib, GetLedPattern)(69, &pattern), -1);
    EXPECT_EQ(pattern, kUntouched);
    EXPECT_THAT(phone.log(),
                ElementsAre(led_line("SetLedPattern", "LED 69 is not supported on this model\n"),
                            led_line("GetLedPattern", "LED 69 is not supported on this model\n")));
    EXPECT_TRUE(nothing_written());

    // A LED that appears after the load stays unsupported.
    give_led(phone, 3);
    // Support was settled by the opens at load and is not probed again, so a new attribute changes
    // nothing for this instance.
    uint32_t supported = kUntouched;
    EXPECT_EQ(is_supported(3, &supported), 0);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(TOVAN_FN(*lib, SetLedPattern)(3, 1), -1);
}

TEST_F(LedTest, AttributesThatRefuseOneDirectionAreSupportedForTheOtherOnly)
{
    give_all_leds(phone);
    give_led(phone, 18, LedAccess::ReadOnly, 3);   // LED_SPEAKER
    give_led(phone, 19, LedAccess::WriteOnly, 3);  // LED_HEADSET
    // The fault lasts for one open. The read open comes first and uses it up, so the write open of
    // LED 20 succeeds.
    phone.fail(led_path(20), Op::Open, EIO, 1);      // LED_SEND_TO: its read open only
    load();
    EXPECT_THAT(phone.log(),
                ElementsAre(led_line("drvLED_init", "Call to open(\"/sys/class/leds/LED_SPEAKER/"
                                                    "brightness\") failed, errno=13\n"),
                            led_line("drvLED_init", "Call to open(\"/sys/class/leds/LED_HEADSET/"
                                                    "brightness\") failed, errno=13\n"),
                            led_line("drvLED_init", "Call to open(\"/sys/class/leds/LED_SEND_TO/"
                                                    "brightness\") failed, errno=5\n")));
    phone.clear_log();

    auto set = TOVAN_FN(*lib, SetLedPattern);
    auto get = TOVAN_FN(*lib, GetLedPattern);
    auto is_supported = TOVAN_FN(*lib, Led_IsSupported);
    uint32_t flag[3], pattern = kUntouched;
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(is_supported(18 + i, &flag[i]), 0);
    // Led_IsSupported follows the read side alone: LEDs 19 and 20 answer 0 although SetLedPattern
    // works on them below.
    EXPECT_THAT(flag, ElementsAre(1u, 0u, 0u));

    EXPECT_EQ(get(18, &pattern), 0);
    EXPECT_EQ(pattern, 3u);
    EXPECT_EQ(set(18, 1), -1);
    EXPECT_EQ(set(19, 6), 0);
    EXPECT_EQ(set(20, 2), 0);
    EXPECT_EQ(get(19, &pattern), -1);
    EXPECT_EQ(get(20, &pattern), -1);
    // Still the 3 read from LED 18, as the two failed gets store nothing.
    EXPECT_EQ(pattern, 3u);
    EXPECT_THAT(phone.log(),
                ElementsAre(led_line("SetLedPattern", "LED 18 is not supported on this model\n"),
                            led_line("GetLedPattern", "LED 19 is not supported on this model\n"),
                            led_line("GetLedPattern", "LED 20 is not supported on this model\n")));
    EXPECT_EQ(led_pattern(phone, 18), 3u);
    EXPECT_EQ(led_pattern(phone, 19), 6u);
    EXPECT_EQ(led_pattern(phone, 20), 2u);
}

// The attribute gets one character with no newline or padding. LED 69 covers the top of the number
// range.
TEST_F(LedTest, SetLedPatternWritesTheSingleDigitOfThePattern)
{
    give_all_leds(phone);
    boot();
    auto set = TOVAN_FN(*lib, SetLedPattern);
    for (uint32_t pattern = 0; pattern < 8; ++pattern) EXPECT_EQ(set(0, pattern), 0);
    EXPECT_EQ(set(69, 7), 0);
    EXPECT_THAT(phone.writes("/sys/class/leds/LED_LA_1/brightness"),
                ElementsAre("0", "1", "2", "3", "4", "5", "6", "7"));
    EXPECT_EQ(phone.contents("/sys/class/leds/LED_LA_1/brightness"), "7");
    EXPECT_THAT(phone.writes("/sys/class/leds/LED_RC90_REDBLUE_1/brightness"), ElementsAre("7"));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Every LED number reaches the device of its own name, as the phone's
// kernel names it.
TEST_F(LedTest, EachNumberDrivesTheLedOfItsName)
{
    give_all_leds(phone);
    boot();
    auto set = TOVAN_FN(*lib, SetLedPattern);
    // Values run from 1 to 7 and differ between neighbours: LED 6 gets 7, LED 7 gets 1, LED 8 gets
    // 2. Two adjacent LEDs swapped in the table would therefore show.
    for (unsigned led = 0; led < kLedCount; ++led) EXPECT_EQ(set(led, 1 + led % 7), 0);
    for (unsigned led = 0; led < kLedCount; ++led)
        EXPECT_THAT(phone.writes(led_path(led)), ElementsAre(std::to_string(1 + led % 7))) << led;
}

// A call that must return -1, with the text it logs. Rows wrong in two ways tell the order of the
// checks: {70, 8} names the LED number, {23, 8} the missing support, and neither names the
// pattern.
struct Rejected {
    uint32_t led;
    uint32_t pattern;
    const char *message;
};

// The LED number first, then its support, then the pattern.
const Rejected kSetRejections[] = {
    {70, 0, "Value of eLED (70) is invalid\n"},
    {70, 8, "Value of eLED (70) is invalid\n"},
    {UINT32_MAX, 9, "Value of eLED (4294967295) is invalid\n"},
    {23, 8, "LED 23 is not supported on this model\n"},
    {23, 0, "LED 23 is not supported on this model\n"},
    {5, 8, "Value of ePattern (8) is invalid\n"},
    {69, UINT32_MAX, "Value of ePattern (4294967295) is invalid\n"},
};

TEST_F(LedTest, SetLedPatternChecksNumberSupportAndPatternInThatOrder)
{
    for (unsigned led : all_leds_but({23})) give_led(phone, led);
    boot();
    for (const Rejected &r : kSetRejections) {
        EXPECT_EQ(TOVAN_FN(*lib, SetLedPattern)(r.led, r.pattern), -1) << r.message;
        EXPECT_THAT(phone.log(), ElementsAre(led_line("SetLedPattern", r.message)));
        phone.clear_log();
    }
    EXPECT_TRUE(nothing_written());
}

// A write that fails and one that returns 0 both give -1 but log differently: errno for the first,
// rc for the second, where no error was raised. Either fault lasts for one write, so the third set
// goes through.
TEST_F(LedTest, SetLedPatternReportsFailedAndShortWrites)
{
    give_all_leds(phone, LedAccess::ReadWrite, 2);
    boot();
    auto set = TOVAN_FN(*lib, SetLedPattern);
    phone.fail(led_path(33), Op::Write, ENODEV, 1);
    EXPECT_EQ(set(33, 4), -1);
    EXPECT_EQ(led_pattern(phone, 33), 2u);
    phone.short_write(led_path(33), 0);
    EXPECT_EQ(set(33, 4), -1);
    EXPECT_EQ(set(33, 4), 0);
    EXPECT_THAT(phone.log(),
                ElementsAre(led_line("SetLedPattern", "Call to write for LED 33 failed, errno=19\n"),
                            led_line("SetLedPattern", "Short write for LED 33, rc=0\n")));
    EXPECT_EQ(led_pattern(phone, 33), 4u);
}

// Attribute text and the number it must give. In the row with 42, leading blanks are skipped and
// the trailing word ignored; 12345678901234 is cut to its first ten characters, 1234567890, which
// still fits an int.
struct Reading {
    const char *text;
    // As the caller's unsigned variable sees it: -1 arrives as 4294967295, and text without a
    // number as 0, with success.
    uint32_t value;
};

// What the attribute reports is taken as atoi would, from its first 10 bytes.
const Reading kReadings[] = {
    {"3\n", 3},
    {"255\n", 255},
    {"  42 lumens", 42},
    {"\t+7", 7},
    {"-1\n", 0xFFFFFFFFu},
    {"", 0},
    {"on\n", 0},
    {"12345678901234", 1234567890},
    {"9999999999", INT_MAX},  // beyond int: saturated, never undefined
};

TEST_F(LedTest, GetLedPatternReadsTheAttributeFromItsStartEveryTime)
{
    give_all_leds(phone);
    boot();
    auto get = TOVAN_FN(*lib, GetLedPattern);
    for (const Reading &r : kReadings) {
        phone.file(led_path(48), r.text);
        // The read descriptor stays open from the load on, so its offset moves with each read. The
        // library seeks back to the start first; without that the second round would begin where
        // the first stopped, and 42 would turn into 0.
        for (int again = 0; again < 2; ++again) {
            uint32_t value = kUntouched;
            EXPECT_EQ(get(48, &value), 0) << r.text;
            EXPECT_EQ(value, r.value) << '"' << r.text << '"';
        }
    }
    // What the library itself wrote reads back.
    EXPECT_EQ(TOVAN_FN(*lib, SetLedPattern)(48, 6), 0);
    uint32_t value = kUntouched;
    EXPECT_EQ(get(48, &value), 0);
    EXPECT_EQ(value, 6u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Each NULL call fails at the earliest check that applies: the number for LED 70, support for LED
// 23, and the pointer for LED 22, which exists.
TEST_F(LedTest, GetLedPatternChecksNumberSupportAndPointerInThatOrder)
{
    for (unsigned led : all_leds_but({23})) give_led(phone, led);
    boot();
    auto get = TOVAN_FN(*lib, GetLedPattern);
    uint32_t value = kUntouched;
    EXPECT_EQ(get(70, nullptr), -1);
    EXPECT_EQ(get(70, &value), -1);
    EXPECT_EQ(get(23, nullptr), -1);
    EXPECT_EQ(get(22, nullptr), -1);
    EXPECT_EQ(value, kUntouched);
    EXPECT_THAT(phone.log(), ElementsAre(led_line("GetLedPattern", "Value of eLED (70) is invalid\n"),
                                         led_line("GetLedPattern", "Value of eLED (70) is invalid\n"),
                                         led_line("GetLedPattern", "LED 23 is not supported on this model\n"),
                                         led_line("GetLedPattern", "pePattern is NULL\n")));
}

// The two faults hit separate steps, the seek and then the read, for one call each. Afterwards the
// same descriptor works again, so a failed get does not make an LED unsupported.
TEST_F(LedTest, GetLedPatternReportsFailedSeeksAndReads)
{
    give_all_leds(phone, LedAccess::ReadWrite, 4);
    boot();
    auto get = TOVAN_FN(*lib, GetLedPattern);
    uint32_t value = kUntouched;
    phone.fail(led_path(22), Op::Lseek, ESPIPE, 1);
    EXPECT_EQ(get(22, &value), -1);
    phone.fail(led_path(22), Op::Read, EIO, 1);
    EXPECT_EQ(get(22, &value), -1);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(get(22, &value), 0);
    EXPECT_EQ(value, 4u);
    EXPECT_THAT(phone.log(),
                ElementsAre(led_line("GetLedPattern", "Call to lseek for LED 22 failed, errno=29\n"),
                            led_line("GetLedPattern", "Call to read for LED 22 failed, errno=5\n")));
}

// LED 23 is absent, yet with a NULL pointer the pointer is what gets logged: support is the answer
// here and no precondition, unlike in GetLedPattern.
TEST_F(LedTest, LedIsSupportedChecksTheNumberThenThePointer)
{
    for (unsigned led : all_leds_but({23})) give_led(phone, led);
    boot();
    auto is_supported = TOVAN_FN(*lib, Led_IsSupported);
    uint32_t flag = kUntouched;
    EXPECT_EQ(is_supported(70, &flag), -1);
    EXPECT_EQ(is_supported(70, nullptr), -1);
    EXPECT_EQ(is_supported(23, nullptr), -1);
    EXPECT_EQ(flag, kUntouched);
    EXPECT_EQ(is_supported(69, &flag), 0);
    EXPECT_EQ(flag, 1u);
    EXPECT_THAT(phone.log(), ElementsAre(led_line("Led_IsSupported", "Value of eLED (70) is invalid\n"),
                                         led_line("Led_IsSupported", "Value of eLED (70) is invalid\n"),
                                         led_line("Led_IsSupported", "supported is NULL\n")));
    // Calling LedInit after the load succeeds and opens nothing. The record also shows that the
    // questions above were answered without opening a device.
    EXPECT_EQ(TOVAN_FN(*lib, LedInit)(), 0);
    EXPECT_TRUE(phone.opens().empty());
}

TEST_F(LedTest, SetLedAllSetsEveryWritableLedAndSkipsTheOthersSilently)
{
    const LedSet missing = {0, 23, 66};
    for (unsigned led : all_leds_but(missing)) give_led(phone, led);
    give_led(phone, 9, LedAccess::ReadOnly);
    give_led(phone, 19, LedAccess::WriteOnly);
    boot();
    // Skipped LEDs do not count as failures: three are absent and one is read-only, 66 of 70 are
    // written, and the result is still 0.
    EXPECT_EQ(TOVAN_FN(*lib, SetLedAll)(4), 0);
    LedSet writable = all_leds_but({0, 9, 23, 66});
    expect_one_write_each(writable);
    for (unsigned led : writable) EXPECT_EQ(led_pattern(phone, led), 4u) << led;
    EXPECT_THAT(phone.log(), IsEmpty());

    // The pattern is checked up front and logged under SetLedAll's own name, before an LED is
    // touched.
    EXPECT_EQ(TOVAN_FN(*lib, SetLedAll)(8), -1);
    EXPECT_THAT(phone.log(), ElementsAre(led_line("SetLedAll", "Value of ePattern (8) is invalid\n")));
    expect_one_write_each(writable);  // nothing more
}

TEST_F(LedTest, SetLedAllTellsSomeFailedFromNoneSet)
{
    give_all_leds(phone);
    boot();
    phone.fail(led_path(5), Op::Write, EIO);
    phone.short_write(led_path(6), 0);
    // 1 means that some LEDs were set and some failed. The loop goes on after a failure, so LED 7
    // still gets its 2.
    EXPECT_EQ(TOVAN_FN(*lib, SetLedAll)(2), 1);
    EXPECT_THAT(phone.log(), ElementsAre(led_line("SetLedPattern", "Call to write for LED 5 failed, errno=5\n"),
                                         led_line("SetLedPattern", "Short write for LED 6, rc=0\n")));
    EXPECT_EQ(led_pattern(phone, 4), 2u);
    EXPECT_EQ(led_pattern(phone, 7), 2u);
}

// Exactly one LED failing among successes: the first, one between, the last.
class SetLedAllOneFailing : public LedTest, public ::testing::WithParamInterface<unsigned> {};

// Position matters: a result taken from the first write or the last one alone would be wrong for
// some of these LEDs.
TEST_P(SetLedAllOneFailing, IsAPartialFailure)
{
    const unsigned failing = GetParam();
    give_all_leds(phone);
    boot();
    phone.fail(led_path(failing), Op::Write, EIO);
    EXPECT_EQ(TOVAN_FN(*lib, SetLedAll)(3), 1);
    EXPECT_THAT(phone.log(), ElementsAre(led_line("SetLedPattern", "Call to write for LED " + std::to_string(failing) +
                                                                       " failed, errno=5\n")));
    for (unsigned led : all_leds_but({failing})) EXPECT_EQ(led_pattern(phone, led), 3u) << led;
}

INSTANTIATE_TEST_SUITE_P(Leds, SetLedAllOneFailing, ::testing::Values(0u, 37u, 69u));

TEST_F(LedTest, SetLedAllWithNothingSetFailsWithoutAMessageOfItsOwn)
{
    // A model with one writable LED, whose write fails.
    give_led(phone, 12);
    give_led(phone, 13, LedAccess::ReadOnly);
    boot();
    phone.fail(led_path(12), Op::Write, EIO);
    // LED 13 is skipped for want of write access, which is no success. One failure and no success
    // gives -1; the result 1 needs at least one LED set.
    EXPECT_EQ(TOVAN_FN(*lib, SetLedAll)(1), -1);
    EXPECT_THAT(phone.log(), ElementsAre(led_line("SetLedPattern", "Call to write for LED 12 failed, errno=5\n")));
}

// With no writable LED the count of successes is 0 and the result is -1, though no write failed
// either. The empty list of opens shows that the call does not look for LEDs again.
TEST_F(LedTest, SetLedAllOnAModelWithoutLedsFailsSilently)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, SetLedAll)(1), -1);
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_TRUE(phone.opens().empty());
}

}  // namespace
