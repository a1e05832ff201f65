// The virtual phone: a test double of the phone's kernel and platform in
// which an unchanged libtovan runs. A test builds a phone, boots a fresh
// library instance on it, acts, and observes what reached the devices.
//
// The jail serves every path under the phone's prefixes (/dev, /sys, /proc
// but /proc/self, /TovanDir, /usr/sbin, /usr/bin, /sbin, /css, /var/volatile)
// from the sandbox, however it is named: absolutely, relative to a phone
// directory fd or working directory, through the magic links of /proc/self
// and /dev/fd, or through a symlink in the sandbox (resolved inside it). In strict mode (every test; `tovan-sim --strict`) a
// host path off the allow list (temporary directories, system libraries and
// tools, the program's own directory, TOVANSIM_ALLOW) fails with EACCES and
// is reported on stderr.
//
// What no preload can catch, and so reaches the host unjailed:
//   - raw system calls (syscall(SYS_openat, ...), inline assembly), openat2,
//     io_uring, and the calls libc makes to itself: nftw/ftw, glob and
//     scandirat walk the host's files (scandir and realpath are served);
//   - path calls the sim does not define: statfs/statvfs, utime/utimes,
//     the xattr family, inotify_add_watch, name_to_handle_at, and the
//     __xstat family of binaries built against a glibc before 2.33;
//   - execve and posix_spawn of a phone path (the program image is the host's);
//   - the 64-bit time names (__clock_gettime64, __settimeofday64, ...) of
//     programs built with _TIME_BITS=64 on a 32-bit target (see clock.h);
//   - a host symlink outside the sandbox that points into a jailed prefix;
//   - reads and writes of a FILE, which libc does inside (the open is jailed);
//   - popen runs nothing: its stream holds the scripted output (see
//     command_output), and only the read mode is served.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovansim {

// Operations a fault can be injected into, per path.
enum class Op { Open, Read, Write, Lseek, Stat, Ioctl, Fcntl, Mmap };

// Calls that name no path; their faults hit the next calls of the arming thread.
// SetTimeOfDay fails with -1 and errno set to the fault's result.
enum class Call { SetCancelState, MutexLock, MutexUnlock, SetTimeOfDay };

// What a sweep does to the one access of a call that it fails.
struct AccessFault {
    // Error: the access fails with errno `value` (a store call returns
    // -value, another platform call -1); Short: a read or write moves half the bytes;
    // Exit: a command exits with `value`; Signal: it is killed by `value`.
    enum Kind { Error, Short, Exit, Signal } kind = Error;
    int value = 0;
};

struct IoctlResult {
    int result = 0;
    int error = 0;  // errno when result < 0
    // A request the driver does not know (refused with ENOTTY, or with what
    // its class answers instead), which tovan-sim --strict names.
    bool unknown = false;
};

// A device's driver: gets the request code and the caller's argument.
using IoctlHandler = std::function<IoctlResult(unsigned long request, void *arg)>;
// How many record bytes a request carries, for the request log. Without one,
// the size field of the request code is used.
using RecordSize = std::function<size_t(unsigned long request)>;

struct OpenRecord {
    std::string path;
    int flags;
    bool operator==(const OpenRecord &) const = default;
};
void PrintTo(const OpenRecord &record, std::ostream *os);

struct IoctlRecord {
    std::string path;
    unsigned long request;
    bool null_arg;
    std::vector<uint8_t> bytes;  // the record as the caller sent it
};

class Library;
class Node;

class Phone {
public:
    Phone();
    ~Phone();
    Phone(const Phone &) = delete;
    Phone &operator=(const Phone &) = delete;

    // Where a phone path lies on the host.
    std::string host_path(std::string_view phone_path) const;
    const std::string &root() const { return root_; }

    // Building the phone.
    void file(std::string_view path, std::string_view contents, unsigned mode = 0644);
    void dir(std::string_view path);
    void remove(std::string_view path);
    // A device-tree node under /proc/device-tree (also reachable as
    // /sys/firmware/devicetree/base). `status` absent: no status property.
    void dt_node(std::string_view node_path, std::optional<std::string_view> status = {});
    // A file of the phone served by `node` (see node.h) on every open.
    void node(std::string_view path, std::shared_ptr<Node> node);
    // A character device whose requests go to `handler`.
    void device(std::string_view path, IoctlHandler handler = nullptr, RecordSize size = nullptr);
    // An event device: each open gets one end of a fresh socketpair of `type`;
    // stream_peer() is the other end, for the test to feed and read.
    void stream(std::string_view path, int type = 5 /* SOCK_SEQPACKET */);
    int stream_peer(std::string_view path) const;
    // A report device: one byte stream whose unread bytes outlive the opens;
    // stream_peer() is the driver's end, there from the start.
    void report_device(std::string_view path);
    // Lays out a phone profile (see profile.h) and attaches its devices.
    void load_profile(const std::string &manifest);
    // A configuration store entry, written through the real store.
    void store(int entry, std::string_view value);

