// The keypad model itself: a queue per open, whole records, real blocking
// and readiness, injected events reaching every reader, the profile line.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "input/keypad_phone.h"

using namespace tovansim;
using namespace keypadtest;
using ::testing::ElementsAre;

namespace {

class KeypadModelTest : public KeypadPhone {
protected:
    int open_keypad(int flags = O_RDWR)
    {
        int fd = ::open(kKeypadDevice, flags | O_CLOEXEC);
        EXPECT_GE(fd, 0) << strerror(errno);
        return fd;
    }
    static bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    }
    static std::string read_all(int fd, size_t count)
    {
        std::string buf(count, '\0');
        ssize_t n = ::read(fd, buf.data(), count);
        return n < 0 ? "errno " + std::to_string(errno) : buf.substr(0, static_cast<size_t>(n));
    }
};

TEST_F(KeypadModelTest, EveryOpenHasAQueueOfItsOwnFromTheMomentItOpens)
{
    int a = open_keypad(O_RDONLY | O_NONBLOCK);
    const input_event first = event(EV_KEY, 30, 1, 5, 6);
    deliver_events(phone, {first});
    int b = open_keypad(O_RDONLY | O_NONBLOCK);
    EXPECT_TRUE(readable(a));
    EXPECT_FALSE(readable(b));
    press_key(phone, 31, 0);
    const std::string pressed = bytes({event(EV_KEY, 31, 0), event(EV_SYN, SYN_REPORT, 0)});
    // As many whole records as fit and are queued.
    EXPECT_EQ(read_all(a, 4 * kRecord), bytes({first}) + pressed);
    EXPECT_EQ(read_all(b, kRecord + 3), pressed.substr(0, kRecord));
    EXPECT_EQ(read_all(b, kRecord), pressed.substr(kRecord));
    EXPECT_EQ(read_all(a, kRecord), "errno " + std::to_string(EAGAIN));
    EXPECT_FALSE(readable(a));
    close(a);
    close(b);
}

TEST_F(KeypadModelTest, AReadSmallerThanARecordOrAPartialWriteIsRefused)
{
    int fd = open_keypad(O_RDWR | O_NONBLOCK);
    press_key(phone, 2, 1);
    EXPECT_EQ(read_all(fd, kRecord - 1), "errno " + std::to_string(EINVAL));
    EXPECT_TRUE(readable(fd));  // nothing was taken
    std::string partial(kRecord - 1, 'x');
    errno = 0;
    EXPECT_EQ(::write(fd, partial.data(), partial.size()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(::write(fd, partial.data(), 0), 0);
    EXPECT_TRUE(injected_events(phone).empty());
    close(fd);
}

TEST_F(KeypadModelTest, AWrittenEventReachesEveryReaderTheWriterIncluded)
{
    int writer = open_keypad(O_RDWR | O_NONBLOCK);
    int reader = open_keypad(O_RDONLY | O_NONBLOCK);
    const std::vector<input_event> events = {event(EV_KEY, 115, 1, 9, 9), event(EV_SYN, SYN_REPORT, 0)};
    ASSERT_EQ(::write(writer, events.data(), 2 * kRecord), static_cast<ssize_t>(2 * kRecord));
    EXPECT_EQ(read_all(reader, 2 * kRecord), bytes(events));
    EXPECT_EQ(read_all(writer, 2 * kRecord), bytes(events));
    EXPECT_EQ(each(injected_events(phone)), each(events));
    clear_injected(phone);
    EXPECT_TRUE(injected_events(phone).empty());
    close(writer);
    close(reader);
    // Closed readers are passed over.
    press_key(phone, 1, 1);
}

class KeypadProfileTest : public PhoneTest {
protected:
    // A manifest of the one line, as a profile's phone.conf.
    std::string manifest(const std::string &line)
    {
        std::string path = phone.root() + "-phone.conf";
        std::ofstream(path) << line << "\n";
        return path;
    }
    void TearDown() override
    {
        std::remove((phone.root() + "-phone.conf").c_str());
        PhoneTest::TearDown();
    }
};

TEST_F(KeypadProfileTest, TheProfileLineLaysOutTheDeviceAndTheDebounceDelay)
{
    phone.load_profile(manifest("keypad /dev/input/event0 45"));
    EXPECT_EQ(phone.contents(kKeypadDebounce), "45\n");
    int fd = ::open(kKeypadDevice, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    press_key(phone, 30, 1);
    EXPECT_EQ(poll(&p, 1, 1000), 1);
    close(fd);
}

TEST_F(KeypadProfileTest, TheDelayIsOptionalAndAMalformedLineIsNamed)
{
    phone.load_profile(manifest("keypad /dev/input/event0"));
    EXPECT_EQ(phone.contents(kKeypadDebounce), "30\n");
    EXPECT_DEATH(phone.load_profile(manifest("keypad /dev/input/event0 fast")), "keypad needs PATH \\[DELAY\\]");
}

// The keys and the autorepeat of the keypad laid out before, by the kernel's
// names; a line that cannot be laid out is named.
TEST_F(KeypadProfileTest, KeyLinesDeclareTheKeypadLaidOutBefore)
{
    const struct {
        const char *lines;
        const char *error;
    } cases[] = {
        {"keys KEY_1", "keys needs a keypad line before it"},
        {"keyrepeat 250 33", "keyrepeat needs a keypad line before it"},
        {"keypad /dev/input/event0\nkeys", "keys needs the kernel's names of keys"},
        {"keypad /dev/input/event0\nkeys KEY_1 KEY_ONE", "keys: KEY_ONE is not a KEY_ or BTN_ name"},
        {"keypad /dev/input/event0\nkeys EV_KEY", "keys: EV_KEY is not a KEY_ or BTN_ name"},
        {"keypad /dev/input/event0\nkeyrepeat 250", "keyrepeat needs DELAY PERIOD in ms"},
        {"keypad /dev/input/event0\nkeyrepeat 250 33 1", "keyrepeat needs DELAY PERIOD in ms"},
    };
    for (const auto &c : cases)
        EXPECT_DEATH(phone.load_profile(manifest(c.lines)), c.error) << c.lines;
}

}  // namespace
