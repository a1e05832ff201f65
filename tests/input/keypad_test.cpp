// The keypad: the open at load, key records and their translation, injected
// events, the debounce delay, and the touch-screen entry points.
#include <fcntl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <future>
#include <set>
#include <thread>

#include "keypad_phone.h"
#include "tovansim/node.h"

using namespace tovansim;
using namespace keypadtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Filler for buffer bytes that the library is expected to leave alone. The value appears in none
// of the expected records, so a byte that still holds it was not written.
constexpr unsigned char kUntouched = 0xEE;

// The base class gives the phone a keypad whose debounce delay starts at 30, which the debounce
// tests below rely on.
class KeypadTest : public KeypadPhone {};

// The buffer KeypadRead writes into, with room beyond the record.
using Buffer = std::array<unsigned char, 8>;
// Returned by value, so a call serves equally as a fresh target for KeypadRead and as the expected
// contents after a call that must write nothing.
Buffer untouched()
{
    Buffer b;
    b.fill(kUntouched);
    return b;
}
// Sets the three bytes KeypadRead produces and leaves the other five at the filler. Comparing a
// whole Buffer with the result therefore also shows that nothing was written past the third byte.
Buffer record(unsigned char b0, unsigned char b1, unsigned char b2)
{
    Buffer b = untouched();
    b[0] = b0;
    b[1] = b1;
    b[2] = b2;
    return b;
}

// ---- Load and KeypadInit ----

TEST_F(KeypadTest, TheLoadOpensTheDeviceOnceReadWriteAppendCloseOnExecAndKeypadInitDoesNothing)
{
    // load() is used rather than boot() because the records and log of the load itself are under
    // test. Tests that begin with boot() expect opens() to start out empty.
    load();
    std::vector<int> flags;
    // Other files may be opened during the load, so the records are filtered by path. O_LARGEFILE
    // is masked out because the C library can add it by itself. Collecting the flags in a vector
    // lets one ElementsAre check both the number of opens and their flags.
    for (const OpenRecord &o : phone.opens())
        if (o.path == kKeypadDevice) flags.push_back(o.flags & ~O_LARGEFILE);
    EXPECT_THAT(flags, ElementsAre(O_RDWR | O_APPEND | O_CLOEXEC));
    EXPECT_THAT(phone.log(), IsEmpty());
    // Forgets the open made by the load, so that the empty opens() below speaks for the two
    // KeypadInit calls alone.
    phone.clear_records();
    EXPECT_EQ(TOVAN_FN(*lib, KeypadInit)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, KeypadInit)(), 0);
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_THAT(phone.log(), IsEmpty());
}

// Derives from PhoneTest and not from KeypadPhone, so the phone has no keypad device and no
// debounce attribute until a test adds one.
class NoKeypadTest : public PhoneTest {};

