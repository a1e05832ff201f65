// The USB HID device on the virtual phone's hiddev model: opening (first,
// again, lazily, racing), argument checks, the usage requests as the device
// receives them, the range refusal, and event records.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include "phone_test.h"
#include "tovan/usbhid.h"
#include "tovansim/hiddev.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// The kernel's hiddev requests, as the phone's kernel numbers them.
constexpr unsigned long kInitReport = 0x4805;
// Bits 16 to 29 of such a Linux request number hold the byte size of its record. Here 0x0C is 12
// bytes, the three words {2, 2, 0} that the write test expects; 0x38 below is 56 bytes or 14
// words, and 0x18 is 24 bytes or 6 words. A helper that builds a record must match that size.
constexpr unsigned long kSetReport = 0x400C4808;
constexpr unsigned long kFieldInfo = 0xC038480A;
constexpr unsigned long kGetUsage = 0xC018480B;
constexpr unsigned long kSetUsage = 0x4018480C;
// Sent in place of a report ID when the caller knows just the usage; the answer supplies the real
// ID, which the requests after it then carry.
constexpr uint32_t kUnknownId = 0xFFFFFFFF;
constexpr int kOpenFlags = O_RDWR | O_APPEND | O_CLOEXEC;

// The records as 32-bit native words, the way the device sees them.
using Words = std::vector<uint32_t>;
// The defaulted comparison covers the code and the whole record, so a matcher on requests() also
// fails on a stray word in a field the library should have left zero.
struct Request {
    unsigned long code;
    Words words;  // empty: no record
    bool operator==(const Request &) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Request; without it a failed match would show raw bytes.
void PrintTo(const Request &r, std::ostream *os)
{
    *os << std::hex << "0x" << r.code << " {";
    for (uint32_t w : r.words) *os << " 0x" << w;
    *os << " }";
}

// The record is held as unsigned words, so a negative value appears in two's complement: -1
// becomes 0xFFFFFFFF. The cast is required, as braces refuse a narrowing conversion from int32_t.
Request usage_ref(unsigned long code, uint32_t type, uint32_t id, uint32_t field, uint32_t index, uint32_t usage,
                  int32_t value)
{
    return {code, {type, id, field, index, usage, static_cast<uint32_t>(value)}};
}
// HIDIOCGUSAGE looking the usage up.
Request lookup(uint32_t type, uint32_t usage) { return usage_ref(kGetUsage, type, kUnknownId, 0, 0, usage, 0); }
// HIDIOCGFIELDINFO as sent: type, ID and field index, then zeros.
Request field_info(uint32_t type, uint32_t id, uint32_t field)
{
    // The record is 56 bytes, so 14 words. Comparing the zeros too shows that the library clears
    // the part the kernel fills in, and sends no leftovers from its stack.
    Words w(14, 0);
    w[0] = type, w[1] = id, w[2] = field;
    return {kFieldInfo, w};
}

std::string hid_line(std::string_view function, std::string_view message)
{
    return lib_line(function, "drvUSBHID.cpp", message);
}

// Lines in which messages without a line end run into the next one: every
// line number shown as '#'.
std::vector<std::string> joined_log(Phone &phone)
{
    static const std::regex number(R"(\(line \d+ of )");
    std::vector<std::string> lines;
    for (auto &line : phone.raw_log()) lines.push_back(std::regex_replace(line, number, "(line # of "));
    return lines;
}

// SetUp attaches the device model but does not boot. A test calls boot() or boot_open() itself,
// which leaves it room to plant failures or greeting events before the library first opens the
// device.
class UsbhidTest : public PhoneTest {
protected:
    void SetUp() override { hid.attach(phone); }
    // The library keeps the device open for the life of the process; a test
    // ends that life.
    void TearDown() override
    {
        for (int fd : hid.open_descriptors()) close(fd);
        PhoneTest::TearDown();
    }

