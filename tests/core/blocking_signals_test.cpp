// The six blocking calls under signals and cancellation: a handler without
// SA_RESTART ends a wait with -1, EINTR and the call's read or select line,
// and the next call gets the next event; with SA_RESTART the read waits go on
// while the USB wait's select still ends; a thread cancelled in a wait leaves
// nothing that stops the next call on another thread.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "phone_test.h"
#include "tovan/buttonmodule.h"
#include "tovan/charger.h"
#include "tovan/keypad.h"
#include "tovan/usb.h"
#include "tovan/usbhid.h"
#include "tovansim/bytestream.h"
#include "tovansim/hiddev.h"
#include "tovansim/keypad.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr char kCharger[] = "/dev/chscharger_fault";
constexpr char kOverload[] = "/dev/usb_overload";
constexpr char kRequest[] = "/dev/bmreq";
constexpr char kSlave[] = "/dev/bm_slave";

// What one call returned: its result, errno right after it, and what it
// stored, as text.
struct Outcome {
    int rc = -2;
    int error = 0;
    std::string got;
};

class BlockingSignalTest;

struct BlockingCase {
    const char *name;
    std::function<void(BlockingSignalTest &)> give;  // the device, before the boot
    std::function<Outcome(BlockingSignalTest &)> call;
    std::function<void(BlockingSignalTest &)> deliver;  // one event, from the driver's side
    std::string event;                                 // what the call stores for it
    std::string eintr_line;
    std::vector<std::string> reopened;  // what the next call opens after an EINTR
    bool restarts;                      // SA_RESTART lets the wait go on
    std::function<void(BlockingSignalTest &)> close;  // ends what the library keeps open
};

void PrintTo(const BlockingCase &c, std::ostream *os) { *os << c.name; }

std::atomic<int> g_handled{0};
void on_signal(int) { g_handled.fetch_add(1); }

// Host time: a test's phone answers sleeps at once.
void pause_1ms()
{
    timespec ms{0, 1000000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ms, nullptr);
}

bool eventually(const std::function<bool()> &condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pause_1ms();
    }
    return true;
}

// A thread asleep in the kernel, not on a lock: state 'S' and a wait channel
// that is no futex (where the kernel names none, the state alone).
bool asleep_in_kernel(pid_t tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::string stat, wchan;
    std::getline(std::ifstream(task + "/stat"), stat);
    std::getline(std::ifstream(task + "/wchan"), wchan);
    auto paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
    return stat[paren + 2] == 'S' && wchan.find("futex") == std::string::npos;
}

// One call of the row on a thread of its own.
class Waiter {
public:
    Waiter(BlockingSignalTest &test, const BlockingCase &c) : test_(test), case_(c)
    {
        EXPECT_EQ(pthread_create(&thread_, nullptr, &Waiter::run, this), 0);
    }
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;
    ~Waiter()
    {
        if (joined_) return;
        pthread_cancel(thread_);
        if (!join())
            pthread_detach(thread_);  // stuck for good: the test has failed already
    }

    bool blocked() const
    {
        return eventually([this] { return !done_ && tid_ != 0 && asleep_in_kernel(tid_); });
    }
    bool still_waiting() const { return !done_; }
    // Back asleep after a signal's handler ran, or ended by it.
    bool settled() const
    {
        return eventually([this] { return done_ || asleep_in_kernel(tid_); });
    }
    void signal() const { EXPECT_EQ(pthread_kill(thread_, SIGUSR1), 0); }
    void cancel() const { EXPECT_EQ(pthread_cancel(thread_), 0); }

    // The thread's end: its outcome, or nothing when it was cancelled.
    std::optional<Outcome> finish()
    {
        if (!join()) {
            ADD_FAILURE() << "the call did not return";
            return {};
        }
        if (result_ == PTHREAD_CANCELED) return {};
        return outcome_;
    }

private:
    // Joined by the clock, not by a flag the thread sets on its way out:
    // under qemu-arm a cancelled thread ends without running its clean-ups.
    // The timed join, which ThreadSanitizer knows as a join (it does not
    // know pthread_clockjoin_np, and would see the outcome's read race).
    bool join()
    {
        timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 30;
        joined_ = pthread_timedjoin_np(thread_, &result_, &deadline) == 0;
        return joined_;
    }

    static void *run(void *self)
    {
        auto *w = static_cast<Waiter *>(self);
        w->tid_ = gettid();
        w->outcome_ = w->case_.call(w->test_);
        w->done_ = true;
        return nullptr;
    }

    BlockingSignalTest &test_;
    const BlockingCase &case_;
    pthread_t thread_{};
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> done_{false};
    bool joined_ = false;
    void *result_ = nullptr;
    Outcome outcome_;
};

