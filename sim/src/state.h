// What the virtual phone holds while it is live: the sandbox, the fds that
// the jail handed out and their nodes, the faults and the records.
#pragma once

#include <pthread.h>

#include <cstdio>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "tovansim/node.h"
#include "tovansim/phone.h"
#include "tovansim/uevent.h"

namespace tovansim::detail {

struct OpenFile {
    std::string path;  // phone path
    std::shared_ptr<Node> node;
    // As the caller opened it, where the backing object may be open
    // otherwise (an event device's FIFO is read-write so that reads block);
    // -1: the backing object's.
    int access_mode = -1;
};

// When an armed fault fires: the calls after the first `skip`, `remaining`
// of them (< 0: all), each with probability `chance` drawn from `draw`.
struct When {
    int remaining = -1;
    int skip = 0;
    double chance = 1.0;
    std::minstd_rand draw{};
    // Counts one call; whether the fault hits it.
    bool fires();
};

struct Fault {
    int error;
    When when;
};

struct PlatformOverride {
    int result;
    int error;
    When when;
};

// What a test observes. A whole-program session keeps none of it in memory:
// its tools read the phone's files and the command file instead.
struct Records {
    bool keep = true;
    std::map<std::string, std::vector<std::string>> writes;
    std::vector<OpenRecord> opens;
    std::vector<IoctlRecord> ioctls;
    std::vector<std::string> commands;
    std::vector<std::string> platform_calls;
    std::vector<NetlinkBind> netlink_binds;
};

// What a command run through popen prints and how it ends.
struct CommandOutput {
    std::string prefix;
    std::string text;
    int status;        // exit status; negative: popen fails with errno -status
    bool unreadable;   // reading the stream fails (EISDIR)
};

// A sweep over a call's accesses (see Phone::sweep).
struct Sweep {
    bool recording = false;
    std::vector<std::string> accesses;
    long fail = -1;
    AccessFault fault;
    std::string cut;  // the path whose next read or write the failed access cuts short
};

// Everything a live phone holds; replaced as a whole when the phone goes.
struct Live {
    std::string root;      // empty: no phone is live
    bool session = false;  // a whole program on a phone laid out on disk
    bool strict = false;   // host paths off the allow list are refused
    std::vector<std::string> allowed;  // host prefixes strict mode allows
    std::string cwd;       // the working directory's phone path; "" on the host
    std::map<int, OpenFile> fds;
    // What stands for an attribute in an epoll set: (epoll fd, attribute fd)
    // -> an eventfd that is always ready.
    std::map<std::pair<int, int>, int> epoll_stand_ins;
    std::map<std::string, std::shared_ptr<Node>> nodes;  // by phone path
    // By phone path, operation and request (an ioctl's or fcntl's; 0: any).
    std::map<std::tuple<std::string, Op, unsigned long>, Fault> faults;
    std::map<std::string, size_t> short_writes;
    std::map<std::string, std::deque<std::string>> read_scripts;
    std::map<std::string, unsigned> write_delays;
    std::vector<std::pair<std::string, int>> command_statuses;
    std::vector<CommandOutput> command_outputs;
    std::map<FILE *, int> popen_statuses;  // the wait status each open command stream ends with
    std::map<std::pair<std::string, std::string>, PlatformOverride> platform;
    std::map<std::string, unsigned> call_delays;  // platform function -> microseconds
    Records records;
    Sweep sweep;
    // A whole program's time is real unless tovan-sim --virtual-time: sleeps
    // sleep and a set clock runs with the host's (see tovansim/clock.h).
    bool real_time = false;
    uint64_t slept_ns = 0;  // the virtual clock of sleep and its kin
    // The wall clock once settimeofday set it (see tovansim/clock.h).
    bool clock_set = false;
    int64_t clock_ns = 0;          // the time set, in ns since the epoch
    uint64_t clock_slept_ns = 0;   // slept_ns when it was set
    int64_t clock_offset_ns = 0;   // the time set less the host's clock then
    bool clock_file_refused = false;  // an unreadable session clock was reported
    // Uevents of a tool's plug that found no socket open: the next uevent
    // socket bound gets them (see tovansim_usb).
    std::vector<std::string> pending_uevents;
};

// The sim's own lock, taken past the interposers so that injected mutex
// faults never hit the sim itself.
class SimMutex {
public:
    void lock();
    void unlock();

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

struct State : Live {
    SimMutex mu;
    // The node that serves a phone path: one a model attached, else the
    // attribute or plain-file kind its place gives it.
    std::shared_ptr<Node> node_for(const std::string &phone) const;
    // Closes every fd the jail handed out and forgets the phone (mu held).
    void reset();
    // Takes one use of a counted fault, the request's before any request's;
    // returns its errno or 0.
    int take_fault(const std::string &path, Op op, unsigned long request = 0);
    // take_fault without counting an access: a second name of the same one.
    int armed_fault(const std::string &path, Op op, unsigned long request = 0);
    // Counts an access named `what` while sweeping; the fault for it when it
    // is the one the sweep fails.
    std::optional<AccessFault> swept(std::string_view what);
};

// Held while the real platform library serves a store or device-tree call:
// its own accesses are the call's, which a sweep fails as one.
struct PlatformCall {
    PlatformCall();
    ~PlatformCall();
    PlatformCall(const PlatformCall &) = delete;
    PlatformCall &operator=(const PlatformCall &) = delete;
};

State &state();
State *make_state();
// Attaches the models that root/.sim/devices names (mu held, or s not yet shared).
void attach_models(State &s, const std::string &root);

// Counts entries into the sim; an interposer entered while the sim is already
// working on this thread was called by the sim itself.
struct Internal {
    Internal();
    ~Internal();
    Internal(const Internal &) = delete;
    Internal &operator=(const Internal &) = delete;
    // Test code (a driver's handler) runs outside the sim's own accounting.
    void pause();
    void resume();
    bool nested;
};
extern std::atomic<int> violations;

// The step every interposer enters through. A call the sim made itself
// (nested) is counted as a violation and passes straight through; any other
// takes the sim's lock.
class Entry {
    Internal in_;  // first: it counts the entry before anything else runs

public:
    enum Locking { kLock, kNoLock };
    // kNoLock: for calls that touch only thread-local state.
    explicit Entry(Locking locking = kLock);
    bool nested() const { return in_.nested; }
    void pause() { in_.pause(); }
    void resume() { in_.resume(); }
    State &s;
    std::unique_lock<SimMutex> lock;
};

// Thread-local faults of the calls that name no path.
struct CallFault {
    int result = 0;
    int remaining = 0;
    int skip = 0;
};
CallFault &call_fault(Call call);
void arm_call_fault(Call call, CallFault fault);
// The armed fault's result for this call of the thread, or 0 to run it.
int take_call_fault(Call call);

// Holds a platform call as Phone::delay_call asked; takes and gives back e's lock.
void hold_call(State &s, std::unique_lock<SimMutex> &lock, const char *function);

bool is_attribute(std::string_view phone_path);
// The phone's wall clock in ns, as time() and clock_gettime read it.
int64_t phone_time_ns();
void diagnose(const char *what, const char *path, const char *why = "not on the virtual phone");

}  // namespace tovansim::detail