TEST_F(NoKeypadTest, AMissingDeviceIsLoggedOnceAtLoadAndEveryDeviceCallFailsWithoutTouchingAnything)
{
    // The attribute is present although the device is not. The end of this test uses it to show
    // that the debounce calls depend on the file and not on the keypad descriptor.
    phone.file(kKeypadDebounce, "40\n");
    load();
    EXPECT_THAT(phone.log(), ElementsAre(keypad_line("drvKEYPAD_init", "Could not open the keypad device, errno=2\n")));
    phone.clear_log();
    phone.clear_records();
    Buffer b = untouched();
    const std::string not_open = "Keypad device not open\n";
    // The lengths 3 and 0 are the smallest that the two functions accept. The calls thus pass the
    // argument checks and reach the test for an open device.
    EXPECT_EQ(TOVAN_FN(*lib, KeypadRead)(b.data(), 3), -1);
    EXPECT_EQ(TOVAN_FN(*lib, KeypadInject)(b.data(), 0), -1);
    EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadRead", not_open), keypad_line("KeypadInject", not_open)));
    EXPECT_EQ(b, untouched());
    EXPECT_THAT(phone.opens(), IsEmpty());  // nothing retries the open
    phone.clear_log();
    // The argument checks still come first.
    EXPECT_EQ(TOVAN_FN(*lib, KeypadRead)(nullptr, 3), -1);
    EXPECT_EQ(TOVAN_FN(*lib, KeypadRead)(b.data(), 2), -1);
    EXPECT_EQ(TOVAN_FN(*lib, KeypadInject)(nullptr, 0), -1);
    EXPECT_EQ(TOVAN_FN(*lib, KeypadInject)(b.data(), -1), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(keypad_line("KeypadRead", "buf_ptr is NULL\n"),
                            keypad_line("KeypadRead", "Value of len (2) is too small, must be at least 3\n"),
                            keypad_line("KeypadInject", "buf_ptr is NULL\n"),
                            keypad_line("KeypadInject", "Value of len (-1) is too small, must be at least 0\n")));
    phone.clear_log();
    // The device is not needed for these.
    unsigned delay = 0;
    EXPECT_EQ(TOVAN_FN(*lib, KeypadInit)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, KeypadGetDebounceDelay)(&delay), 0);
    EXPECT_EQ(delay, 40u);
    EXPECT_EQ(TOVAN_FN(*lib, KeypadSetDebounceDelay)(60), 0);
    // The number is written as bare digits, without a line end.
    EXPECT_THAT(phone.writes(kKeypadDebounce), ElementsAre("60"));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- KeypadRead: checks ----

struct ReadCheck {
    // True passes a null pointer in place of the buffer.
    bool null;
    int len;
    const char *message;
};
// The rows with a real buffer run from 2, the largest refused length, down to INT_MIN. The
// negative ones show that len is compared as a signed number: taken as unsigned, -1 would be huge
// and pass the check for at least 3.
const ReadCheck kReadChecks[] = {
    {true, 3, "buf_ptr is NULL\n"},
    {true, 2, "buf_ptr is NULL\n"},  // the pointer first
    {true, INT_MIN, "buf_ptr is NULL\n"},
    {false, 2, "Value of len (2) is too small, must be at least 3\n"},
    {false, 0, "Value of len (0) is too small, must be at least 3\n"},
    {false, -1, "Value of len (-1) is too small, must be at least 3\n"},
    {false, INT_MIN, "Value of len (-2147483648) is too small, must be at least 3\n"},
};

