// The base of every suite on the virtual phone: one phone per test, the
// library booted on it when the test asks, and afterwards the checks that the
// sim kept to its real calls and that the test left no phone file open.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tovansim/keypad.h"
#include "tovansim/phone.h"

class PhoneTest : public ::testing::Test {
protected:
    // Boots a fresh library instance and forgets its load's log lines and
    // records, so that the test sees only its own calls.
    tovansim::Library &boot()
    {
        load();
        phone.clear_log();
        phone.clear_records();
        return *lib;
    }

    // Boots a fresh library instance and keeps what its load logged and did.
    tovansim::Library &load()
    {
        OpenFiles before = open_files();
        lib = phone.boot();
        // What the load opens stays open for the life of the process by design.
        for (auto &[path, count] : open_files())
            if (count > before[path]) allowed_[path] += count - before[path];
        return *lib;
    }

    // Gives the phone the keypad device that the load opens, so that the load
    // logs nothing: without it the load says the keypad could not be opened.
    void quiet_load() { phone.stream(tovansim::kKeypadDevice); }

    // What the calls since the records were cleared did at the devices: the
    // opens, what was written through them, the requests, the commands and
    // the platform calls, one line each in order of kind.
    std::vector<std::string> device_effect() const
    {
        std::vector<std::string> effect;
        std::map<std::string, bool> written;
        for (auto &o : phone.opens()) {
            effect.push_back("open " + o.path + " " + std::to_string(o.flags));
            if ((o.flags & O_ACCMODE) != O_RDONLY) written[o.path] = true;
        }
        for (auto &[path, _] : written)
            for (auto &w : phone.writes(path)) effect.push_back("write " + path + " " + ::testing::PrintToString(w));
        for (auto &r : phone.ioctls()) {
            std::ostringstream line;
            line << "ioctl " << r.path << " " << std::hex << r.request << (r.null_arg ? " NULL" : "");
            for (uint8_t b : r.bytes) line << " " << unsigned{b};
            effect.push_back(line.str());
        }
        for (auto &c : phone.commands()) effect.push_back("command " + c);
        for (auto &c : phone.platform_calls()) effect.push_back("platform " + c);
        return effect;
    }

    // Closes this process's descriptors of `phone_path`: what a library
    // instance keeps open and cannot close itself any more.
    void close_descriptors(std::string_view phone_path) const
    {
        const std::string target = phone.root() + std::string(phone_path);
        std::vector<int> fds;
        if (DIR *dir = opendir("/proc/self/fd")) {
            while (dirent *entry = readdir(dir)) {
                char link[PATH_MAX];
                std::string name = std::string("/proc/self/fd/") + entry->d_name;
                ssize_t n = readlink(name.c_str(), link, sizeof link - 1);
                if (n > 0 && std::string(link, static_cast<size_t>(n)) == target) fds.push_back(atoi(entry->d_name));
            }
            closedir(dir);
        }
        for (int fd : fds) close(fd);
    }

    // Arms a failure of both the cancellation state and the mutex, for a
    // call that must take neither; faults_still_armed() then tells it did not.
    void arm_guard_faults()
    {
        phone.fail_call(tovansim::Call::SetCancelState, EINVAL);
        phone.fail_call(tovansim::Call::MutexLock, EDEADLK);
    }
    static bool faults_still_armed()
    {
        int old;
        int cancel_rc = pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        int lock_rc = pthread_mutex_lock(&mutex);
        if (lock_rc == 0) pthread_mutex_unlock(&mutex);
        return cancel_rc == EINVAL && lock_rc == EDEADLK;
    }

    // Phone paths open now beyond what was open when the phone was made and
    // what the loads opened; a path is named once per extra descriptor.
    std::vector<std::string> left_open() const
    {
        std::vector<std::string> extra;
        for (auto &[path, count] : open_files()) {
            auto it = allowed_.find(path);
            int allowed = it == allowed_.end() ? 0 : it->second;
            for (int i = allowed; i < count; ++i) extra.push_back(path);
        }
        return extra;
    }

    void TearDown() override
    {
        EXPECT_EQ(tovansim::Phone::internal_violations(), 0);
        EXPECT_THAT(left_open(), ::testing::IsEmpty()) << "phone files left open by the test";
    }

    tovansim::Phone phone;
    std::unique_ptr<tovansim::Library> lib;

private:
    using OpenFiles = std::map<std::string, int>;  // phone path -> descriptors

    // The sim's own account of the fds it handed out (streams are sockets,
    // which only it can name), and the process's fd table for what the sim
    // serves without tracking, such as directories of the sandbox.
    OpenFiles open_files() const
    {
        OpenFiles files;
        for (auto &path : phone.open_fds()) ++files[path];
        OpenFiles seen;
        const std::string root = phone.root();
        if (DIR *dir = opendir("/proc/self/fd")) {
            while (dirent *entry = readdir(dir)) {
                if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(dir)) continue;
                std::string link = std::string("/proc/self/fd/") + entry->d_name;
                char target[PATH_MAX];
                ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
                if (n <= 0) continue;
                std::string path(target, static_cast<size_t>(n));
                // The phone's own files (its captured output, its trace) are not the phone's.
                if (path.starts_with(root + "/") && !path.starts_with(root + "/.sim/"))
                    ++seen[path.substr(root.size())];
            }
            closedir(dir);
        } else {
            ADD_FAILURE() << "cannot list /proc/self/fd";
        }
        // A tracked fd shows in both; count each descriptor once.
        for (auto &[path, count] : seen)
            if (count > files[path]) files[path] = count;
        return files;
    }

    // Constructed after the phone, so the phone's own descriptors count as there.
    OpenFiles allowed_ = open_files();
};

