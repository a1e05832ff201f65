#include "trace/trace.h"

#include <linux/fb.h>
#include <linux/hiddev.h>
#include <linux/input.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <climits>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "jail.h"
#include "real.h"
#include "state.h"
#include "tovan_net_uapi.h"
#include "tovansim/trace.h"

namespace tovansim::trace {

using detail::Entry;

namespace {

constexpr size_t kShown = 64;  // bytes of a record shown

// Where this program's records go, fixed when the sim is loaded.
struct Sink {
    int fd = -1;
    bool human = false;     // tovan-sim --trace -: lines for people
    std::string path;       // a session's trace, which rotates
    uint64_t bound = 0;     // its size bound; 0: it never rotates
    int lock = -1;          // the session's trace.lock
    detail::SimMutex mu;    // one writer of this program at a time: flock is the open file's
    std::map<uintptr_t, std::pair<size_t, std::string>> mappings;  // traced mappings: length, path
};

Sink &sink()
{
    static Sink *s = new Sink;  // never destroyed: records are written during exit
    return *s;
}

// The process and thread, asked of the kernel once per thread and again
// after a fork, whose child is another process.
std::atomic<unsigned> forks{0};
void forked() { forks.fetch_add(1, std::memory_order_relaxed); }

struct Ids {
    unsigned forks = ~0u;
    long pid = 0, tid = 0;
};

const Ids &own_ids()
{
    thread_local Ids ids;
    unsigned now = forks.load(std::memory_order_relaxed);
    if (ids.forks != now) ids = {now, real::getpid(), static_cast<long>(::syscall(SYS_gettid))};
    return ids;
}

int open_append(const std::string &path)
{
    return real::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// TOVANSIM_TRACE names the file ("-": standard error, as lines);
// TOVANSIM_TRACE_BOUND, when set, is the size past which it rotates.
__attribute__((constructor)) void start()
{
    const char *to = getenv("TOVANSIM_TRACE");
    if (to == nullptr || *to == '\0') return;
    Sink &s = sink();
    if (strcmp(to, "-") == 0) {
        s.fd = real::fcntl(2, F_DUPFD_CLOEXEC, 3);
        s.human = true;
    } else {
        s.path = to;
        s.fd = open_append(s.path);
        if (const char *bound = getenv("TOVANSIM_TRACE_BOUND")) {
            s.bound = strtoull(bound, nullptr, 10);
            s.lock = real::open((s.path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (s.lock < 0) s.bound = 0;
        }
    }
    if (s.fd < 0) {
        detail::diagnose("trace", to, strerror(errno));
        return;
    }
    pthread_atfork(nullptr, nullptr, forked);
    enabled.store(true, std::memory_order_relaxed);
}

// With the lock shared: the file is full, or another program moved it to
// trace.1. The first to see it full moves it; every other opens the new one.
void rotate(Sink &s)
{
    real::flock(s.lock, LOCK_EX);
    struct stat named, ours;
    bool same = real::stat(s.path.c_str(), &named) == 0 && real::fstat(s.fd, &ours) == 0 &&
                named.st_ino == ours.st_ino && named.st_dev == ours.st_dev;
    if (same && static_cast<uint64_t>(named.st_size) >= s.bound)
        real::rename(s.path.c_str(), (s.path + ".1").c_str());
    int fd = open_append(s.path);
    if (fd >= 0) {
        real::dup3(fd, s.fd, O_CLOEXEC);
        real::close(fd);
    }
    real::flock(s.lock, LOCK_SH);
}

void append(const std::string &line)
{
    Sink &s = sink();
    if (s.bound == 0) {
        real::write(s.fd, line.data(), line.size());
        return;
    }
    std::lock_guard lock(s.mu);
    // Shared while writing, so that no program moves the file between the
    // check and the write: a reader that follows the move has seen it all.
    real::flock(s.lock, LOCK_SH);
    for (int tries = 0; tries < 4; ++tries) {
        struct stat st;
        if (real::fstat(s.fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < s.bound) break;
        rotate(s);
    }
    real::write(s.fd, line.data(), line.size());
    real::flock(s.lock, LOCK_UN);
}

bool printable(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if ((p[i] < 0x20 || p[i] > 0x7e) && p[i] != '\n' && p[i] != '\t' && p[i] != '\r') return false;
    return true;
}

std::string hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

int64_t host_ns()
{
    timespec ts;
    real::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Each record is one line of at most PIPE_BUF bytes, the most the kernel
// appends at once to a pipe; longer texts are cut to fit.
std::string line_of(nlohmann::ordered_json &j)
{
    auto dump = [&] { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"; };
    std::string line = dump();
    for (const char *name : {"text", "args", "path"}) {
        while (line.size() > PIPE_BUF && j.contains(name) && !j[name].get<std::string>().empty()) {
            std::string value = j[name].get<std::string>();
            value.resize(value.size() / 2);
            j[name] = value;
            j["cut"] = true;
            line = dump();
        }
    }
    if (Sink &s = sink(); s.human) line = trace_line(nlohmann::json::parse(line)) + "\n";
    return line.size() > PIPE_BUF ? line.substr(0, PIPE_BUF - 1) + "\n" : line;
}

}  // namespace

void write(const Record &r)
{
    int saved = errno;
    nlohmann::ordered_json j;
    j["host"] = host_ns();
    j["clock"] = detail::phone_time_ns();
    const Ids &ids = own_ids();
    j["pid"] = ids.pid;
    j["tid"] = ids.tid;
    j["kind"] = r.kind;
    j["call"] = r.call;
    if (r.fd >= 0) j["fd"] = r.fd;
    if (!r.path.empty()) j["path"] = std::string(r.path);
    if (!r.args.empty()) j["args"] = std::string(r.args);
    if (r.returned) j["result"] = r.result;
    if (r.error != 0) {
        const char *name = strerrorname_np(r.error);
        j["errno"] = name ? name : std::to_string(r.error);
    }
    if (r.bytes != nullptr && r.size > 0) {
        auto *p = static_cast<const uint8_t *>(r.bytes);
        // A log line is whole, as far as a line of the trace holds it.
        size_t n = std::min(r.size, strcmp(r.kind, "log") == 0 ? size_t{PIPE_BUF} : kShown);
        if (printable(p, n)) j["text"] = std::string(reinterpret_cast<const char *>(p), n);
        else j["hex"] = hex(p, n);
        if (r.size > n) j["size"] = r.size;
    }
    append(line_of(j));
    errno = saved;
}

namespace {
struct Before {
    bool redirected = false;
    int fd = -1;  // a dup of the sink's fd; -1: the trace was off
    bool human = false;
    uint64_t bound = 0;
} before;
}  // namespace

bool start_file(const std::string &path)
{
    int fd = open_append(path);
    if (fd < 0) return false;
    [[maybe_unused]] static bool atfork = pthread_atfork(nullptr, nullptr, forked) == 0;
    Sink &s = sink();
    std::lock_guard lock(s.mu);
    if (!before.redirected)
        before = {true, on() ? real::fcntl(s.fd, F_DUPFD_CLOEXEC, 3) : -1, s.human, s.bound};
    // Swapped in place: a thread writing at this moment writes to one file or the other.
    if (s.fd < 0) {
        s.fd = fd;
    } else {
        real::dup3(fd, s.fd, O_CLOEXEC);
        real::close(fd);
    }
    s.human = false;
    s.bound = 0;
    enabled.store(true, std::memory_order_relaxed);
    return true;
}

void stop()
{
    Sink &s = sink();
    std::lock_guard lock(s.mu);
    if (!before.redirected) return;
    if (before.fd < 0) {
        enabled.store(false, std::memory_order_relaxed);
        before.fd = real::open("/dev/null", O_WRONLY | O_CLOEXEC);  // the file is not kept open
    }
    if (before.fd >= 0) {
        real::dup3(before.fd, s.fd, O_CLOEXEC);
        real::close(before.fd);
    }
    s.human = before.human;
    s.bound = before.bound;
    before = {};
}

std::vector<nlohmann::json> parse_lines(const std::string &text)
{
    std::vector<nlohmann::json> records;
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
        records.push_back(nlohmann::json::parse(text.substr(pos, end - pos)));
    return records;
}

std::string phone_path(int fd)
{
    Entry e;
    if (e.nested()) return "";
    auto it = e.s.fds.find(fd);
    return it == e.s.fds.end() ? std::string() : it->second.path;
}

namespace {

struct Request {
    unsigned long code;
    const char *name;
    size_t size;  // the record's; the code's size field where it has one
};

// The kernel's requests of the device classes the phone has.
const Request kKernelRequests[] = {
    {FBIOGET_VSCREENINFO, "FBIOGET_VSCREENINFO", sizeof(fb_var_screeninfo)},
    {FBIOPUT_VSCREENINFO, "FBIOPUT_VSCREENINFO", sizeof(fb_var_screeninfo)},
    {FBIOGET_FSCREENINFO, "FBIOGET_FSCREENINFO", sizeof(fb_fix_screeninfo)},
    {FBIOPAN_DISPLAY, "FBIOPAN_DISPLAY", sizeof(fb_var_screeninfo)},
    {FBIOBLANK, "FBIOBLANK", 0},  // the argument is the value itself
    {EVIOCGVERSION, "EVIOCGVERSION", _IOC_SIZE(EVIOCGVERSION)},
    {EVIOCGID, "EVIOCGID", _IOC_SIZE(EVIOCGID)},
    {EVIOCGRAB, "EVIOCGRAB", 0},
    {HIDIOCGVERSION, "HIDIOCGVERSION", _IOC_SIZE(HIDIOCGVERSION)},
    {HIDIOCINITREPORT, "HIDIOCINITREPORT", 0},
    {HIDIOCGUSAGE, "HIDIOCGUSAGE", _IOC_SIZE(HIDIOCGUSAGE)},
    {HIDIOCSUSAGE, "HIDIOCSUSAGE", _IOC_SIZE(HIDIOCSUSAGE)},
    {HIDIOCSREPORT, "HIDIOCSREPORT", _IOC_SIZE(HIDIOCSREPORT)},
    {HIDIOCGREPORT, "HIDIOCGREPORT", _IOC_SIZE(HIDIOCGREPORT)},
    {HIDIOCGFIELDINFO, "HIDIOCGFIELDINFO", _IOC_SIZE(HIDIOCGFIELDINFO)},
    {FIONBIO, "FIONBIO", sizeof(int)},
    {FIONREAD, "FIONREAD", sizeof(int)},
};

const Request *kernel_request(unsigned long request)
{
    for (const Request &k : kKernelRequests)
        if (k.code == request) return &k;
    return nullptr;
}

const tovan::net::Command *net_command(unsigned long request)
{
    for (const auto &c : tovan::net::kCommands)
        if (c.code == request) return &c;
    return nullptr;
}

}  // namespace

std::string request_name(unsigned long request)
{
    if (const auto *c = net_command(request)) return c->name;
    if (const Request *k = kernel_request(request)) return k->name;
    char text[24];
    snprintf(text, sizeof text, "%#lx", request);
    return text;
}

size_t record_size(unsigned long request)
{
    if (const auto *c = net_command(request)) return c->record_size;
    if (const Request *k = kernel_request(request)) return k->size;
    return _IOC_SIZE(request);
}

std::string seek_args(int64_t offset, int whence)
{
    const char *from = whence == SEEK_SET   ? "SEEK_SET"
                       : whence == SEEK_CUR ? "SEEK_CUR"
                       : whence == SEEK_END ? "SEEK_END"
                                            : "?";
    return std::to_string(offset) + ", " + from;
}

int opened(const char *call, int dirfd, const char *path, int flags, int fd)
{
    int error = errno;
    std::string phone;
    if (fd >= 0) {
        phone = phone_path(fd);
    } else if (path != nullptr && error != EACCES) {
        // A phone path that failed to open: where the jail puts it.
        Entry e;
        if (!e.nested()) {
            detail::Target t = detail::locate(e.s, dirfd, path, true, call);
            if (t.where == detail::Target::Phone) phone = t.phone;
        }
    }
    if (!phone.empty()) {
        char args[96];
        static constexpr std::pair<int, const char *> kFlags[] = {
            {O_CREAT, "O_CREAT"},         {O_EXCL, "O_EXCL"},         {O_TRUNC, "O_TRUNC"},
            {O_APPEND, "O_APPEND"},       {O_NONBLOCK, "O_NONBLOCK"}, {O_DIRECTORY, "O_DIRECTORY"},
            {O_NOFOLLOW, "O_NOFOLLOW"},   {O_CLOEXEC, "O_CLOEXEC"},   {O_SYNC, "O_SYNC"},
        };
        int mode = flags & O_ACCMODE;
        int n = snprintf(args, sizeof args, "%s",
                         mode == O_RDONLY ? "O_RDONLY" : mode == O_WRONLY ? "O_WRONLY" : "O_RDWR");
        for (auto [bit, name] : kFlags)
            if ((flags & bit) == bit && n > 0 && static_cast<size_t>(n) < sizeof args)
                n += snprintf(args + n, sizeof args - static_cast<size_t>(n), "|%s", name);
        write({"call", call, phone, -1, args, fd, fd < 0 ? error : 0, nullptr, 0});
    }
    errno = error;
    return fd;
}

int opened_socket(int domain, int type, int protocol, int fd)
{
    int error = errno;
    std::string path = fd >= 0 ? phone_path(fd) : std::string();
    if (!path.empty() || domain == AF_NETLINK) {
        std::string args = "AF_NETLINK, type " + std::to_string(type) + ", protocol " + std::to_string(protocol);
        write({"call", "socket", path, -1, args, fd, fd < 0 ? error : 0, nullptr, 0});
    }
    errno = error;
    return fd;
}

void *mapped(int fd, size_t length, int64_t offset, void *result)
{
    int error = errno;
    std::string path = phone_path(fd);
    if (!path.empty()) {
        bool failed = result == MAP_FAILED;
        std::string args = "length " + std::to_string(length) + ", offset " + std::to_string(offset);
        long long at = failed ? -1 : static_cast<long long>(reinterpret_cast<uintptr_t>(result));
        write({"call", "mmap", path, fd, args, at, failed ? error : 0, nullptr, 0});
        if (!failed) {
            Sink &s = sink();
            std::lock_guard lock(s.mu);
            s.mappings[reinterpret_cast<uintptr_t>(result)] = {length, path};
        }
    }
    errno = error;
    return result;
}

int unmapped(void *addr, size_t length, int result)
{
    int error = errno;
    std::string path;
    {
        Sink &s = sink();
        std::lock_guard lock(s.mu);
        auto it = s.mappings.find(reinterpret_cast<uintptr_t>(addr));
        if (it != s.mappings.end()) {
            path = it->second.second;
            if (result == 0) s.mappings.erase(it);
        }
    }
    if (!path.empty()) {
        char args[64];
        snprintf(args, sizeof args, "%p, length %zu", addr, length);
        write({"call", "munmap", path, -1, args, result, result < 0 ? error : 0, nullptr, 0});
    }
    errno = error;
    return result;
}

void platform(const char *call, std::string_view argument, long long result, int error, std::string_view text)
{
    int saved = errno;
    write({"platform", call, argument, -1, {}, result, result < 0 ? error : 0, text.data(), text.size()});
    errno = saved;
}

void control(const char *call, std::string_view args)
{
    write({"control", call, {}, -1, args, 0, 0, nullptr, 0, false});
}

void control_failed(const char *call, std::string_view args, std::string_view error)
{
    write({"control", call, {}, -1, args, -1, 0, error.data(), error.size()});
}

int printed(const char *format, const char *text, int size)
{
    // The library's two line prefixes (core/log.h) begin a log line; what the
    // same thread prints next belongs to it up to the newline.
    thread_local std::string line;
    thread_local bool in_line = false;
    if (size <= 0) return size;
    if (strcmp(format, "libtovan (line %d of %s in %s): ") == 0 || strcmp(format, "%s[%d] %s(): ERROR! ") == 0) {
        in_line = true;
        line.clear();
    }
    if (!in_line) return size;
    line.append(text, static_cast<size_t>(size));
    for (size_t end; (end = line.find('\n')) != std::string::npos;) {
        std::string whole = line.substr(0, end);
        line.erase(0, end + 1);
        write({"log", "log", {}, -1, {}, 0, 0, whole.data(), whole.size()});
    }
    if (line.empty()) in_line = false;
    return size;
}

}  // namespace tovansim::trace