TEST_F(KeypadTest, ARejectedReadLogsItsCheckAndLeavesTheQueuedEventAndTheBuffer)
{
    boot();
    auto read = TOVAN_FN(*lib, KeypadRead);
    // Queued before the rejected calls. A call that read the device ahead of its checks would take
    // this key, and the read after the loop would find nothing to return.
    press_key(phone, 30, 1);
    for (const ReadCheck &c : kReadChecks) {
        SCOPED_TRACE(c.message);
        Buffer b = untouched();
        EXPECT_EQ(read(c.null ? nullptr : b.data(), c.len), -1);
        EXPECT_EQ(b, untouched());
        EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadRead", c.message)));
        // Cleared for every row, since ElementsAre accepts exactly one line.
        phone.clear_log();
    }
    // The key is still there: no check read the device.
    Buffer b = untouched();
    ASSERT_EQ(read(b.data(), 3), 0);
    EXPECT_EQ(b, record('k', 1, 30));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- KeypadRead: translation ----

struct Translation {
    // Same widths as in input_event, so a code such as 0x148 reaches the library whole and is not
    // cut to 0x48 by the table.
    uint16_t type, code;
    int32_t value;
    // The full buffer expected afterwards, the untouched tail included.
    Buffer out;
};
// The code picks one of four forms. Code 72 gives 'h', the value's low byte and 0x48; code 115
// gives 's', 0 and the value's low byte; code 9 gives 'k', the low byte minus one, and 'r'; other
// codes give 'k' and the low bytes of value and code. For code 9 the subtraction wraps: value
// 0x100 has the low byte 0, which becomes 0xFF, and value -1 has 0xFF, which becomes 0xFE.
const Translation kTranslations[] = {
    {EV_KEY, 72, 1, record('h', 1, 0x48)},
    {EV_KEY, 72, 0, record('h', 0, 0x48)},
    {EV_KEY, 72, 0x1FF, record('h', 0xFF, 0x48)},  // the value's low byte
    {EV_KEY, 115, 1, record('s', 0, 1)},
    {EV_KEY, 115, 0, record('s', 0, 0)},
    {EV_KEY, 115, 0x1234, record('s', 0, 0x34)},
    {EV_KEY, 115, -1, record('s', 0, 0xFF)},
    {EV_KEY, 9, 0, record('k', 0xFF, 'r')},  // 8-bit arithmetic
    {EV_KEY, 9, 1, record('k', 0, 'r')},
    {EV_KEY, 9, 2, record('k', 1, 'r')},
    {EV_KEY, 9, 0x100, record('k', 0xFF, 'r')},
    {EV_KEY, 9, -1, record('k', 0xFE, 'r')},
    {EV_KEY, 30, 1, record('k', 1, 30)},
    {EV_KEY, 30, 2, record('k', 2, 30)},
    {EV_KEY, 0, 1, record('k', 1, 0)},
    // The code is compared as 16 bits: these only share the low byte.
    {EV_KEY, 0x148, 1, record('k', 1, 0x48)},
    {EV_KEY, 0x173, 7, record('k', 7, 0x73)},
    {EV_KEY, 0x109, 0, record('k', 0, 0x09)},
    {EV_KEY, 0xFFFF, 0x80, record('k', 0x80, 0xFF)},
    // Any type but EV_SYN ends the wait; the type is not looked at further.
    {EV_ABS, 9, 0, record('k', 0xFF, 'r')},
    {EV_MSC, 4, 0x458, record('k', 0x58, 4)},
    {EV_REL, 115, 3, record('s', 0, 3)},
    {0xFFFF, 72, 5, record('h', 5, 0x48)},
};

TEST_F(KeypadTest, EachEventTranslatesByItsCodeIntoThreeBytesWhateverTheBufferSize)
{
    boot();
    auto read = TOVAN_FN(*lib, KeypadRead);
    // 3 is the minimum, 8 the true size of the buffer, and INT_MAX claims far more room than there
    // is. The last fits only because three bytes are written whatever len says.
    for (int len : {3, 8, INT_MAX}) {
        for (const Translation &t : kTranslations) {
            SCOPED_TRACE(testing::Message() << "len " << len << " type " << t.type << " code " << t.code
                                            << " value " << t.value);
            // The time stamp is not zero, so a translation that took bytes from the wrong place in
            // the record would show.
            deliver_events(phone, {event(t.type, t.code, t.value, 1234, 5678)});
            Buffer b = untouched();
            ASSERT_EQ(read(b.data(), len), 0);
            EXPECT_EQ(b, t.out);
        }
    }
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(KeypadTest, SynchronisationRecordsAreConsumedSilentlyAndEachKeyIsReadOnce)
{
    boot();
    auto read = TOVAN_FN(*lib, KeypadRead);
    // The third record has code 9 and a value, so it would come out as an 'r' record if the code
    // were looked at before the type. Being EV_SYN is enough for a record to be skipped.
    deliver_events(phone, {event(EV_SYN, SYN_REPORT, 0), event(EV_SYN, SYN_DROPPED, 0),
                           event(EV_SYN, 9, 115, 7, 7), event(EV_SYN, SYN_REPORT, -1)});
    press_key(phone, 30, 1);  // key, then its own SYN_REPORT
    press_key(phone, 30, 0);
    Buffer b = untouched();
    // This one call passes over the four records above before it finds the press. The next call
    // has to pass over the SYN_REPORT that follows the press to reach the release.
    ASSERT_EQ(read(b.data(), 3), 0);
    EXPECT_EQ(b, record('k', 1, 30));
    ASSERT_EQ(read(b.data(), 3), 0);
    EXPECT_EQ(b, record('k', 0, 30));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- KeypadRead: failures ----

TEST_F(KeypadTest, AFailedReadIsLoggedWithErrnoAndTheDeviceStaysOpen)
{
    boot();
    auto read = TOVAN_FN(*lib, KeypadRead);
    // EINTR is treated like the other errors: the call returns -1 and does not start the read
    // again.
    for (int error : {EIO, EINTR, ENODEV}) {
        // The final 1 limits the fault to a single read, so the read after the loop gets through.
        phone.fail(kKeypadDevice, Op::Read, error, 1);
        Buffer b = untouched();
        EXPECT_EQ(read(b.data(), 3), -1);
        EXPECT_EQ(b, untouched());
        EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadRead", "Could not read keypad device, errno=" +
                                                                           std::to_string(error) + "\n")));
        phone.clear_log();
    }
    press_key(phone, 2, 1);
    Buffer b = untouched();
    ASSERT_EQ(read(b.data(), 3), 0);
    EXPECT_EQ(b, record('k', 1, 2));
}