    // The requests that reached the device, in order.
    std::vector<Request> requests() const
    {
        // Keeps the order of arrival and drops requests to other paths. A request without a record
        // ends up with empty words, which is how Request{kInitReport, {}} matches.
        std::vector<Request> out;
        for (auto &r : phone.ioctls()) {
            if (r.path != kHiddevPath) continue;
            Request q{r.request, {}};
            q.words.resize(r.bytes.size() / 4);
            // An empty vector may give a null data(), which memcpy must not receive even for zero
            // bytes.
            if (!q.words.empty()) memcpy(q.words.data(), r.bytes.data(), q.words.size() * 4);
            out.push_back(q);
        }
        return out;
    }
    // Counts attempts, not successes: a refused open adds one as well. The tests rely on this, for
    // example expecting 2 after one failed and one successful open.
    size_t opens() const
    {
        size_t n = 0;
        for (auto &o : phone.opens())
            if (o.path == kHiddevPath) ++n;
        return n;
    }
    // Boots and opens the device, forgetting the open's records.
    void boot_open()
    {
        // Clearing both records and log means that requests().at(0) is the first request of the
        // call under test, not the init report, and that opens() starts again from zero.
        boot();
        ASSERT_EQ(TOVAN_FN(*lib, UsbhidInit)(), 0);
        phone.clear_records();
        phone.clear_log();
    }

    Hiddev hid;
};

// ---- The open lock ----

// Opening runs under the device's lock, the lazy one of a data call under
// UsbhidInit's name.
const GuardedCall kGuarded[] = {
    {"UsbhidInit", [](Library &l) { return TOVAN_FN(l, UsbhidInit)(); }, 0},
    // The out-value as the result.
    {"UsbhidReadUsage",
     [](Library &l) {
         // Starting at 77 makes the expected 0 meaningful: it can come out only if the call
         // succeeded and also stored the value. A failing call shows its own return code instead.
         int value = 77;
         int rc = TOVAN_FN(l, UsbhidReadUsage)(2, 0x08, 0x17, &value);
         return rc == 0 ? value : rc;
     },
     0, "UsbhidInit"},
};

class UsbhidGuard : public GuardFaultTest<UsbhidTest> {};

INSTANTIATE_TEST_SUITE_P(Usbhid, UsbhidGuard, guard_cases(kGuarded, kGuardFaults), guard_case_name);

TEST_P(UsbhidGuard, FailuresAreLoggedUnderTheCallsNameAndPassedOver) { expect_fault_passed_over("drvUSBHID.cpp"); }

// ---- Opening ----

TEST_F(UsbhidTest, InitOpensTheDeviceAndHasTheKernelFetchTheReports)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidInit)(), 0);
    auto records = phone.opens();
    ASSERT_THAT(records, SizeIs(1));
    EXPECT_EQ(records[0].path, kHiddevPath);
    // O_LARGEFILE is masked out because a C library may add it to the flags by itself, depending
    // on the platform.
    EXPECT_EQ(records[0].flags & ~O_LARGEFILE, kOpenFlags);
    ASSERT_THAT(phone.ioctls(), SizeIs(1));
    EXPECT_TRUE(phone.ioctls()[0].null_arg);
    EXPECT_THAT(requests(), ElementsAre(Request{kInitReport, {}}));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(UsbhidTest, AFailedOpenHoldsNothingAndTheNextDataCallOpens)
{
    boot();
    // The last argument limits the failure to one open, so the data call further down succeeds.
    // Where it is left out, as in the next test, the opens go on failing.
    phone.fail(kHiddevPath, Op::Open, ENOENT, 1);
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidInit)(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(hid_line("UsbhidInit", "Could not open the usb hid device, errno=2\n")));
    EXPECT_THAT(hid.open_descriptors(), IsEmpty());
    EXPECT_THAT(requests(), IsEmpty());
    phone.clear_log();

    int value = 77;
    // No second UsbhidInit is made here. The data call finds no descriptor held, opens the device
    // and has the reports fetched before its own lookup, hence the init report at position 0.
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidReadUsage)(2, 0x08, 0x17, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(opens(), 2u);
    EXPECT_THAT(hid.open_descriptors(), SizeIs(1));
    EXPECT_EQ(requests().at(0), (Request{kInitReport, {}}));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(UsbhidTest, AFailedLazyOpenFailsEachDataCallWithInitsMessageOnly)
{
    boot();
    phone.fail(kHiddevPath, Op::Open, EACCES);
    const std::string failed = hid_line("UsbhidInit", "Could not open the usb hid device, errno=13\n");
    UsbhidEvent events[64];
    unsigned count = 77;
    int value = 77;
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidRead)(events, &count), -1);
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidReadUsage)(2, 0x08, 0x17, &value), -1);
    // A call that fails at the open leaves the out-values alone, so both still hold their starting
    // 77. The two identical log lines come from the two calls, each of which tried the open again.
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(value, 77);
    EXPECT_THAT(phone.log(), ElementsAre(failed, failed));
    phone.clear_log();
    // The write usage call says first that it opens, without a line end.
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidWriteUsage)(2, 0x08, 0x17, 1), -1);
    // The first message has no line end, so the message of the failed open continues on the same
    // line. The expected text is therefore one string joined with +, not two elements.
    EXPECT_THAT(joined_log(phone),
                ElementsAre(hid_line("UsbhidWriteUsage", "UsbhidWriteUsage: Invalid hid device Id") +
                            hid_line("UsbhidInit", "Could not open the usb hid device, errno=13")));
    EXPECT_EQ(opens(), 3u);
    EXPECT_THAT(requests(), IsEmpty());
}

