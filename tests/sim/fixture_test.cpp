// The fixture every phone suite derives from: which descriptors its check
// counts as left open by the test, and which belong to the phone or the load.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>

#include "phone_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class FixtureTest : public PhoneTest {
protected:
    FixtureTest()
    {
        phone.file("/sys/z", "1");
        phone.stream("/dev/input/event0");
        phone.dir("/sys/class/leds");
    }
};

// Files, duplicates, streams and directories: each open descriptor is named
// by its phone path until it is closed.
TEST_F(FixtureTest, EveryDescriptorTheTestOpensCountsUntilClosed)
{
    EXPECT_THAT(left_open(), IsEmpty());
    int file = open("/sys/z", O_RDONLY);
    int copy = dup(file);
    int stream = open("/dev/input/event0", O_RDWR);
    DIR *dir = opendir("/sys/class/leds");
    ASSERT_GE(file, 0);
    ASSERT_GE(copy, 0);
    ASSERT_GE(stream, 0);
    ASSERT_NE(dir, nullptr);
    EXPECT_THAT(left_open(), ElementsAre("/dev/input/event0", "/sys/class/leds", "/sys/z", "/sys/z"));
    close(file);
    closedir(dir);
    EXPECT_THAT(left_open(), ElementsAre("/dev/input/event0", "/sys/z"));
    close(copy);
    close(stream);
    EXPECT_THAT(left_open(), IsEmpty());
}

TEST_F(FixtureTest, TearDownNamesWhatIsLeftOpen)
{
    int fd = open("/sys/z", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NONFATAL_FAILURE(PhoneTest::TearDown(), "\"/sys/z\"");
    close(fd);
}

// The load keeps the keypad open for good; a test's own open of it, or one
// made before the boot, is still the test's.
TEST_F(FixtureTest, WhatALoadOpensIsAllowedAndNothingElse)
{
    int before = open("/sys/z", O_RDONLY);
    ASSERT_GE(before, 0);
    boot();
    EXPECT_THAT(phone.open_fds(), ::testing::Contains("/dev/input/event0"));
    EXPECT_THAT(left_open(), ElementsAre("/sys/z"));
    int again = open("/dev/input/event0", O_RDWR);
    ASSERT_GE(again, 0);
    EXPECT_THAT(left_open(), ElementsAre("/dev/input/event0", "/sys/z"));
    close(again);
    close(before);
    EXPECT_THAT(left_open(), IsEmpty());
}

TEST_F(FixtureTest, EachLoadAddsWhatItOpens)
{
    load();
    load();
    EXPECT_THAT(phone.open_fds(), ElementsAre("/dev/input/event0", "/dev/input/event0"));
    EXPECT_THAT(left_open(), IsEmpty());
}

}  // namespace
