// The virtual phone's LED panel: what the library's LED tests rely on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "phone_test.h"
#include "tovansim/leds.h"
#include "tovansim/phone.h"
#include "tovansim/profile.h"
#include "tovan_led_uapi.h"

using namespace tovansim;
using ::testing::ElementsAre;

namespace {

class LedSimTest : public PhoneTest {};

TEST_F(LedSimTest, NamesAndNumbersOfThePanel)
{
    EXPECT_EQ(kLedNames[0], "LED_LA_1");
    EXPECT_EQ(kLedNames[23], "LED_PARTNER_SHIFT");
    EXPECT_EQ(led_number("LED_LA_9"), 34u);
    EXPECT_EQ(led_number("LED_LA_9G"), 50u);
    EXPECT_EQ(led_number("LED_RC90_REDBLUE_1"), 69u);
    EXPECT_EQ(led_number("LED_LA_25"), std::nullopt);
    EXPECT_EQ(led_path(18), "/sys/class/leds/LED_SPEAKER/brightness");
    for (unsigned led = 0; led < kLedCount; ++led) EXPECT_EQ(led_number(kLedNames[led]), led);
}

// The panel lays out exactly the devices the library opens (the names
// themselves are checked in tests/abi/uapi_test.cpp).
TEST_F(LedSimTest, ThePanelNamesEachLedAsTheLibraryDoes)
{
    ASSERT_EQ(std::size(tovan::kLedNames), kLedCount);
    for (unsigned led = 0; led < kLedCount; ++led)
        EXPECT_EQ(kLedNames[led], tovan::kLedNames[led]) << "LED " << led;
}

TEST_F(LedSimTest, AGivenLedKeepsWhatIsWrittenAndItsModeDecidesTheOpens)
{
    give_led(phone, 0, LedAccess::ReadWrite, 2);
    give_led(phone, 1, LedAccess::ReadOnly, 3);
    give_led(phone, 2, LedAccess::WriteOnly, 4);
    EXPECT_EQ(phone.contents(led_path(0)), "2\n");
    EXPECT_EQ(led_pattern(phone, 1), 3u);
    EXPECT_EQ(led_pattern(phone, 2), 4u);  // the sim reads what sysfs would refuse

    int fd = open(led_path(0).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "6", 1), 1);
    EXPECT_EQ(led_pattern(phone, 0), 6u);
    EXPECT_EQ(write(fd, "x", 1), 1);
    EXPECT_EQ(led_pattern(phone, 0), std::nullopt);
    EXPECT_THAT(led_writes(phone, 0), ElementsAre("6", "x"));
    close(fd);