TEST_F(UsbhidTest, WriteUsageOpensLazilyAfterSayingSo)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidWriteUsage)(2, 0x08, 0x17, 1), 0);
    EXPECT_THAT(joined_log(phone),
                ElementsAre(hid_line("UsbhidWriteUsage", "UsbhidWriteUsage: Invalid hid device Id")));
    // The "Invalid hid device Id" line is no sign of failure here: the call goes on to open the
    // device, returns 0 and sends its report.
    EXPECT_EQ(opens(), 1u);
    EXPECT_EQ(requests().at(0), (Request{kInitReport, {}}));
    EXPECT_THAT(hid.sent(), SizeIs(1));
}

TEST_F(UsbhidTest, AFailedInitReportKeepsTheDeviceOpenForTheDataCalls)
{
    boot();
    // The open itself succeeds and just the request after it fails. UsbhidInit returns -1 yet
    // keeps the descriptor, so the later read neither opens again nor repeats the init report: its
    // first request is the lookup.
    hid.fail(kInitReport, EIO);
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidInit)(), -1);
    EXPECT_THAT(phone.log(), ElementsAre(hid_line("UsbhidInit", "HIDIOCINITREPORT: errno 5\n")));
    EXPECT_THAT(hid.open_descriptors(), SizeIs(1));
    phone.clear_records();
    phone.clear_log();
    int value = 77;
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidReadUsage)(2, 0x08, 0x17, &value), 0);
    EXPECT_EQ(opens(), 0u);
    EXPECT_EQ(requests().at(0), lookup(2, 0x00080017));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(UsbhidTest, InitAgainReopensInThePlaceOfTheHeldDescriptor)
{
    boot();
    auto init = TOVAN_FN(*lib, UsbhidInit);
    ASSERT_EQ(init(), 0);
    // The later comparisons are on descriptor numbers, so they prove two things: no second
    // descriptor is left behind, and the number stays the same across a good reopen and a failed
    // one.
    std::vector<int> first = hid.open_descriptors();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(opens(), 2u);
    EXPECT_EQ(hid.open_descriptors(), first) << "one descriptor, under the same number";
    EXPECT_THAT(requests(), ElementsAre(Request{kInitReport, {}}, Request{kInitReport, {}}));
    // The held descriptor is the new open: events sent now reach it.
    hid.send(0x000b0020, 1);
    UsbhidEvent events[64];
    unsigned count = 0;
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidRead)(events, &count), 0);
    EXPECT_EQ(count, 1u);

    phone.fail(kHiddevPath, Op::Open, ENODEV, 1);
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(hid.open_descriptors(), first) << "a failed reopen keeps the one held";
    phone.clear_records();
    int value = 77;
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidReadUsage)(1, 0x0b, 0x20, &value), 0);
    // The 1 is the value sent before the failed reopen. Together with zero opens it shows that the
    // call was served through the descriptor already held.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(opens(), 0u);
}

TEST_F(UsbhidTest, RacingFirstCallsOpenTheDeviceOnce)
{
    boot();
    auto read_usage = TOVAN_FN(*lib, UsbhidReadUsage);
    std::vector<std::thread> threads;
    // A slot per thread, written through the captured reference and read after the joins, so no
    // lock is needed. The threads do not share the out-value either; only the return code matters
    // here.
    int results[8];
    for (int &r : results) {
        threads.emplace_back([&r, read_usage] {
            int value;
            r = read_usage(2, 0x08, 0x17, &value);
        });
    }
    for (auto &t : threads) t.join();
    for (int r : results) EXPECT_EQ(r, 0);
    EXPECT_EQ(opens(), 1u);
    EXPECT_THAT(hid.open_descriptors(), SizeIs(1));
}