class BlockingSignalTest : public PhoneTest, public ::testing::WithParamInterface<BlockingCase> {
public:
    Phone &device_side() { return phone; }
    Library &library() { return *lib; }
    Hiddev hid;

protected:
    void SetUp() override
    {
        g_handled = 0;
        GetParam().give(*this);
        boot();
    }

    void TearDown() override
    {
        GetParam().close(*this);
        PhoneTest::TearDown();
        sigaction(SIGUSR1, &old_, nullptr);
    }

    void handle_signal(int flags)
    {
        struct sigaction action = {};
        action.sa_handler = on_signal;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &old_), 0);
    }

    std::vector<std::string> opened() const
    {
        std::vector<std::string> paths;
        for (auto &o : phone.opens()) paths.push_back(o.path);
        return paths;
    }

    // A call blocked in its wait, on a thread of its own; the log and the
    // records then start afresh. Null when the call did not block.
    std::unique_ptr<Waiter> blocked_wait()
    {
        auto waiter = std::make_unique<Waiter>(*this, GetParam());
        if (!waiter->blocked()) return nullptr;
        phone.clear_log();
        phone.clear_records();
        return waiter;
    }

    // The driver's next event releases the blocked `waiter` with it; the
    // call opened `opens` on its way.
    void released_by_the_next_event(Waiter &waiter, const std::vector<std::string> &opens)
    {
        const BlockingCase &c = GetParam();
        c.deliver(*this);
        auto outcome = waiter.finish();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->rc, 0);
        EXPECT_EQ(outcome->got, c.event);
        EXPECT_THAT(phone.log(), IsEmpty());
        EXPECT_THAT(opened(), ElementsAreArray(opens)) << "what the call opened";
    }

    // A wait ended by the signal, then the next call on another thread.
    void ended_with_eintr_then_next_call(Waiter &waiter)
    {
        const BlockingCase &c = GetParam();
        auto outcome = waiter.finish();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->rc, -1);
        EXPECT_EQ(outcome->error, EINTR);
        EXPECT_EQ(g_handled, 1);
        EXPECT_THAT(phone.log(), ElementsAre(c.eintr_line));
        phone.clear_log();
        next_call_gets_the_next_event(c.reopened);
    }

    void next_call_gets_the_next_event(const std::vector<std::string> &opens)
    {
        Waiter next(*this, GetParam());
        ASSERT_TRUE(next.blocked());
        released_by_the_next_event(next, opens);
    }

    struct sigaction old_ = {};
};

std::string hex_bytes(const unsigned char *bytes, size_t n)
{
    std::string text;
    char one[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(one, sizeof one, i ? " %02x" : "%02x", bytes[i]);
        text += one;
    }
    return text;
}

// What the call stored counts only when it succeeded.
Outcome result(int rc, int error, std::string got)
{
    return {rc, error, rc == 0 ? std::move(got) : std::string()};
}

void feed(Phone &phone, const char *path, char byte)
{
    ASSERT_EQ(write(phone.stream_peer(path), &byte, 1), 1);
}

Outcome wait_charger(BlockingSignalTest &t)
{
    uint32_t event = 77;
    int rc = TOVAN_FN(t.library(), Chs_Charger_WaitForEvent)(&event);
    int error = errno;
    return result(rc, error, "event=" + std::to_string(event));
}

