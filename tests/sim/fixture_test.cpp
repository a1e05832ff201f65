// The fixture every phone suite derives from: which descriptors its check
// counts as left open by the test, and which belong to the phone or the load.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>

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

// ---- The phone's trace ----

// What the test does after trace_start(), record by record; a filter picks
// records as tovanctl trace --filter does; boot() forgets the load's records
// with the others.
TEST_F(FixtureTest, TheTraceHoldsTheAccessesInOrderFromWhenItStarts)
{
    int fd = open("/sys/z", O_RDONLY);
    close(fd);
    phone.trace_start();
    fd = open("/sys/z", O_RDONLY);
    char byte;
    ASSERT_EQ(read(fd, &byte, 1), 1);
    close(fd);
    EXPECT_EQ(open("/sys/none", O_WRONLY | O_CLOEXEC), -1);
    const char *read_z = R"(read("/sys/z", "1") = 1)";
    const char *open_none = R"(open("/sys/none", O_WRONLY|O_CLOEXEC) = -1 ENOENT)";
    EXPECT_THAT(phone.accesses(),
                ElementsAre(R"(open("/sys/z", O_RDONLY))", read_z, R"(close("/sys/z") = 0)", open_none));
    EXPECT_THAT(phone.accesses({"read", "/sys/none"}), ElementsAre(read_z, open_none));
    boot();
    EXPECT_THAT(phone.accesses(), IsEmpty());
    fd = open("/sys/z", O_WRONLY);
    ASSERT_EQ(write(fd, "2", 1), 1);
    close(fd);
    EXPECT_THAT(phone.accesses({"write"}), ElementsAre(R"(write("/sys/z", "2") = 1)"));
}

// Descriptors of this process on `path`, even one removed since.
int descriptors_on(const std::string &path)
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dirent *entry = dir ? readdir(dir) : nullptr) {
        char target[PATH_MAX];
        ssize_t n = readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).starts_with(path)) ++count;
    }
    if (dir) closedir(dir);
    return count;
}

// A phone that is not asked keeps no trace, also after one that was; the
// trace's file (in memory, under /dev/shm) is let go with its phone.
TEST(PhoneTrace, IsKeptOnlyWhileItsPhoneAsks)
{
    auto touch = [] { close(open("/sys/z", O_RDONLY)); };
    std::string file;
    {
        tovansim::Phone traced;
        traced.file("/sys/z", "1");
        traced.trace_start();
        touch();
        EXPECT_THAT(traced.accesses(), ElementsAre(R"(open("/sys/z", O_RDONLY))", R"(close("/sys/z") = 0)"));
        file = traced.host_path("/.sim/trace");
        EXPECT_EQ(descriptors_on(file), 1);
    }
    EXPECT_EQ(descriptors_on(file), 0);
    tovansim::Phone next;
    next.file("/sys/z", "1");
    touch();
    EXPECT_FALSE(next.exists("/.sim/trace"));
    EXPECT_THAT(next.accesses(), IsEmpty());
}

}  // namespace