// ---- Argument checks: order, messages, nothing touched ----

struct Rejected {
    const char *name;
    std::function<int(tovansim::Library &)> call;
    std::string line;
};

std::vector<Rejected> rejected_calls()
{
    // These are static because the rows outlive this function: the lambdas without captures name
    // them directly, and the read_usage rows keep the address of value until the tests run.
    static UsbhidEvent events[64];
    static unsigned count;
    static int value;
    auto write = [](uint16_t t, int v) {
        return [t, v](tovansim::Library &lib) { return TOVAN_FN(lib, UsbhidWriteUsage)(t, 0x08, 0x17, v); };
    };
    auto read_usage = [](uint16_t t, int *out) {
        return [t, out](tovansim::Library &lib) { return TOVAN_FN(lib, UsbhidReadUsage)(t, 0x08, 0x17, out); };
    };
    const std::string wtype = hid_line("UsbhidWriteUsage", "UsbhidWriteUsage: Invalid report type");
    const std::string wvalue = hid_line("UsbhidWriteUsage", "UsbhidWriteUsage: Invalid value");
    const std::string rtype = hid_line("UsbhidReadUsage", "UsbhidReadUsage: Invalid report type");
    const std::string rnull = hid_line("UsbhidReadUsage", "UsbhidReadUsage: Null pointer to value");
    // Rows with two bad arguments fix the order of the checks. Type 0 with value -1 must complain
    // of the type, type 4 with a null pointer also of the type, and two null pointers of the
    // buffer. Swapping checks in the library would keep the result -1 but change the line.
    return {
        {"ReadBothNull", [](tovansim::Library &lib) { return TOVAN_FN(lib, UsbhidRead)(nullptr, nullptr); },
         hid_line("UsbhidRead", "hid buffer is NULL\n")},
        {"ReadNullCount", [](tovansim::Library &lib) { return TOVAN_FN(lib, UsbhidRead)(events, nullptr); },
         hid_line("UsbhidRead", "event_count is NULL\n")},
        {"ReadNullEvents", [](tovansim::Library &lib) { return TOVAN_FN(lib, UsbhidRead)(nullptr, &count); },
         hid_line("UsbhidRead", "hid buffer is NULL\n")},
        {"WriteType0", write(0, 1), wtype},
        {"WriteType4", write(4, 1), wtype},
        {"WriteTypeFFFF", write(0xFFFF, 1), wtype},
        {"WriteType0BeforeValue", write(0, -1), wtype},
        {"WriteValueMinus1", write(3, -1), wvalue},
        {"WriteValueIntMin", write(2, INT_MIN), wvalue},
        {"ReadUsageType0", read_usage(0, &value), rtype},
        {"ReadUsageType4BeforeNull", read_usage(4, nullptr), rtype},
        {"ReadUsageNull", read_usage(1, nullptr), rnull},
    };
}

class UsbhidRejectTest : public UsbhidTest, public ::testing::WithParamInterface<Rejected> {};

TEST_P(UsbhidRejectTest, IsLoggedAndTouchesNothing)
{
    boot();
    EXPECT_EQ(GetParam().call(*lib), -1);
    EXPECT_THAT(joined_log(phone), ElementsAre(GetParam().line));
    EXPECT_EQ(opens(), 0u) << "the device is not even opened";
    // And once the device is open, nothing reaches it.
    ASSERT_EQ(TOVAN_FN(*lib, UsbhidInit)(), 0);
    // The call is made a second time with the device open. The first round could pass merely
    // because nothing was open to receive a request; this one shows that the check itself stops
    // the call. UsbhidInit's own open and request are cleared first.
    phone.clear_records();
    phone.clear_log();
    EXPECT_EQ(GetParam().call(*lib), -1);
    EXPECT_THAT(requests(), IsEmpty());
    EXPECT_EQ(opens(), 0u);
    EXPECT_THAT(joined_log(phone), ElementsAre(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(Checks, UsbhidRejectTest, ::testing::ValuesIn(rejected_calls()),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(UsbhidTest, NothingIsWrittenThroughOutPointersOfRejectedCalls)
{
    boot_open();
    UsbhidEvent events[64];
    // With this fill an untouched record reads 0xEEEE as its usage page, which none of these tests
    // sends, so a stray write shows up.
    memset(events, 0xEE, sizeof events);
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidRead)(events, nullptr), -1);
    for (auto &e : events) EXPECT_EQ(e.usage_page, 0xEEEE);
    unsigned count = 77;
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidRead)(nullptr, &count), -1);
    EXPECT_EQ(count, 77u);
    int value = 77;
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidReadUsage)(0, 0x08, 0x17, &value), -1);
    EXPECT_EQ(value, 77);
}