TEST_F(KeypadTest, AShortReadOrEndOfFileDropsThePartialRecordAlsoAfterSynchronisation)
{
    boot();
    auto read = TOVAN_FN(*lib, KeypadRead);
    // One whole record as bytes, to be cut at various lengths below.
    const std::string key = bytes({event(EV_KEY, 30, 1)});
    // The scripted reads stand in for the device's answers, one per read.
    const std::vector<std::vector<std::string>> scripts = {
        {""},                             // end of file
        {key.substr(0, 1)},
        {key.substr(0, 12)},
        {key.substr(0, kRecord - 1)},
        {kSyn, kSyn, key.substr(0, 5)},   // after two skipped records
        {kSyn, ""},
    };
    for (const auto &script : scripts) {
        // The last answer is the one that ends the call. Those before it are whole records of
        // zeros, which count as EV_SYN and are skipped. The logged length is that of the last read
        // alone: two whole records followed by 5 bytes give len=5, not a sum.
        const std::string &last = script.back();
        SCOPED_TRACE(testing::Message() << "short read of " << last.size());
        for (const std::string &answer : script) phone.read_returns(kKeypadDevice, answer);
        Buffer b = untouched();
        EXPECT_EQ(read(b.data(), 3), -1);
        EXPECT_EQ(b, untouched());
        EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadRead", "Short read, len=" +
                                                                           std::to_string(last.size()) + "\n")));
        phone.clear_log();
    }
    // A whole record after them reads as ever.
    phone.read_returns(kKeypadDevice, key);
    Buffer b = untouched();
    // The partial bytes of the failed calls must not be kept. If 5 of them were put in front of
    // this record, its fields would be read from the wrong offsets.
    ASSERT_EQ(read(b.data(), 3), 0);
    EXPECT_EQ(b, record('k', 1, 30));
}

// ---- KeypadRead: blocking ----

