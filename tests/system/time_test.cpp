// The system clock: set from UTC or local time on the phone's virtual clock,
// saved by the platform's script, and read back as UTC.
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <ctime>
#include <optional>
#include <string>

#include "phone_test.h"
#include "tovan/time_date.h"
#include "tovansim/clock.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr char kSave[] = "/usr/bin/time_update.sh save";
constexpr char kDone[] = "time_SetSystemTimeFromLocalTime: was successfully set";  // a line without prefix
constexpr int64_t kSecond = 1000000000;

std::string line(std::string_view function, std::string_view message)
{
    return lib_line(function, "time_date.cpp", message);
}

tm calendar(int year, int month, int day, int hour, int minute, int second)
{
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Seconds since the epoch of a UTC calendar time, worked out by hand from
// days since 2000-01-01 (946684800), so the expectation needs no timegm.
int64_t seconds_2024(int month_days, int hour, int minute, int second)
{
    // 2024-01-01 is 8766 days after 2000-01-01.
    return 946684800 + (int64_t{8766} + month_days) * 86400 + hour * 3600 + minute * 60 + second;
}

using TimeTest = PhoneTest;

TEST_F(TimeTest, SetsTheClockToTheUtcTimeAndSavesIt)
{
    boot();
    tm t = calendar(2024, 3, 1, 8, 30, 15);  // 31 + 29 days into the leap year
    t.tm_isdst = 1;
    t.tm_gmtoff = 7200;  // ignored: the fields are UTC
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTime)(t), 0);
    EXPECT_EQ(clock_set_ns(), seconds_2024(60, 8, 30, 15) * kSecond);
    EXPECT_THAT(phone.commands(), ElementsAre(kSave));
    EXPECT_THAT(phone.log(), IsEmpty());
}

struct LocalCase {
    int hour, minute;
    int offset;
    int64_t utc;  // seconds
};
void PrintTo(const LocalCase &c, std::ostream *os)
{
    *os << c.hour << ":" << c.minute << " offset " << c.offset;
}

const LocalCase kLocal[] = {
    {12, 0, 120, seconds_2024(181, 10, 0, 0)},   // two hours east of Greenwich
    {12, 0, -300, seconds_2024(181, 17, 0, 0)},  // five hours west
    {12, 0, 0, seconds_2024(181, 12, 0, 0)},
    {12, 0, 330, seconds_2024(181, 6, 30, 0)},
    {1, 0, 180, seconds_2024(180, 22, 0, 0)},     // the day before in UTC
    {23, 0, -120, seconds_2024(182, 1, 0, 0)},    // the day after
    {12, 75, 0, seconds_2024(181, 13, 15, 0)},   // minute 75 normalised
};

class LocalTimeTest : public TimeTest, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(LocalTimeTest, IsTurnedIntoUtcByTheOffset)
{
    boot();
    // 2024-06-30, day 181 of the year counted from 0.
    tm t = calendar(2024, 6, 30, GetParam().hour, GetParam().minute, 0);
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTimeFromLocalTime)(t, GetParam().offset), 0);
    EXPECT_EQ(clock_set_ns(), GetParam().utc * kSecond);
    EXPECT_THAT(phone.raw_log(), ElementsAre(kDone));
    EXPECT_THAT(phone.commands(), ElementsAre(kSave));
}

INSTANTIATE_TEST_SUITE_P(Time, LocalTimeTest, ::testing::ValuesIn(kLocal));

TEST_F(TimeTest, OutOfRangeFieldsAreNormalisedNotRefused)
{
    boot();
    // Month 12 (counted from 0) of 2023 is January 2024; minute 75 is 01:15.
    tm t = calendar(2023, 13, 1, 0, 75, 0);
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTime)(t), 0);
    EXPECT_EQ(clock_set_ns(), seconds_2024(0, 1, 15, 0) * kSecond);
    t = calendar(2024, 1, 0, 24, 0, -1);  // day 0 is the last of the month before
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTime)(t), 0);
    EXPECT_EQ(clock_set_ns(), seconds_2024(0, 0, 0, -1) * kSecond);
}

TEST_F(TimeTest, RefusedSetIsLoggedWithTheSystemsTextAndNothingIsSaved)
{
    boot();
    tm t = calendar(2024, 1, 1, 0, 0, 0);
    phone.fail_call(Call::SetTimeOfDay, EPERM, 1);
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTime)(t), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("time_SetSystemTime",
                                              std::string("time_SetSystemTime:Failed to set time - ") +
                                                  strerror(EPERM) + "\n")));
    phone.clear_log();
    phone.fail_call(Call::SetTimeOfDay, EINVAL, 1);
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTimeFromLocalTime)(t, 60), -1);
    EXPECT_THAT(phone.raw_log(), ElementsAre(::testing::EndsWith(
                                     std::string("time_SetSystemTimeFromLocalTime:Failed to set time ") +
                                     strerror(EINVAL))));
    EXPECT_THAT(phone.log(), ElementsAre(line("time_SetSystemTimeFromLocalTime",
                                              std::string("time_SetSystemTimeFromLocalTime:Failed to set time ") +
                                                  strerror(EINVAL) + "\n")));
    EXPECT_EQ(clock_set_ns(), std::nullopt);
    EXPECT_THAT(phone.commands(), IsEmpty());
}