// A caller's wider report type counts by its low 16 bits: the parameter is
// 16 bits wide, so the conversion at the call drops the rest.
TEST_F(UsbhidTest, ReportTypesCountByTheirLow16Bits)
{
    boot_open();
    auto write = TOVAN_FN(*lib, UsbhidWriteUsage);
    auto read = TOVAN_FN(*lib, UsbhidReadUsage);
    // The low halves are 0x0002 and 0x0003, so the calls act as types 2 and 3. Below, 0x10000
    // becomes 0 and 0x20004 becomes 4, both outside the accepted 1 to 3.
    const uint32_t wide_output = 0x10002, wide_feature = 0xABCD0003;
    EXPECT_EQ(write(static_cast<uint16_t>(wide_output), 0x08, 0x17, 1), 0);
    int value = 77;
    EXPECT_EQ(read(static_cast<uint16_t>(wide_feature), 0x0c, 0xe0, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(requests().at(0), lookup(2, 0x00080017));
    // A successful write makes four requests, at positions 0 to 3: lookup, field info, set usage,
    // send report. The lookup of the read that follows is therefore at position 4.
    EXPECT_EQ(requests().at(4), lookup(3, 0x000c00e0));
    EXPECT_THAT(phone.log(), IsEmpty());
    phone.clear_records();
    const uint32_t wide_none = 0x10000, wide_four = 0x20004;
    EXPECT_EQ(write(static_cast<uint16_t>(wide_none), 0x08, 0x17, 1), -1);
    EXPECT_EQ(write(static_cast<uint16_t>(wide_four), 0x08, 0x17, 1), -1);
    EXPECT_EQ(read(static_cast<uint16_t>(wide_none), 0x08, 0x17, &value), -1);
    EXPECT_THAT(joined_log(phone),
                ElementsAre(hid_line("UsbhidWriteUsage", "UsbhidWriteUsage: Invalid report type") +
                            hid_line("UsbhidWriteUsage", "UsbhidWriteUsage: Invalid report type") +
                            hid_line("UsbhidReadUsage", "UsbhidReadUsage: Invalid report type")));
    EXPECT_THAT(requests(), IsEmpty());
}

// ---- Writing a usage ----

TEST_F(UsbhidTest, WriteUsageLooksUpSetsAndSendsTheReport)
{
    boot_open();
    // The lookup goes out with an unknown ID and is answered with report 2, field 0, index 2 for
    // usage 0x18. Those numbers return in the field info and set requests, and the last request
    // sends report 2. The index explains why the 1 is the third value of the sent report.
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidWriteUsage)(2, 0x08, 0x18, 1), 0);
    EXPECT_THAT(requests(), ElementsAre(lookup(2, 0x00080018), field_info(2, 2, 0),
                                        usage_ref(kSetUsage, 2, 2, 0, 2, 0x00080018, 1),
                                        Request{kSetReport, {2, 2, 0}}));
    EXPECT_THAT(hid.sent(), ElementsAre(SentReport{2, 2, {{0, 0, 1}}}));
    EXPECT_THAT(phone.log(), IsEmpty());
}

struct RangeCase {
    uint16_t type, page, id;
    int value;
    const char *refusal;  // the bare line, or nullptr when the value is sent
};

// The rows sit on and just past the upper limit: 1 passes and 2 fails for the range 0 to 1, and 8
// passes and 9 fails for -8 to 8. There is no negative row, since UsbhidWriteUsage refuses such
// values as invalid before it asks for the range; see WriteValueMinus1.
const RangeCase kRanges[] = {
    {2, 0x08, 0x17, 5, "value 5 outside of allowed range (0-1)"},
    {2, 0x08, 0x17, 2, "value 2 outside of allowed range (0-1)"},
    {2, 0x08, 0x17, 0, nullptr},
    {2, 0x08, 0x17, 1, nullptr},
    {3, 0x0c, 0xe0, 9, "value 9 outside of allowed range (-8-8)"},
    {3, 0x0c, 0xe0, 8, nullptr},
    {3, 0x0c, 0xe0, INT_MAX, "value 2147483647 outside of allowed range (-8-8)"},
};