const BlockingCase kCases[] = {
    {"KeypadRead", [](BlockingSignalTest &t) { give_keypad(t.device_side(), 30); },
     [](BlockingSignalTest &t) {
         unsigned char key[3] = {};
         int rc = TOVAN_FN(t.library(), KeypadRead)(key, 3);
         int error = errno;
         return result(rc, error, hex_bytes(key, 3));
     },
     [](BlockingSignalTest &t) { press_key(t.device_side(), 30, 1); }, "6b 01 1e",
     lib_line("KeypadRead", "drvKEYPAD.cpp", "Could not read keypad device, errno=4\n"), {}, true,
     [](BlockingSignalTest &) {}},
    {"UsbhidRead", [](BlockingSignalTest &t) { t.hid.attach(t.device_side()); },
     [](BlockingSignalTest &t) {
         UsbhidEvent events[64] = {};
         unsigned count = 0;
         int rc = TOVAN_FN(t.library(), UsbhidRead)(events, &count);
         int error = errno;
         std::string got;
         for (unsigned i = 0; i < count; ++i) {
             char one[32];
             snprintf(one, sizeof one, "%s%04x:%04x=%u", i ? " " : "", events[i].usage_page, events[i].usage_id,
                      events[i].value);
             got += one;
         }
         return result(rc, error, got);
     },
     [](BlockingSignalTest &t) { t.hid.send(0x000b0020, 1); }, "000b:0020=1",
     lib_line("UsbhidRead", "drvUSBHID.cpp", "error reading hid device: errno 4\n"), {}, true,
     [](BlockingSignalTest &t) {
         for (int fd : t.hid.open_descriptors()) close(fd);
     }},
    {"Usb_WaitForUsbEvent", [](BlockingSignalTest &t) { t.device_side().report_device(kOverload); },
     [](BlockingSignalTest &t) {
         UsbEvent event = {};
         int rc = TOVAN_FN(t.library(), Usb_WaitForUsbEvent)(&event);
         int error = errno;
         return result(rc, error, "type=" + std::to_string(event.type) + (event.devpath ? " devpath" : " no devpath"));
     },
     [](BlockingSignalTest &t) { feed(t.device_side(), kOverload, 1); }, "type=2 no devpath",
     lib_line("Usb_WaitForUsbEvent", "drvUSB.cpp",
              "failed to select file descriptors, error no. 4: Interrupted system call\n"),
     {kOverload}, false,
     [](BlockingSignalTest &t) { TOVAN_FN(t.library(), Usb_WaitForUsbEvent)(nullptr); }},
    {"Chs_Charger_WaitForEvent", [](BlockingSignalTest &t) { give_byte_stream(t.device_side(), kCharger); },
     wait_charger, [](BlockingSignalTest &t) { send_bytes(t.device_side(), kCharger, std::string(1, '\0')); },
     "event=1",
     lib_line("Chs_Charger_WaitForEvent", "drvChsCharger.cpp",
              "error reading /dev/chscharger_fault, error no. 4: Interrupted system call\n"),
     {kCharger}, true,
     [](BlockingSignalTest &t) {
         t.device_side().fail(kCharger, Op::Read, EIO, 1);
         wait_charger(t);
     }},
    {"BM_WaitForRequestChange",
     [](BlockingSignalTest &t) {
         t.device_side().dt_node("button");
         t.device_side().stream(kRequest);
     },
     [](BlockingSignalTest &t) {
         int rc = TOVAN_FN(t.library(), BM_WaitForRequestChange)();
         int error = errno;
         return result(rc, error, "changed");
     },
     [](BlockingSignalTest &t) { feed(t.device_side(), kRequest, 'x'); }, "changed",
     lib_line("BM_WaitForRequestChange", "drvBM.cpp", "Failed to read /dev/bmreq, rc=-1, errno=4\n"), {}, true,
     [](BlockingSignalTest &) {}},
    {"BMslave_WaitForEvent",
     [](BlockingSignalTest &t) {
         t.device_side().dt_node("button-slave");
         t.device_side().stream(kSlave);
     },
     [](BlockingSignalTest &t) {
         uint32_t event = 77;
         int rc = TOVAN_FN(t.library(), BMslave_WaitForEvent)(&event);
         int error = errno;
         return result(rc, error, "event=" + std::to_string(event));
     },
     [](BlockingSignalTest &t) { feed(t.device_side(), kSlave, 'A'); }, "event=65",
     lib_line("BMslave_WaitForEvent", "drvBMslave.cpp", "Failed to read /dev/bm_slave, rc=-1, errno=4\n"), {},
     true, [](BlockingSignalTest &) {}},
};

TEST_P(BlockingSignalTest, AHandlerWithoutRestartEndsTheWaitWithEintrAndItsLineAndTheNextCallGetsTheNextEvent)
{
    handle_signal(0);
    auto first = blocked_wait();
    ASSERT_TRUE(first);
    first->signal();
    ended_with_eintr_then_next_call(*first);
}

TEST_P(BlockingSignalTest, WithRestartTheReadWaitsGoOnAndTheUsbWaitStillEnds)
{
    handle_signal(SA_RESTART);
    auto first = blocked_wait();
    ASSERT_TRUE(first);
    first->signal();
    ASSERT_TRUE(eventually([] { return g_handled == 1; }));
    ASSERT_TRUE(first->settled());
    if (GetParam().restarts) {
        EXPECT_TRUE(first->still_waiting()) << "the wait ended on the signal";
        released_by_the_next_event(*first, {});
    } else {
        ended_with_eintr_then_next_call(*first);
    }
}

TEST_P(BlockingSignalTest, AThreadCancelledInTheWaitLeavesNothingThatStopsTheNextCallOnAnotherThread)
{
    auto first = blocked_wait();
    ASSERT_TRUE(first);
    first->cancel();
    EXPECT_FALSE(first->finish()) << "the thread returned instead of being cancelled";
    EXPECT_THAT(phone.log(), IsEmpty());
    // The handles the cancelled wait had open serve the next call as they are.
    next_call_gets_the_next_event({});
}

INSTANTIATE_TEST_SUITE_P(Calls, BlockingSignalTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BlockingCase> &row) { return row.param.name; });

}  // namespace