TEST_F(TimeTest, TimeBeforeTheEpochIsRefusedByTheKernel)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTime)(calendar(1969, 12, 31, 23, 59, 0)), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("time_SetSystemTime",
                                              std::string("time_SetSystemTime:Failed to set time - ") +
                                                  strerror(EINVAL) + "\n")));
    // 00:30 local at one hour east is 23:30 UTC the day before the epoch.
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTimeFromLocalTime)(calendar(1970, 1, 1, 0, 30, 0), 60), -1);
    EXPECT_EQ(clock_set_ns(), std::nullopt);
    EXPECT_THAT(phone.commands(), IsEmpty());
}

TEST_F(TimeTest, FailedSaveIsLoggedAndTheSetStands)
{
    boot();
    tm t = calendar(2024, 1, 1, 12, 0, 0);
    const std::string failed = line("update_saved_time", "'/usr/bin/time_update.sh save' failed with exit status 1\n");
    phone.command_status(kSave, 1);
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTime)(t), 0);
    EXPECT_EQ(clock_set_ns(), seconds_2024(0, 12, 0, 0) * kSecond);
    EXPECT_THAT(phone.log(), ElementsAre(failed));
    phone.clear_log();
    phone.command_status(kSave, 127);
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTimeFromLocalTime)(t, 60), 0);
    EXPECT_THAT(phone.log(), ElementsAre(kDone, line("update_saved_time",
                                                     "'/usr/bin/time_update.sh save' failed with exit status 127\n")));
    phone.clear_log();
    // A save that did not run at all is not reported.
    phone.command_status(kSave, -1);
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTime)(t), 0);
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_THAT(phone.commands(), ElementsAre(kSave, kSave, kSave));
}

TEST_F(TimeTest, ReadsBackTheClockAsUtc)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTimeFromLocalTime)(calendar(2024, 6, 30, 12, 0, 0), 120), 0);
    tm now;
    memset(&now, 0x55, sizeof now);
    EXPECT_EQ(TOVAN_FN(*lib, time_GetSystemTime)(&now), 0);
    EXPECT_EQ(now.tm_year, 124);
    EXPECT_EQ(now.tm_mon, 5);
    EXPECT_EQ(now.tm_mday, 30);
    EXPECT_EQ(now.tm_hour, 10);
    EXPECT_EQ(now.tm_min, 0);
    EXPECT_EQ(now.tm_sec, 0);
    EXPECT_EQ(now.tm_wday, 0);  // a Sunday
    EXPECT_EQ(now.tm_yday, 181);
    EXPECT_EQ(now.tm_isdst, 0);
    EXPECT_EQ(now.tm_gmtoff, 0);
    // The phone's sleeps move the clock on.
    sleep(90);
    EXPECT_EQ(TOVAN_FN(*lib, time_GetSystemTime)(&now), 0);
    EXPECT_EQ(now.tm_hour, 10);
    EXPECT_EQ(now.tm_min, 1);
    EXPECT_EQ(now.tm_sec, 30);
}

// The process's own time zone is not the phone's clock's: under a zone with
// a half-hour offset and summer time, setting and reading are still UTC.
class ElsewhereTimeTest : public TimeTest {
protected:
    void SetUp() override
    {
        TimeTest::SetUp();
        const char *tz = getenv("TZ");
        saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "XST-9:30XDT,M3.2.0,M11.1.0", 1);
        tzset();
    }
    void TearDown() override
    {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        TimeTest::TearDown();
    }
    std::optional<std::string> saved_;
};

TEST_F(ElsewhereTimeTest, SettingAndReadingStayUtc)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTime)(calendar(2024, 3, 1, 8, 30, 15)), 0);
    EXPECT_EQ(clock_set_ns(), seconds_2024(60, 8, 30, 15) * kSecond);
    EXPECT_EQ(TOVAN_FN(*lib, time_SetSystemTimeFromLocalTime)(calendar(2024, 6, 30, 12, 0, 0), 120), 0);
    EXPECT_EQ(clock_set_ns(), seconds_2024(181, 10, 0, 0) * kSecond);
    tm now;
    memset(&now, 0x55, sizeof now);
    EXPECT_EQ(TOVAN_FN(*lib, time_GetSystemTime)(&now), 0);
    EXPECT_EQ(now.tm_mday, 30);
    EXPECT_EQ(now.tm_hour, 10);
    EXPECT_EQ(now.tm_min, 0);
    EXPECT_EQ(now.tm_isdst, 0);
    EXPECT_EQ(now.tm_gmtoff, 0);
}

TEST_F(TimeTest, ReadWithoutAPointerIsRefused)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, time_GetSystemTime)(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("time_GetSystemTime", "out is NULL\n")));
}

}  // namespace
