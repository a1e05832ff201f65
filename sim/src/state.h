// What the virtual phone holds while it is live: the sandbox, the fds that
// the jail handed out, the drivers, the faults and the records.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tovansim/phone.h"

namespace tovansim::detail {

enum class Kind { Attribute, Device, Stream, File };

struct FdInfo {
    std::string path;  // phone path
    Kind kind;
};

struct Fault {
    int error;
    int remaining;  // < 0: forever
};

struct Device {
    IoctlHandler handler;
    RecordSize size;
};

struct PlatformOverride {
    int result;
    int error;
    int remaining;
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

struct State {
    SimMutex mu;
    std::string root;  // empty: no phone is live
    bool session = false;  // a whole program on a phone laid out on disk
    std::map<int, FdInfo> fds;
    std::map<std::string, Device> devices;
    std::map<std::string, int> streams;  // path -> socket type
    std::map<std::string, int> stream_peers;
    std::map<std::pair<std::string, Op>, Fault> faults;
    std::map<std::string, size_t> short_writes;
    std::map<std::string, std::deque<std::string>> read_scripts;
    std::map<std::string, unsigned> write_delays;
    std::vector<std::pair<std::string, int>> command_statuses;
    std::map<std::pair<std::string, std::string>, PlatformOverride> platform;

    std::map<std::string, std::vector<std::string>> write_log;
    std::vector<OpenRecord> open_log;
    std::vector<IoctlRecord> ioctl_log;
    std::vector<std::string> command_log;
};

State &state();
State *make_state();
// Attaches what root/.sim/devices names (the caller holds s.mu or owns s).
void attach_devices(State &s, const std::string &root);
void attach_net_driver(State &s, const std::string &path, const std::string &root);
// Lays out the LEDs a profile's "leds"/"led" line names; "" or what is wrong.
std::string lay_out_leds(const std::string &line, const std::string &root);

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

// Thread-local faults of the calls that name no path.
struct CallFault {
    int result = 0;
    int remaining = 0;
    int skip = 0;
};
CallFault &call_fault(Call call);

// The phone path that `path` names when it lies inside the jail, or "" when it
// is a host path that passes through. Sets *denied for a jailed path that
// cannot be served (no live phone, or escaping the sandbox).
std::string jailed(const State &s, const char *path, bool *denied);
bool is_attribute(std::string_view phone_path);

// Takes one use of a counted fault; returns its errno or 0.
int take_fault(State &s, const std::string &path, Op op);

void diagnose(const char *what, const char *path);

}  // namespace tovansim::detail
