/*
 * Keeps the process-wide state of the virtual phone and the accounting around it. Code enters
 * through Entry, which raises a per-thread depth counter and, on an outermost entry, locks the
 * shared State unless told not to; a nested entry is counted in violations and takes no lock.
 * Faults come from two places: per-thread slots for calls that name no path, and the shared sweep
 * and fault map for accesses by path. The phone's contents sit in State's Live base, which reset
 * replaces while the mutex stays in place.
 */
#include "state.h"

#include <cerrno>
#include <cstring>

#include "faults/faults.h"
#include "real.h"
#include "trace/trace.h"

namespace tovansim::detail {

namespace {
thread_local int depth = 0;
// Indexed by Call's numeric value, so those values must stay within 0 to 3.
thread_local CallFault call_faults[4];
// Set for good once any thread arms a fault of the call: until then an
// interposer of a lock or cancel-state call runs the real one at once.
std::atomic<bool> call_fault_armed[4];
thread_local int platform_depth = 0;

// Matches whole path components: "/sys/class" is under "/sys", "/system" is not.
bool under(std::string_view path, std::string_view prefix)
{
    return path.starts_with(prefix) &&
           (path.size() == prefix.size() || path[prefix.size()] == '/');
}
}  // namespace

std::atomic<int> violations{0};

void SimMutex::lock() { real::pthread_mutex_lock(&mutex_); }
void SimMutex::unlock() { real::pthread_mutex_unlock(&mutex_); }

State &state()
{
    static State *s = make_state();  // never destroyed: interposers may run during exit
    return *s;
}

Internal::Internal() : nested(depth > 0) { ++depth; }
Internal::~Internal() { --depth; }
void Internal::pause() { --depth; }
void Internal::resume() { ++depth; }

Entry::Entry(Locking locking) : s(state())
{
    // A nested entry must not lock: this thread may already hold s.mu, which is not recursive, and
    // would wait on itself.
    if (in_.nested) ++violations;
    else if (locking == kLock) lock = std::unique_lock(s.mu);
}

CallFault &call_fault(Call call) { return call_faults[static_cast<int>(call)]; }

void arm_call_fault(Call call, CallFault fault)
{
    call_fault_armed[static_cast<int>(call)].store(true, std::memory_order_relaxed);
    call_fault(call) = fault;
}

// With skip 1 and remaining 2, the first call gets 0, the next two get the result and the fourth
// gets 0 again.
int take_call_fault(Call call)
{
    // Only the thread that armed a fault takes it, so its own store is seen.
    if (!call_fault_armed[static_cast<int>(call)].load(std::memory_order_relaxed)) return 0;
    Entry e(Entry::kNoLock);
    if (e.nested()) return 0;
    CallFault &f = call_fault(call);
    if (f.remaining <= 0) return 0;
    if (f.skip > 0) {
        --f.skip;
        return 0;
    }
    --f.remaining;
    return f.result;
}

void hold_call(State &s, std::unique_lock<SimMutex> &lock, const char *function)
{
    auto delay = s.call_delays.find(function);
    if (delay == s.call_delays.end()) return;
    // Copied before the unlock, since another thread may change the map while this one sleeps.
    unsigned us = delay->second;
    lock.unlock();
    real::usleep(us);
    lock.lock();
}

bool is_attribute(std::string_view phone_path)
{
    return under(phone_path, "/sys") || under(phone_path, "/proc");
}

std::shared_ptr<Node> State::node_for(const std::string &phone) const
{
    static const auto attribute = std::make_shared<AttributeNode>();
    static const auto file = std::make_shared<FileNode>();
    if (auto it = nodes.find(phone); it != nodes.end()) return it->second;
    return is_attribute(phone) ? std::shared_ptr<Node>(attribute) : std::shared_ptr<Node>(file);
}

void State::reset()
{
    // A command stream left open goes with its FILE.
    for (auto &[stream, status] : popen_statuses) {
        // Dropped from fds first, because fclose closes the descriptor and the loop below would
        // close the same number again.
        fds.erase(fileno(stream));
        real::fclose(stream);
    }
    for (auto &[fd, open] : fds) real::close(fd);
    for (auto &[key, ready] : epoll_stand_ins) real::close(ready);
    static_cast<Live &>(*this) = Live{};
}

// Skipped calls and failed draws leave `remaining` as it is; a negative count is never used up.
bool When::fires()
{
    if (skip > 0) {
        --skip;
        return false;
    }
    if (remaining == 0 || (chance < 1.0 && !std::bernoulli_distribution(chance)(draw))) return false;
    if (remaining > 0) --remaining;
    return true;
}

PlatformCall::PlatformCall() { ++platform_depth; }
PlatformCall::~PlatformCall() { --platform_depth; }

std::optional<AccessFault> State::swept(std::string_view what)
{
    if (!sweep.recording || platform_depth > 0) return std::nullopt;
    sweep.accesses.emplace_back(what);
    // `fail` counts from 0: with 2, the third access recorded is the one hit.
    if (static_cast<long>(sweep.accesses.size()) - 1 != sweep.fail) return std::nullopt;
    return sweep.fault;
}

int State::take_fault(const std::string &path, Op op, unsigned long request)
{
    if (sweep.recording)
        if (auto hit = swept(access_name(path, op, request))) {
            if (hit->kind == AccessFault::Error) return hit->value;
            if (hit->kind == AccessFault::Short && (op == Op::Read || op == Op::Write)) sweep.cut = path;
        }
    return armed_fault(path, op, request);
}

int State::armed_fault(const std::string &path, Op op, unsigned long request)
{
    auto it = faults.find({path, op, request});
    // The any-request entry is tried only when the exact one is absent, not when it exists but
    // does not fire.
    if (it == faults.end() && request != 0) it = faults.find({path, op, 0});
    if (it == faults.end() || !it->second.when.fires()) return 0;
    int error = it->second.error;
    if (trace::on()) [[unlikely]] trace::fault(*this, path, op, request, error);
    if (it->second.when.remaining == 0) faults.erase(it);
    return error;
}

void diagnose(const char *what, const char *path, const char *why)
{
    char line[512];
    int n = snprintf(line, sizeof line, "tovansim: %s %s: %s\n", what, path ? path : "(null)", why);
    // snprintf returns the untruncated length, so the write is capped at the 511 characters the
    // buffer can hold.
    if (n > 0) real::write(2, line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

}  // namespace tovansim::detail