TEST_F(KeypadTest, ABlockedReadIsReleasedByAKeyDeliveredFromAnotherThreadAndNotBySynchronisation)
{
    boot();
    auto read = TOVAN_FN(*lib, KeypadRead);
    // Declared ahead of the future on purpose. The destructor of a future from std::async waits
    // for its thread, and that thread may write into this buffer until then.
    Buffer b = untouched();
    // std::launch::async forces a thread of its own. A deferred call would not start until get(),
    // and wait_for() would report deferred instead of timeout.
    auto reader = std::async(std::launch::async, [&] { return read(b.data(), 3); });
    using namespace std::chrono_literals;
    // The timeout is the wanted result here: after 200 ms the call is still waiting.
    ASSERT_EQ(reader.wait_for(200ms), std::future_status::timeout) << "KeypadRead did not block";
    deliver_events(phone, {event(EV_SYN, SYN_REPORT, 0), event(EV_SYN, SYN_REPORT, 0)});
    ASSERT_EQ(reader.wait_for(200ms), std::future_status::timeout) << "a synchronisation record released it";
    // Joined at once, so the key has been delivered before the wait below begins.
    std::thread([&] { press_key(phone, 72, 1); }).join();
    // The 10 seconds are an upper limit and not a delay, since wait_for() returns as soon as the
    // result is there.
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready) << "the key did not release KeypadRead";
    // The finished future also orders the reader's writes to the buffer before the comparison that
    // follows.
    EXPECT_EQ(reader.get(), 0);
    EXPECT_EQ(b, record('h', 1, 0x48));
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- KeypadInject ----

TEST_F(KeypadTest, InjectionWritesTheCallersBytesInOneWriteThenOneZeroSynchronisationRecord)
{
    boot();
    auto inject = TOVAN_FN(*lib, KeypadInject);
    // Time stamps and all: the library fills in nothing.
    const std::vector<input_event> events = {event(EV_KEY, 30, 1, 11, 22), event(EV_MSC, MSC_SCAN, 0x7001e, 11, 23),
                                             event(EV_KEY, 9, 0, 33, 44)};
    // The length is counted in bytes, not in events: three times kRecord here.
    EXPECT_EQ(inject(events.data(), static_cast<int>(bytes(events).size())), 0);
    EXPECT_THAT(phone.writes(kKeypadDevice), ElementsAre(bytes(events), kSyn));
    std::vector<input_event> sent = events;
    sent.push_back(input_event{});
    // input_event has no comparison of its own, so both sides are turned into one byte string per
    // record. That compares the time stamps as well.
    EXPECT_EQ(each(injected_events(phone)), each(sent));
    EXPECT_THAT(phone.log(), IsEmpty());
    // The device hands written events to its readers, the library's own
    // included, as the input core does: the synchronisation records are
    // passed over.
    auto read = TOVAN_FN(*lib, KeypadRead);
    Buffer b = untouched();
    ASSERT_EQ(read(b.data(), 3), 0);
    EXPECT_EQ(b, record('k', 1, 30));
    ASSERT_EQ(read(b.data(), 3), 0);
    // The EV_MSC event comes back as an ordinary code: the value 0x7001e is cut to 0x1e, and
    // MSC_SCAN is code 4.
    EXPECT_EQ(b, record('k', 0x1e, 4));
    ASSERT_EQ(read(b.data(), 3), 0);
    EXPECT_EQ(b, record('k', 0xFF, 'r'));
}

TEST_F(KeypadTest, InjectingZeroBytesSendsOnlyTheSynchronisationRecord)
{
    boot();
    // A null pointer is refused even with length 0, so the call needs the address of something.
    unsigned char none = 0;
    EXPECT_EQ(TOVAN_FN(*lib, KeypadInject)(&none, 0), 0);
    // The empty write is still made and recorded, ahead of the synchronisation record.
    EXPECT_THAT(phone.writes(kKeypadDevice), ElementsAre("", kSyn));
    EXPECT_EQ(each(injected_events(phone)), each({input_event{}}));
    EXPECT_THAT(phone.log(), IsEmpty());
}

struct InjectCheck {
    bool null;
    int len;
    const char *message;
};
// -1 is the nearest refused length, as 0 is accepted. A length that is not a whole number of
// records passes these checks and is left to the device.
const InjectCheck kInjectChecks[] = {
    {true, 16, "buf_ptr is NULL\n"},
    {true, -1, "buf_ptr is NULL\n"},  // the pointer first
    {false, -1, "Value of len (-1) is too small, must be at least 0\n"},
    {false, INT_MIN, "Value of len (-2147483648) is too small, must be at least 0\n"},
};