// ---- The module guard's faults ----

// A failure of one step of a module's guard: cancellation disabled, the
// mutex locked, the mutex unlocked, cancellation restored, in the order the
// guard takes them. The guard logs it once under the guarded function's name
// and passes over it: the function's result and work are a healthy call's.
struct GuardFault {
    const char *step;  // for the case's name
    void (*arm)(tovansim::Phone &);
    const char *message;
};
inline void PrintTo(const GuardFault &f, std::ostream *os) { *os << f.step; }

inline const GuardFault kGuardFaults[] = {
    {"CancelOff", [](tovansim::Phone &p) { p.fail_call(tovansim::Call::SetCancelState, EINVAL); },
     "Call to pthread_setcancelstate failed, rc=22\n"},
    {"Lock", [](tovansim::Phone &p) { p.fail_call(tovansim::Call::MutexLock, EINVAL); },
     "Call to pthread_mutex_lock failed, rc=22\n"},
    // The mutex then stays held: each case has a library of its own.
    {"Unlock", [](tovansim::Phone &p) { p.fail_call(tovansim::Call::MutexUnlock, EPERM); },
     "Call to pthread_mutex_unlock failed, rc=1\n"},
    // The call after the one that disabled cancellation.
    {"CancelRestore", [](tovansim::Phone &p) { p.fail_call(tovansim::Call::SetCancelState, EAGAIN, 1, 1); },
     "Call to pthread_setcancelstate failed, rc=11\n"},
};
// The cancellation-only guard's steps.
inline const GuardFault kCancelGuardFaults[] = {kGuardFaults[0], kGuardFaults[3]};

// A function behind a guard, called as a test calls it: `name` names the
// case (the function called, and what readies it when that matters),
// `logs_as` the function whose guard logs when `name` is not it; `ready` readies a booted library for the call (nullptr:
// nothing to do); `result` is a healthy call's.
struct GuardedCall {
    const char *name;
    int (*call)(tovansim::Library &);
    int result;
    const char *logs_as = nullptr;
    void (*ready)(tovansim::Library &) = nullptr;
};
inline void PrintTo(const GuardedCall &c, std::ostream *os) { *os << c.name; }

using GuardCase = std::tuple<GuardedCall, GuardFault>;

// Every guarded call of a module with every fault of its guard, named
// "call_step".
template <class Calls, class Faults>
auto guard_cases(const Calls &calls, const Faults &faults)
{
    return ::testing::Combine(::testing::ValuesIn(calls), ::testing::ValuesIn(faults));
}
inline std::string guard_case_name(const ::testing::TestParamInfo<GuardCase> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).step;
}

// The fixture of a module's guard cases, on the module's own fixture
// `Base`: the call made healthy and then with the fault armed, each on a
// library booted for it, gives the same result and the same effect, and the
// faulty call logs the fault's line alone, under the guarded function's
// name. A module's fixture lays out the devices afresh for each run
// (prepare()), may see more of the effect (effect()), and ends what a call
// left open (done()); a library whose unlock failed keeps its mutex, so
// done() takes no guard.
template <class Base>
class GuardFaultTest : public Base, public ::testing::WithParamInterface<GuardCase> {
protected:
    virtual void prepare() {}
    virtual std::vector<std::string> effect() { return this->device_effect(); }
    virtual void done() {}

    // `file`: the module's source file, which its lines name.
    void expect_fault_passed_over(std::string_view file)
    {
        const auto &[c, fault] = this->GetParam();
        const std::vector<std::string> healthy = run(c, nullptr);
        ASSERT_FALSE(healthy.empty());
        EXPECT_EQ(healthy[0], "result " + std::to_string(c.result));
        EXPECT_THAT(this->phone.log(), ::testing::IsEmpty()) << "the healthy call";
        done();
        EXPECT_EQ(run(c, &fault), healthy) << "not the result and effect of a healthy call";
        EXPECT_THAT(this->phone.log(),
                    ::testing::ElementsAre(tovansim::lib_line(c.logs_as ? c.logs_as : c.name, file, fault.message)));
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        done();
    }

private:
    // Lays out the devices, boots a library, readies it, arms `fault` and
    // calls: the result, then the effect.
    std::vector<std::string> run(const GuardedCall &c, const GuardFault *fault)
    {
        prepare();
        this->boot();
        if (c.ready) {
            c.ready(*this->lib);
            this->phone.clear_log();
            this->phone.clear_records();
        }
        if (fault) fault->arm(this->phone);
        std::vector<std::string> seen{"result " + std::to_string(c.call(*this->lib))};
        for (auto &line : effect()) seen.push_back(line);
        return seen;
    }
};