    errno = 0;
    EXPECT_EQ(open(led_path(1).c_str(), O_WRONLY), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(open(led_path(2).c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    LedState ro = led_state(phone, 1), wo = led_state(phone, 2);
    EXPECT_TRUE(ro.present && ro.readable && !ro.writable);
    EXPECT_TRUE(wo.present && !wo.readable && wo.writable);
    EXPECT_EQ(wo.text, "4\n");
    // The sim's own look left the mode as it was.
    EXPECT_EQ(open(led_path(2).c_str(), O_RDONLY), -1);
}

TEST_F(LedSimTest, GivingALedAgainRewritesItWhereOpenHandlesSeeIt)
{
    give_led(phone, 5, LedAccess::ReadWrite, 1);
    int fd = open(led_path(5).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    give_led(phone, 5, LedAccess::ReadOnly, 7);
    char buf[8] = {};
    EXPECT_EQ(pread(fd, buf, sizeof buf - 1, 0), 2);
    EXPECT_STREQ(buf, "7\n");
    close(fd);
    EXPECT_FALSE(led_state(phone, 5).writable);
}

TEST_F(LedSimTest, AWithheldLedIsNotThere)
{
    give_all_leds(phone);
    withhold_led(phone, 23);
    errno = 0;
    EXPECT_EQ(open(led_path(23).c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(phone.exists("/sys/class/leds/LED_PARTNER_SHIFT"));
    EXPECT_EQ(led_pattern(phone, 23), std::nullopt);
    auto patterns = led_patterns(phone);
    EXPECT_EQ(patterns[22], 0u);
    EXPECT_EQ(patterns[23], std::nullopt);
}

TEST_F(LedSimTest, ThePanelShowsEveryLedThePhoneHas)
{
    give_led(phone, 0, LedAccess::ReadWrite, 3);
    give_led(phone, 8, LedAccess::ReadOnly);
    give_led(phone, 19, LedAccess::WriteOnly, 7);
    give_led(phone, 18);
    phone.file(led_path(18), "12\n");
    EXPECT_EQ(led_panel(phone),
              "LEDs: 4 of 70 present\n"
              "   0 LED_LA_1            pattern 3\n"
              "   8 LED_MSG_A           off          read-only\n"
              "  18 LED_SPEAKER         \"12\\n\"\n"
              "  19 LED_HEADSET         pattern 7    write-only\n");
    std::string full = led_panel(phone.root(), true);
    EXPECT_THAT(full, ::testing::HasSubstr("   1 LED_LA_2            absent\n"));
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 71);
}

TEST_F(LedSimTest, ProfileLinesLayOutThePanel)
{
    const std::string &root = phone.root();
    EXPECT_EQ(lay_out_led_line("leds all", root), "");
    EXPECT_EQ(lay_out_led_line("led LED_SPEAKER 5", root), "");
    EXPECT_EQ(lay_out_led_line("led LED_SPEAKER readonly", root), "");  // keeps its pattern
    EXPECT_EQ(lay_out_led_line("led LED_HEADSET writeonly", root), "");
    EXPECT_EQ(lay_out_led_line("led LED_PAGE_LEFT absent", root), "");
    auto states = led_states(root);
    EXPECT_EQ(states[18].pattern, 5u);
    EXPECT_TRUE(states[18].readable && !states[18].writable);
    EXPECT_TRUE(!states[19].readable && states[19].writable);
    EXPECT_FALSE(states[66].present);
    EXPECT_TRUE(states[67].present && states[67].readable && states[67].writable);
    EXPECT_EQ(states[67].text, "0\n");

    for (const char *bad : {"leds some", "leds all now", "led LED_NOPE 1", "led LED_LA_1 8",
                            "led LED_LA_1", "led LED_LA_1 1 2", "lamp LED_LA_1 1"})
        EXPECT_NE(lay_out_led_line(bad, root), "") << bad;
    EXPECT_EQ(lay_out_led_line("leds none", root), "");
    for (const LedState &s : led_states(root)) EXPECT_FALSE(s.present) << s.name;
}

// What a pattern looks like is the virtual phone's table, which a profile may change.
TEST_F(LedSimTest, AProfileRestylesThePatternTable)
{
    struct Case {
        std::string lines;
        std::string error;  // "" for a phone laid out
    } cases[] = {
        {"led-look 2 300 100 quick blink\nled-colour LED_SPEAKER #00ffff\n", ""},
        {"led-look 0 300 100 dark\n", "led-look needs PATTERN (1-7) ON_MS OFF_MS NAME"},
        {"led-look 8 300 100 x\n", "led-look needs PATTERN (1-7) ON_MS OFF_MS NAME"},
        {"led-look 2 300 100\n", "led-look needs PATTERN (1-7) ON_MS OFF_MS NAME"},
        {"led-look 2 -3 100 x\n", "led-look needs PATTERN (1-7) ON_MS OFF_MS NAME"},
        {"led-colour LED_NOPE #00ffff\n", "led-colour needs LED #rrggbb"},
        {"led-colour LED_SPEAKER 00ffff\n", "led-colour needs LED #rrggbb"},
        {"led-colour LED_SPEAKER #00ffgg\n", "led-colour needs LED #rrggbb"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string dir = phone.root() + "/look" + std::to_string(n++);
        mkdir(dir.c_str(), 0755);
        std::string manifest = phone.root() + "/look.conf";
        FILE *f = fopen(manifest.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(("model look\nleds all\n" + c.lines).c_str(), f);
        fclose(f);
        PhoneLayout laid = lay_out_phone("look", manifest, dir);
        if (!c.error.empty()) {
            EXPECT_EQ(laid.outcome, PhoneLayout::Refused) << c.lines;
            EXPECT_THAT(laid.error, ::testing::HasSubstr(manifest + ":3: " + c.error)) << c.lines;
            continue;
        }
        ASSERT_EQ(laid.outcome, PhoneLayout::LaidOut) << laid.error;
        LedLooks looks = led_looks(dir);
        EXPECT_EQ(looks[2].name, "quick blink");
        EXPECT_EQ(looks[2].on_ms, 300u);
        EXPECT_EQ(looks[2].off_ms, 100u);
        EXPECT_EQ(looks[3].name, kLedLooks[3].name);  // the others as the table has them
        EXPECT_EQ(led_colour(dir, "LED_SPEAKER"), "#00ffff");
        EXPECT_EQ(led_colour(dir, "LED_LA_1G"), led_colour("LED_LA_1G"));
    }
}

}  // namespace