TEST_F(KeypadTest, ARejectedInjectionWritesNothing)
{
    boot();
    const std::vector<input_event> events = {event(EV_KEY, 30, 1)};
    for (const InjectCheck &c : kInjectChecks) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(TOVAN_FN(*lib, KeypadInject)(c.null ? nullptr : events.data(), c.len), -1);
        EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadInject", c.message)));
        // The write records are not cleared between rows, so this also covers the rows before it.
        EXPECT_THAT(phone.writes(kKeypadDevice), IsEmpty());
        EXPECT_THAT(injected_events(phone), IsEmpty());
        phone.clear_log();
    }
}

TEST_F(KeypadTest, TheDevicesOwnShortWriteOfTrailingBytesStopsBeforeSynchronisation)
{
    boot();
    // The device takes whole records only: 5 bytes more are not taken.
    std::string written = bytes({event(EV_KEY, 30, 1)}) + "12345";
    EXPECT_EQ(TOVAN_FN(*lib, KeypadInject)(written.data(), static_cast<int>(written.size())), -1);
    // The logged length is what the write returned, one record, and not the kRecord + 5 bytes that
    // were asked for.
    EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadInject", "Short write, len=" +
                                                                         std::to_string(kRecord) + "\n")));
    EXPECT_THAT(phone.writes(kKeypadDevice), ElementsAre(written.substr(0, kRecord)));
    EXPECT_EQ(each(injected_events(phone)), each({event(EV_KEY, 30, 1)}));
}

// A device whose writes answer from a script, for the failures the model
// cannot make: each write takes the next answer (bytes taken, or -errno).
class ScriptedWrites : public Node {
public:
    // Copied into a deque because the answers are taken off the front.
    explicit ScriptedWrites(std::vector<long> answers) : answers_(answers.begin(), answers.end()) {}
    // The descriptor and the data play no part in the answer; the count sets its upper limit.
    ssize_t write(int, const void *, size_t count) override
    {
        // Once the script has run out, a write takes everything it is given.
        long a = answers_.empty() ? static_cast<long>(count) : answers_.front();
        if (!answers_.empty()) answers_.pop_front();
        // A negative answer becomes a failed system call: -5 sets errno to 5 and returns -1.
        if (a < 0) {
            errno = static_cast<int>(-a);
            return -1;
        }
        // Capped so that a write does not claim more than it was offered: an answer of two records
        // to a write of one record returns one. The answer is not negative here, so the cast keeps
        // its value.
        return static_cast<ssize_t>(std::min(static_cast<size_t>(a), count));
    }

private:
    std::deque<long> answers_;
};

// One row is one KeypadInject call: what its writes answer, the line it logs, and how many writes
// are then found in the phone's records.
struct WriteFault {
    std::vector<long> answers;  // of the caller's write, then of the synchronisation
    std::string message;
    // A short write counts, even one that took 0 bytes, because it returned without an error. A
    // failed one does not.
    size_t landed;              // writes that reached the device
};

// Based on PhoneTest directly, as each row puts its own scripted node in the place of the keypad.
class KeypadFaultTest : public PhoneTest {};