class UsbhidRangeTest : public UsbhidTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(UsbhidRangeTest, ValuesOutsideTheLogicalRangeAreNotSent)
{
    const RangeCase &c = GetParam();
    boot_open();
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidWriteUsage)(c.type, c.page, c.id, c.value), c.refusal ? -1 : 0);
    // The usage page fills the high 16 bits and the ID the low ones: page 0x0c with ID 0xe0 gives
    // 0x000c00e0.
    uint32_t usage = uint32_t{c.page} << 16 | c.id;
    // The report ID the lookup yields on this model: 2 for the output rows, 3 for the feature
    // rows. A row of another type would need its own case here.
    uint32_t report = c.type == 2 ? 2 : 3;
    if (c.refusal) {
        // raw_log() is used since the refusal comes as a bare line, without the function and file
        // that hid_line() puts around a message.
        EXPECT_THAT(phone.raw_log(), ElementsAre(c.refusal));
        EXPECT_THAT(requests(), ElementsAre(lookup(c.type, usage), field_info(c.type, report, 0)));
        EXPECT_THAT(hid.sent(), IsEmpty());
        // A refused value must not linger in the kernel's copy of the report either, where a later
        // send would carry it to the device. The request list above shows that the set request is
        // never made.
        EXPECT_EQ(hid.reports(), default_hid_reports());
    } else {
        EXPECT_THAT(phone.log(), IsEmpty());
        ASSERT_THAT(hid.sent(), SizeIs(1));
        int read = 77;
        EXPECT_EQ(TOVAN_FN(*lib, UsbhidReadUsage)(c.type, c.page, c.id, &read), 0);
        EXPECT_EQ(read, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, UsbhidRangeTest, ::testing::ValuesIn(kRanges));

// ---- Failed requests: one message naming the request, nothing further sent ----

struct RequestFailure {
    const char *name;
    bool write;  // UsbhidWriteUsage(2, 8, 0x17, 1), else UsbhidReadUsage(2, 8, 0x17)
    unsigned long request;
    int after;   // requests of that code that succeed first
    int error;
    std::string message;
    size_t sent;  // requests that reached the device before the failure
};

// ReadValue needs one success first because a read uses HIDIOCGUSAGE twice, for the lookup and for
// the value. Letting the first pass makes the second fail, after lookup and field info, so two
// requests precede it.
const RequestFailure kFailures[] = {
    {"WriteLookup", true, kGetUsage, 0, EIO, "HIDIOCGUSAGE: errno 5\n", 0},
    {"WriteFieldInfo", true, kFieldInfo, 0, EINVAL, "HIDIOCGFIELDINFO: errno 22\n", 1},
    {"WriteSetUsage", true, kSetUsage, 0, ENODEV, "HIDIOCSUSAGE: errno 19\n", 2},
    {"WriteSendReport", true, kSetReport, 0, EPIPE, "HIDIOCSREPORT: errno 32\n", 3},
    {"ReadLookup", false, kGetUsage, 0, EIO, "HIDIOCGUSAGE: errno 5\n", 0},
    {"ReadFieldInfo", false, kFieldInfo, 0, EINVAL, "HIDIOCGFIELDINFO: errno 22\n", 1},
    {"ReadValue", false, kGetUsage, 1, ENODEV, "HIDIOCGUSAGE: errno 19\n", 2},
};

class UsbhidRequestFailureTest : public UsbhidTest, public ::testing::WithParamInterface<RequestFailure> {};

TEST_P(UsbhidRequestFailureTest, IsLoggedOnceAndStops)
{
    const RequestFailure &f = GetParam();
    boot_open();
    hid.fail(f.request, f.error, 1, f.after);
    int value = 77;
    const char *function = f.write ? "UsbhidWriteUsage" : "UsbhidReadUsage";
    int rc = f.write ? TOVAN_FN(*lib, UsbhidWriteUsage)(2, 0x08, 0x17, 1)
                     : TOVAN_FN(*lib, UsbhidReadUsage)(2, 0x08, 0x17, &value);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(value, 77);
    EXPECT_THAT(phone.log(), ElementsAre(hid_line(function, f.message)));
    // The failing request is recorded too, hence one more than the successes before it. For
    // WriteSendReport that is 3 + 1 = 4; a larger count would mean the library carried on after
    // the error.
    EXPECT_THAT(requests(), SizeIs(f.sent + 1)) << "the failed one is the last";
    EXPECT_THAT(hid.sent(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Requests, UsbhidRequestFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(UsbhidTest, TheKernelsOwnRefusalsAreReportedWithTheirErrno)
{
    boot_open();
    // No such usage in output reports; input reports cannot be set.
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidWriteUsage)(2, 0x0b, 0x20, 1), -1);
    // The same usage does exist in input reports, so this lookup succeeds and the refusal comes
    // two steps later, at the set request. That is why the two log lines name different requests.
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidWriteUsage)(1, 0x0b, 0x20, 1), -1);
    EXPECT_THAT(phone.log(), ElementsAre(hid_line("UsbhidWriteUsage", "HIDIOCGUSAGE: errno 22\n"),
                                         hid_line("UsbhidWriteUsage", "HIDIOCSUSAGE: errno 22\n")));
    EXPECT_THAT(hid.sent(), IsEmpty());
}