    // Arms one fault of the sim's fault language (see the README), e.g.
    // "read /dev/chscharger_fault EIO once"; returns "" or what is wrong with it.
    std::string fault(std::string_view line);
    // Faults. `count` < 0: every time.
    void fail(std::string_view path, Op op, int error, int count = -1);
    void short_write(std::string_view path, size_t bytes);
    void read_returns(std::string_view path, std::string bytes);
    void delay_writes(std::string_view path, unsigned microseconds);
    // Fails `count` calls after the next `after` ones succeed.
    void fail_call(Call call, int result, int count = 1, int after = 0);
    // Commands are recorded, not run; a command starting with `prefix`
    // exits with `status` (negative: it did not run). Latest rule wins.
    void command_status(std::string_view prefix, int status);
    // A command read through popen starting with `prefix` prints `text` and
    // exits with `status` (pclose reports it as a wait status); a negative
    // status makes popen fail with errno -status; `unreadable` makes reading
    // the stream fail (EISDIR). Latest rule wins; without one a command prints
    // nothing and exits with 0. Such commands are recorded with commands().
    void command_output(std::string_view prefix, std::string_view text, int status = 0,
                        bool unreadable = false);
    // Overrides a platform call (file_exists, enabled_in_device_tree,
    // ConfigData_Read, ConfigData_WriteCommit) for one argument (a path, a
    // node name, or an entry number in decimal).
    void platform_result(std::string_view function, std::string_view argument, int result,
                         int error = 0, int count = -1);
    // Holds every call of a platform function (ConfigData_Read,
    // ConfigData_WriteCommit, file_exists, enabled_in_device_tree,
    // exec_command) for `microseconds` after it is recorded, so that a
    // missing lock shows every time.
    void delay_call(std::string_view function, unsigned microseconds);

    // The sweep of one call's accesses: from now on each access is recorded,
    // named as a fault line names it ("read /dev/x", "ioctl /dev/x FBIOBLANK",
    // "call ConfigData_Read 207", "command LINE", "popen LINE"), and the
    // `nth` of them (from 0; -1: none) gets `fault`.
    void sweep(long nth = -1, AccessFault fault = {});
    std::vector<std::string> swept() const;  // the accesses recorded since sweep()

    // Observing the device side.
    std::string contents(std::string_view path) const;
    bool exists(std::string_view path) const;
    std::vector<std::string> writes(std::string_view path) const;
    std::vector<OpenRecord> opens() const;
    std::vector<IoctlRecord> ioctls() const;
    std::vector<std::string> commands() const;
    // The configuration store and device-tree calls, as "FUNCTION ARGUMENT"
    // (an entry number in decimal, a path, a node name), in order.
    std::vector<std::string> platform_calls() const;
    std::vector<std::string> open_fds() const;  // phone paths still open
    void clear_records();  // and the trace's records so far

    // The trace (see trace.h), from trace_start() until the phone ends: every
    // access of the phone by this process, platform call, control and library
    // log line, in order, as tovan-sim --trace writes them, to ROOT/.sim/trace.
    // Off until a test asks, so that a test that does not pays nothing.
    void trace_start();
    std::vector<nlohmann::json> trace() const;  // the records, parsed
    // The records that concern one of `filters` (as tovanctl trace --filter:
    // a phone path and what lies under it, a call or a kind; none: all), each
    // as trace_access() gives it. The records of the faults the test armed
    // itself show only when "fault" is one of the filters.
    std::vector<std::string> accesses(std::initializer_list<std::string_view> filters = {}) const;

    // The library's log lines, in order, with source line numbers shown as '#'.
    std::vector<std::string> log();
    std::vector<std::string> raw_log();
    void clear_log();

    // A fresh instance of the library, whose load-time initialisers run now.
    std::unique_ptr<Library> boot();

    // Calls of sim internals that went through an interposed function.
    static int internal_violations();

private:
    void read_capture();

    std::string root_;
    int saved_stdout_ = -1;
    int capture_fd_ = -1;
    std::string captured_;
    size_t log_consumed_ = 0;
    int boots_ = 0;
    bool tracing_ = false;
};

// A record as a test compares it: its strace-like line (tovansim::trace_line)
// without the time, process and fd number, and without the descriptor or
// address an open, socket or mmap got; a log line as Phone::log() gives it:
//   write("/sys/class/usb/power/enabled", "1") = 1
//   exec_command("/usr/sbin/usb_drivers.sh load") = 0
//   log libtovan (line # of Usb_Port1_On in drvUSB.cpp): ...
std::string trace_access(const nlohmann::json &record);

class Library {
public:
    Library(void *handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    void *symbol(const char *name) const;
    template <class F>
    F *fn(const char *name) const
    {
        return reinterpret_cast<F *>(symbol(name));
    }
    template <class T>
    T &var(const char *name) const
    {
        return *static_cast<T *>(symbol(name));
    }

private:
    void *handle_;
    std::string path_;
};

// Expected log lines, in the normalised form of Phone::log().
std::string lib_line(std::string_view function, std::string_view file, std::string_view message);
std::string check_line(std::string_view file, std::string_view function, std::string_view message);

}  // namespace tovansim

// An exported function of the instance, typed by its public declaration.
#define TOVAN_FN(lib, name) ((lib).fn<std::remove_pointer_t<decltype(&::name)>>(#name))