TEST_F(KeypadFaultTest, EachFailedOrShortWriteIsLoggedAndAFailedFirstWriteSendsNoSynchronisation)
{
    // The length of the two events injected below, in bytes. The local named record is a length
    // too and hides the function of that name in this test.
    const long whole = 2 * static_cast<long>(kRecord);
    const long record = static_cast<long>(kRecord);
    const WriteFault faults[] = {
        {{-EIO}, "Failed to write to keypad device, errno=5\n", 0},
        {{-ENODEV}, "Failed to write to keypad device, errno=19\n", 0},
        {{whole - 1}, "Short write, len=" + std::to_string(whole - 1) + "\n", 1},
        {{0}, "Short write, len=0\n", 1},
        {{whole, -EIO}, "Failed to write EV_SYN to keypad device, errno=5\n", 1},
        {{whole, 0}, "Short write of EV_SYN, len=0\n", 2},
        {{whole, record - 1}, "Short write of EV_SYN, len=" + std::to_string(record - 1) + "\n", 2},
    };
    const std::vector<input_event> events = {event(EV_KEY, 30, 1), event(EV_KEY, 30, 0)};
    for (const WriteFault &f : faults) {
        SCOPED_TRACE(f.message);
        // The node has to be in place before boot(), because the library opens the keypad while it
        // loads. Booting again for each row makes it open that row's node, and the row's log and
        // writes are then expected to stand alone.
        phone.node(kKeypadDevice, std::make_shared<ScriptedWrites>(f.answers));
        boot();
        EXPECT_EQ(TOVAN_FN(*lib, KeypadInject)(events.data(), static_cast<int>(whole)), -1);
        EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadInject", f.message)));
        auto writes = phone.writes(kKeypadDevice);
        ASSERT_EQ(writes.size(), f.landed);
        if (f.landed > 0) {
            // A short write may be recorded with fewer bytes than were passed, so the comparison
            // covers a prefix as long as the record itself.
            EXPECT_EQ(writes[0], bytes(events).substr(0, writes[0].size()));
        }
        if (f.landed > 1) {
            EXPECT_EQ(writes[1], kSyn.substr(0, writes[1].size()));
        }
    }
}

// ---- Debounce delay ----

TEST_F(KeypadTest, TheDebounceDelayIsReadAsADecimalNumber)
{
    boot();
    auto get = TOVAN_FN(*lib, KeypadGetDebounceDelay);
    unsigned delay = 7;
    EXPECT_EQ(get(&delay), 0);
    EXPECT_EQ(delay, 30u);
    // The file changes while the library is loaded, and the new number must come back at once: the
    // delay is read from the file at each call and not remembered. The line end after the digits
    // does no harm.
    phone.file(kKeypadDebounce, "100\n");
    EXPECT_EQ(get(&delay), 0);
    EXPECT_EQ(delay, 100u);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(KeypadTest, AnUnreadableDebounceDelayFailsWithTheResultAndErrnoAndWritesNoValue)
{
    boot();
    auto get = TOVAN_FN(*lib, KeypadGetDebounceDelay);
    unsigned delay = 7;
    EXPECT_EQ(get(nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadGetDebounceDelay", "delay is NULL pointer\n")));
    // The null pointer is refused before the attribute is opened.
    EXPECT_THAT(phone.opens(), IsEmpty());
    phone.clear_log();
    phone.file(kKeypadDebounce, "fast\n");
    EXPECT_EQ(get(&delay), -1);
    // For a text without digits rc is 0, and a failed conversion need not set errno. The number
    // after "errno=" is therefore left open, and only the start of the line is compared.
    ASSERT_EQ(phone.log().size(), 1u);
    EXPECT_THAT(phone.log()[0], ::testing::StartsWith(keypad_line(
                                    "KeypadGetDebounceDelay", "Failed to read key debounce delay, rc=0, errno=")));
    phone.clear_log();
    phone.remove(kKeypadDebounce);
    // With the file gone the open itself fails, so rc is -1 and errno is known: 2, no such file.
    EXPECT_EQ(get(&delay), -1);
    EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadGetDebounceDelay",
                                                     "Failed to read key debounce delay, rc=-1, errno=2\n")));
    // Checked once for both failures above, since the 7 was never set again in between.
    EXPECT_EQ(delay, 7u);
}

