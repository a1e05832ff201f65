// The hiddev model itself: a queue per open, the records an open's flags
// ask for, and input values that another program's model of the same phone
// reads.
#include <fcntl.h>
#include <linux/hiddev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "phone_test.h"
#include "tovansim/hiddev.h"

using namespace tovansim;

namespace {

constexpr uint32_t kMute = 0x000b002f;  // input report 1, field 0, usage 1

template <class T>
std::string bytes(const T &record)
{
    return std::string(reinterpret_cast<const char *>(&record), sizeof record);
}

class HiddevModelTest : public PhoneTest {
protected:
    void SetUp() override { hid.attach(phone); }

    int open_hid()
    {
        int fd = ::open(kHiddevPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0) << strerror(errno);
        return fd;
    }
    static std::string read_all(int fd, size_t count)
    {
        std::string buf(count, '\0');
        ssize_t n = ::read(fd, buf.data(), count);
        return n < 0 ? "errno " + std::to_string(errno) : buf.substr(0, static_cast<size_t>(n));
    }
    static int input_value(int fd, uint32_t code)
    {
        hiddev_usage_ref ref{HID_REPORT_TYPE_INPUT, HID_REPORT_ID_UNKNOWN, 0, 0, code, -1};
        EXPECT_EQ(ioctl(fd, HIDIOCGUSAGE, &ref), 0) << strerror(errno);
        return ref.value;
    }

    Hiddev hid;
    const std::string again = "errno " + std::to_string(EAGAIN);
};

TEST_F(HiddevModelTest, EveryOpenGetsEachReportAndAnotherProgramsModelReadsItsValue)
{
    int a = open_hid(), b = open_hid();
    hid.send(kMute, 1);
    const std::string event = bytes(hiddev_event{kMute, 1});
    EXPECT_EQ(read_all(a, 64), event);
    EXPECT_EQ(read_all(b, 64), event);
    EXPECT_EQ(read_all(a, 64), again);
    // Another program of the phone attaches its own model of the device:
    // it reads the value from the phone, not from its own reports.
    Hiddev other;
    phone.node(kHiddevPath, other.node());
    int c = open_hid();
    EXPECT_EQ(input_value(c, kMute), 1);
    EXPECT_EQ(other.reports()[0].fields[0].usages[1].value, 1);
    // Its opens get the first model's reports too.
    hid.send(kMute, 0);
    EXPECT_EQ(read_all(c, 64), bytes(hiddev_event{kMute, 0}));
    EXPECT_EQ(input_value(c, kMute), 0);
    for (int fd : {a, b, c}) close(fd);
}

struct FlagCase {
    const char *name;
    int flags;
    std::string records;  // what one report of kMute=1 reads as
};

const hiddev_usage_ref kUsageRef{HID_REPORT_TYPE_INPUT, 1, 0, 1, kMute, 1};
const hiddev_usage_ref kReportRef{HID_REPORT_TYPE_INPUT, 1, HID_FIELD_INDEX_NONE, 0, 0, 0};

class HiddevFlagTest : public HiddevModelTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(HiddevFlagTest, AReportReadsAsTheOpensFlagsAsk)
{
    int fd = open_hid(), plain = open_hid();
    int flags = GetParam().flags;
    ASSERT_EQ(ioctl(fd, HIDIOCSFLAG, &flags), 0);
    int got = -1;
    ASSERT_EQ(ioctl(fd, HIDIOCGFLAG, &got), 0);
    EXPECT_EQ(got, flags);
    hid.send(kMute, 1);
    EXPECT_EQ(read_all(fd, 4096), GetParam().records);
    EXPECT_EQ(read_all(fd, 4096), again);
    // The flags are the open's: another reads events.
    EXPECT_EQ(read_all(plain, 4096), bytes(hiddev_event{kMute, 1}));
    close(fd);
    close(plain);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, HiddevFlagTest,
    ::testing::Values(FlagCase{"Events", 0, bytes(hiddev_event{kMute, 1})},
                      FlagCase{"UsageRecords", HIDDEV_FLAG_UREF, bytes(kUsageRef)},
                      FlagCase{"UsageAndReportRecords", HIDDEV_FLAG_UREF | HIDDEV_FLAG_REPORT,
                               bytes(kUsageRef) + bytes(kReportRef)}),
    [](const auto &c) { return std::string(c.param.name); });

TEST_F(HiddevModelTest, AReadShorterThanARecordReadsNothingAndTakesNothing)
{
    int fd = open_hid();
    hid.send(kMute, 1);
    EXPECT_EQ(read_all(fd, sizeof(hiddev_event) - 1), "");
    int uref = HIDDEV_FLAG_UREF;
    ASSERT_EQ(ioctl(fd, HIDIOCSFLAG, &uref), 0);
    EXPECT_EQ(read_all(fd, sizeof(hiddev_usage_ref) - 1), "");
    EXPECT_EQ(read_all(fd, sizeof(hiddev_usage_ref)), bytes(kUsageRef));
    close(fd);
}

}  // namespace