// ---- Reading a usage ----

TEST_F(UsbhidTest, ReadUsageGivesTheValueTheKernelLastReceived)
{
    boot_open();
    hid.send(0x000b002f, 1);
    int value = 77;
    EXPECT_EQ(TOVAN_FN(*lib, UsbhidReadUsage)(1, 0x0b, 0x2f, &value), 0);
    EXPECT_EQ(value, 1);
    // The records show what arrived, not the answers: the lookup still has the unknown ID. The
    // final request already carries value 1, which the answer to the lookup put into the record,
    // as the caller's own variable held 77.
    EXPECT_THAT(requests(), ElementsAre(lookup(1, 0x000b002f), field_info(1, 1, 0),
                                        usage_ref(kGetUsage, 1, 1, 0, 1, 0x000b002f, 1)));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- Events ----

class UsbhidReadTest : public UsbhidTest {
protected:
    // Makes one UsbhidRead call and returns the records it counted. It also checks the edges: a
    // failed call leaves count at 77, and a successful one leaves the records past count
    // untouched.
    std::vector<UsbhidEvent> read_events(int expected_rc = 0)
    {
        memset(events_, 0xEE, sizeof events_);
        unsigned count = 77;
        EXPECT_EQ(TOVAN_FN(*lib, UsbhidRead)(events_, &count), expected_rc);
        if (expected_rc != 0) {
            EXPECT_EQ(count, 77u);
            return {};
        }
        EXPECT_LE(count, 64u);
        for (unsigned i = count; i < 64; ++i) EXPECT_EQ(events_[i].usage_page, 0xEEEE) << "record " << i;
        // EXPECT_LE does not stop the function, and the ASSERT forms cannot be used where a value
        // is returned, so the limit to 64 keeps a wrong count from reading past the array.
        return {events_, events_ + std::min(count, 64u)};
    }
    UsbhidEvent events_[64];
};

bool same(const UsbhidEvent &e, uint16_t page, uint16_t id, uint8_t value)
{
    // The reserved byte must still hold the fill from read_events(): the library sets page, ID and
    // value and leaves that byte alone.
    return e.usage_page == page && e.usage_id == id && e.value == value && e.reserved == 0xEE;
}

TEST_F(UsbhidReadTest, EventsBecomeRecordsWithTheLowByteOfTheValue)
{
    boot_open();
    // 257 is 0x101, so its low byte is 1; -1 has all bits set and gives 0xff.
    hid.send(0x000b0020, 257);
    hid.send(0x000b002f, -1);
    auto events = read_events();
    ASSERT_THAT(events, SizeIs(2));
    EXPECT_TRUE(same(events[0], 0x0b, 0x20, 1));
    EXPECT_TRUE(same(events[1], 0x0b, 0x2f, 0xff));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(UsbhidReadTest, OnlyWholeEventRecordsCount)
{
    boot_open();
    std::string bytes;
    // An event is two words, usage then value. The second pair gives page 0xffff, ID 1 and, from
    // 0x1234, the low byte 0x34. The fifth word is half an event and is dropped.
    for (uint32_t w : {0x000b0020u, 1u, 0xffff0001u, 0x1234u, 0x00080009u}) bytes.append(reinterpret_cast<char *>(&w), 4);
    phone.read_returns(kHiddevPath, bytes);  // 20 bytes: two events and a half
    phone.read_returns(kHiddevPath, "");
    // Seven bytes are less than one event of 8. Like the empty read before it, this counts as
    // success with no events, not as an error.
    phone.read_returns(kHiddevPath, "1234567");
    auto events = read_events();
    ASSERT_THAT(events, SizeIs(2));
    EXPECT_TRUE(same(events[0], 0x0b, 0x20, 1));
    EXPECT_TRUE(same(events[1], 0xffff, 0x0001, 0x34));
    EXPECT_THAT(read_events(), IsEmpty());
    EXPECT_THAT(read_events(), IsEmpty());
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(UsbhidReadTest, OneReadTakesAtMost64Events)
{
    std::vector<hiddev_event> greeting;
    // The number i goes into both the usage ID and the value, so a lost or reordered event is
    // noticed. After 64 events the second read gets numbers 64 to 69, and rest[5] is number 69.
    for (uint32_t i = 0; i < 70; ++i) greeting.push_back({0x00090000u | i, static_cast<int>(i)});
    hid.greet(greeting);
    boot();  // the read opens the device, which greets it
    auto first = read_events();
    ASSERT_THAT(first, SizeIs(64));
    for (unsigned i = 0; i < 64; ++i) EXPECT_TRUE(same(first[i], 0x09, static_cast<uint16_t>(i), static_cast<uint8_t>(i)));
    auto rest = read_events();
    ASSERT_THAT(rest, SizeIs(6));
    EXPECT_TRUE(same(rest[5], 0x09, 69, 69));
    EXPECT_EQ(opens(), 1u);
}

TEST_F(UsbhidReadTest, AFailedReadIsLogged)
{
    boot_open();
    phone.fail(kHiddevPath, Op::Read, EIO, 1);
    read_events(-1);
    EXPECT_THAT(phone.log(), ElementsAre(hid_line("UsbhidRead", "error reading hid device: errno 5\n")));
}

TEST_F(UsbhidReadTest, ABlockedReadReturnsWhenTheDeviceSends)
{
    boot_open();
    std::thread device([this] {
        // The delay makes it likely that the read is already blocked, but the test does not depend
        // on it: the device is open by then, so an event sent earlier waits for the read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hid.send(0x000b0020, 1);
    });
    auto events = read_events();
    device.join();
    ASSERT_THAT(events, SizeIs(1));
    EXPECT_TRUE(same(events[0], 0x0b, 0x20, 1));
}

TEST_F(UsbhidReadTest, TwoThreadsReadingBeforeTheDeviceIsOpenEachGetAnEvent)
{
    boot();  // not opened: the first of the two reads opens it
    auto read = TOVAN_FN(*lib, UsbhidRead);
    // Atomic because the test thread polls it while the readers run. The plain arrays beside it
    // are read after the joins. Results start at -2, which differs from both 0 and -1, so a reader
    // that never finished its call is noticed.
    std::atomic<int> done{0};
    UsbhidEvent got[2][64];
    unsigned counts[2] = {0, 0};
    int results[2] = {-2, -2};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&, t] {
            results[t] = read(got[t], &counts[t]);
            ++done;
        });
    // Bounded waits: a failure ends the test instead of hanging it.
    auto wait_until = [](auto ready) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ready() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asks once more after the loop, so a condition that came true during the last sleep still
        // counts.
        return ready();
    };
    // An event the device sends before it is open reaches nobody (and a
    // sleep returns at once on a test's phone).
    ASSERT_TRUE(wait_until([&] { return opens() == 1; })) << "the device was not opened";
    // One event at a time, so that each wakes one reader.
    for (int sent = 0; sent < 2; ++sent) {
        // The loop number is also the event's value, 0 and then 1, which later tells the two
        // readers apart. Waiting for done to exceed it keeps the second event back until one
        // reader has returned.
        hid.send(0x000b0020, sent);
        if (!wait_until([&] { return done > sent; })) {
            ADD_FAILURE() << "event " << sent << " woke no reader";
            // Up to two readers may still be blocked, so two events go out; otherwise the joins
            // below would wait forever.
            hid.send(0x000b0020, 7);  // releases the readers still blocked
            hid.send(0x000b0020, 7);
            break;
        }
    }
    for (auto &t : readers) t.join();
    EXPECT_EQ(opens(), 1u);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(results[t], 0);
        EXPECT_EQ(counts[t], 1u);
    }
    // With the values 0 and 1 sent, equal values would mean that both readers were handed the same
    // event.
    EXPECT_NE(got[0][0].value, got[1][0].value);  // one got each
}

}  // namespace