TEST_F(KeypadTest, OnlyDelaysFrom20To100AreWritten)
{
    boot();
    auto set = TOVAN_FN(*lib, KeypadSetDebounceDelay);
    // 19 and 101 lie just outside the range. 0x80000014 is 20 with the top bit set, and 0xFFFFFFEC
    // is -20 when read as signed, so losing the high bit or the sign would let them through.
    for (unsigned refused : {0u, 19u, 101u, 1000u, UINT_MAX, 0x80000014u, 0xFFFFFFECu}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(set(refused), -1);
        EXPECT_THAT(phone.log(), ElementsAre(keypad_line("KeypadSetDebounceDelay",
                                                         "wrong settings for key debounce delay (valid 20 - 100ms)\n")));
        EXPECT_THAT(phone.opens(), IsEmpty());
        phone.clear_log();
    }
    // Both ends of the range are accepted. 55 comes after 100 so that a shorter number replaces a
    // longer one, and the contents must then be "55" with no digit left over.
    for (unsigned taken : {20u, 100u, 55u}) {
        EXPECT_EQ(set(taken), 0);
        EXPECT_THAT(phone.writes(kKeypadDebounce), ElementsAre(std::to_string(taken)));
        EXPECT_EQ(phone.contents(kKeypadDebounce), std::to_string(taken));
        phone.clear_records();
    }
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(KeypadTest, AFailedDebounceWriteNamesTheAttributeAndErrno)
{
    boot();
    phone.fail(kKeypadDebounce, Op::Open, EACCES, 1);
    EXPECT_EQ(TOVAN_FN(*lib, KeypadSetDebounceDelay)(50), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(keypad_line("KeypadSetDebounceDelay",
                                        "failed to write key debounce delay: "
                                        "/sys/class/input/input0/device/debounce_delay error no. 13: "
                                        "Permission denied\n")));
    phone.clear_log();
    // This time the open succeeds and the write itself fails. The message is the same apart from
    // the error.
    phone.fail(kKeypadDebounce, Op::Write, EINVAL, 1);
    EXPECT_EQ(TOVAN_FN(*lib, KeypadSetDebounceDelay)(50), -1);
    EXPECT_THAT(phone.log(),
                ElementsAre(keypad_line("KeypadSetDebounceDelay",
                                        "failed to write key debounce delay: "
                                        "/sys/class/input/input0/device/debounce_delay error no. 22: "
                                        "Invalid argument\n")));
    // Neither failure changed the attribute: it still holds the text the fixture gave it.
    EXPECT_EQ(phone.contents(kKeypadDebounce), "30\n");
}

// ---- Touch screen ----

TEST_F(KeypadTest, EachTouchScreenEntryPointIsAFunctionOfItsOwnThatFailsAndTouchesNothing)
{
    boot();
    const char *const names[] = {"enable_tsc", "disable_tsc", "refresh_calibparam", "RestoreDefaultPointerCal",
                                 "inject_event_tsc", "start_calibration_tsc", "get_calibration_event_tsc",
                                 "complete_calibration_tsc", "cancel_calibration_tsc", "cleanup_calibration_tsc"};
    // Queued first, so that an entry point that read the keypad would take it away.
    press_key(phone, 30, 1);
    // A set drops duplicates. If two names led to the same function, it would end up with fewer
    // addresses than there are names.
    std::set<void *> addresses;
    for (const char *name : names) {
        SCOPED_TRACE(name);
        // Looked up by name and called without arguments, which is enough for functions that only
        // return -1.
        auto fn = lib->fn<int()>(name);
        ASSERT_NE(fn, nullptr);
        addresses.insert(reinterpret_cast<void *>(fn));
        EXPECT_EQ(fn(), -1);
    }
    EXPECT_EQ(addresses.size(), std::size(names));
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_THAT(phone.writes(kKeypadDevice), IsEmpty());
    EXPECT_THAT(injected_events(phone), IsEmpty());
    // The key is still queued: nothing read the device.
    Buffer b = untouched();
    ASSERT_EQ(TOVAN_FN(*lib, KeypadRead)(b.data(), 3), 0);
    EXPECT_EQ(b, record('k', 1, 30));
}

}  // namespace
