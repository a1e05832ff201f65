/*
 * Turns the calls a simulated program makes, and the events around them, into one-line JSON
 * records appended to a trace file or, as readable lines, to standard error. The hooks for opens,
 * maps, ioctls, waits, faults and controls fill a Record and pass it to write, which formats it
 * through Line, cuts it to PIPE_BUF and hands it to append. One process-wide Sink holds the
 * destination, and append rotates the file under a lock shared with other programs. start sets the
 * sink from the environment at load; start_file and stop redirect it for a while and put it back.
 * errno is saved and restored around the tracing, so the program sees its own call's error.
 */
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

#include <charconv>
#include <poll.h>

#include <nlohmann/json.hpp>

#include "json.h"

#include "jail.h"
#include "real.h"
#include "state.h"
#include "tovansim/trace.h"

namespace tovansim::trace {

using detail::Entry;

namespace {

// Log records are exempt and may show up to PIPE_BUF bytes. For other kinds a 100-byte buffer
// shows 64 bytes and the record adds "size":100.
constexpr size_t kShown = 64;  // bytes of a record shown

// Where this program's records go, fixed when the sim is loaded.
struct Sink {
    // Once set, this number stays the same: rotation and redirection replace the open file behind
    // it with dup3, so a thread that has just read it still writes to a valid descriptor.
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
// Runs in the child after a fork. Raising the counter makes the ids cached by own_ids stale there,
// while the parent's stay valid.
void forked() { forks.fetch_add(1, std::memory_order_relaxed); }

struct Ids {
    // No real count starts here, so a thread's first comparison with the counter fails and fills
    // in the ids.
    unsigned forks = ~0u;
    long pid = 0, tid = 0;
};

const Ids &own_ids()
{
    // The cache is copied into a forked child along with the thread, so the fork count decides
    // whether it still holds; without it the child would log its parent's ids.
    thread_local Ids ids;
    unsigned now = forks.load(std::memory_order_relaxed);
    if (ids.forks != now) ids = {now, real::getpid(), static_cast<long>(::syscall(SYS_gettid))};
    return ids;
}

int open_append(const std::string &path)
{
    // O_APPEND puts each write at the current end of the file, which lets several programs share
    // one trace without overwriting each other. O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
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
        // A private duplicate, numbered 3 or higher, goes on working if the program later closes
        // or redirects its standard error.
        s.fd = real::fcntl(2, F_DUPFD_CLOEXEC, 3);
        s.human = true;
    } else {
        s.path = to;
        s.fd = open_append(s.path);
        if (const char *bound = getenv("TOVANSIM_TRACE_BOUND")) {
            s.bound = strtoull(bound, nullptr, 10);
            s.lock = real::open((s.path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            // Rotation depends on the lock file, so without it the bound is dropped and append
            // takes its plain path.
            if (s.lock < 0) s.bound = 0;
        }
    }
    if (s.fd < 0) {
        detail::diagnose("trace", to, strerror(errno));
        return;
    }
    pthread_atfork(nullptr, nullptr, forked);
    // Set last, once the sink's fields are filled.
    enabled.store(true, std::memory_order_relaxed);
}

// With the lock shared: the file is full, or another program moved it to
// trace.1. The first to see it full moves it; every other opens the new one.
void rotate(Sink &s)
{
    // Turning a shared flock into an exclusive one may release it in between, so another program
    // can rotate first. That is why the file is compared again below once the lock is held.
    real::flock(s.lock, LOCK_EX);
    struct stat named, ours;
    // True when the path still names the file this descriptor has open. If another program has
    // already moved it, a second rename would replace the full trace.1 with the newly begun file.
    bool same = real::stat(s.path.c_str(), &named) == 0 && real::fstat(s.fd, &ours) == 0 &&
                named.st_ino == ours.st_ino && named.st_dev == ours.st_dev;
    if (same && static_cast<uint64_t>(named.st_size) >= s.bound)
        real::rename(s.path.c_str(), (s.path + ".1").c_str());
    // After a rename this creates the new file; otherwise it opens the one another program made.
    // If it fails, the old descriptor stays in use and records go on to the old file.
    int fd = open_append(s.path);
    if (fd >= 0) {
        real::dup3(fd, s.fd, O_CLOEXEC);
        real::close(fd);
    }
    // Back to shared, which append needs for its next size check and its write.
    real::flock(s.lock, LOCK_SH);
}

void append(const std::string &line)
{
    Sink &s = sink();
    // With no bound there is no rotation to guard against, so neither lock is taken; the record
    // goes out in a single write.
    if (s.bound == 0) {
        real::write(s.fd, line.data(), line.size());
        return;
    }
    std::lock_guard lock(s.mu);
    // Shared while writing, so that no program moves the file between the
    // check and the write: a reader that follows the move has seen it all.
    real::flock(s.lock, LOCK_SH);
    // Other programs can fill the new file while the lock changes hands, so the size is checked
    // again after a rotation. After four tries the line is written anyway. The check looks at the
    // size before the write: with a bound of 1000, a file of 999 bytes still takes a whole line
    // and ends past the bound.
    for (int tries = 0; tries < 4; ++tries) {
        struct stat st;
        if (real::fstat(s.fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < s.bound) break;
        rotate(s);
    }
    real::write(s.fd, line.data(), line.size());
    real::flock(s.lock, LOCK_UN);
}

// Accepts plain ASCII with newline, tab and carriage return. One other byte, such as 0x00 or any
// part of a UTF-8 sequence, sends the whole buffer to hex instead.
bool printable(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if ((p[i] < 0x20 || p[i] > 0x7e) && p[i] != '\n' && p[i] != '\t' && p[i] != '\r') return false;
    return true;
}

// Gives two digits per byte, high half first: the bytes 0x1f 0xa0 become "1fa0".
std::string hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(2 * n, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

// The fields of a record as JSON text, in the order readers have always had
// them; `text`, `args` and `path` may be cut to fit a line.
struct Line {
    // Line only borrows the Record and the strings it points to, so it must not outlive the write
    // call that builds it.
    const Record &r;
    const Ids &ids;
    int64_t host, clock;
    std::string_view text, args, path;  // text: the bytes shown, when printable
    std::string hex;
    size_t size = 0;                    // the bytes' count, when more than shown
    bool cut = false;

    // The key brings its own punctuation, as in ,"pid": with the leading comma. The longest long
    // long takes 20 characters, so 24 are enough, and to_chars adds no terminator, hence the
    // append up to end.
    void number(std::string &out, const char *key, long long value) const
    {
        out += key;
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        out.append(digits, end);
    }
    // quoted_ascii leaves out as it was when it returns false, so the fallback can append right
    // after the key. The replace handler matters because cutting a text in half can split a UTF-8
    // character, on which dump would otherwise throw.
    void string(std::string &out, const char *key, std::string_view value) const
    {
        out += key;
        // Other text than ASCII as the json library checks and mends UTF-8.
        if (!trace_json::quoted_ascii(out, value))
            out += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    // Builds the whole line from scratch, so write can call it again after each cut. Optional keys
    // are left out when they have nothing to say: a negative fd, a zero error or a zero start.
    void format(std::string &out) const
    {
        out.clear();
        number(out, "{\"host\":", host);
        number(out, ",\"clock\":", clock);
        number(out, ",\"pid\":", ids.pid);
        number(out, ",\"tid\":", ids.tid);
        string(out, ",\"kind\":", r.kind);
        string(out, ",\"call\":", r.call);
        if (r.fd >= 0) number(out, ",\"fd\":", r.fd);
        if (!path.empty() || cut_empty(r.path, path)) string(out, ",\"path\":", path);
        if (!args.empty() || cut_empty(r.args, args)) string(out, ",\"args\":", args);
        // This is JSON text already and goes in unquoted, so whoever fills it must supply a valid
        // value. It is not among the fields write shortens.
        if (!r.fields.empty()) (out += ",\"fields\":") += r.fields;
        if (r.returned) number(out, ",\"result\":", r.result);
        if (r.error != 0) {
            // strerrorname_np gives null for a number it does not know, and the number itself is
            // written then. The temporary string lives until the call to string has returned.
            const char *name = strerrorname_np(r.error);
            string(out, ",\"errno\":", name ? std::string_view(name) : std::string_view(std::to_string(r.error)));
        }
        // Hex and text exclude each other. Text is tested by its pointer and not its length, so a
        // text cut to nothing still keeps its key.
        if (!hex.empty()) string(out, ",\"hex\":", hex);
        else if (text.data() != nullptr) string(out, ",\"text\":", text);
        if (size > 0) number(out, ",\"size\":", static_cast<long long>(size));
        if (r.start != 0) number(out, ",\"start\":", r.start);
        if (cut) out += ",\"cut\":true";
        out += "}\n";
    }
    // A field that was there keeps its key once cut to nothing.
    static bool cut_empty(std::string_view was, std::string_view now) { return !was.empty() && now.empty(); }
};

}  // namespace

int64_t host_ns()
{
    timespec ts;
    real::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void write(const Record &r)
{
    // Formatting, locking and the write itself may all change errno, which the traced program is
    // about to read.
    int saved = errno;
    // A negative clock in the record asks for the phone's time now; a caller that already has the
    // time passes it in.
    Line l{r, own_ids(), host_ns(), r.clock >= 0 ? r.clock : detail::phone_time_ns(), {}, r.args, r.path, {}};
    if (r.bytes != nullptr && r.size > 0) {
        auto *p = static_cast<const uint8_t *>(r.bytes);
        // A log line is whole, as far as a line of the trace holds it.
        size_t n = std::min(r.size, strcmp(r.kind, "log") == 0 ? size_t{PIPE_BUF} : kShown);
        if (printable(p, n)) l.text = std::string_view(reinterpret_cast<const char *>(p), n);
        else l.hex = hex(p, n);
        // Present only when bytes were left out here: 64 bytes of 64 give no size, while 65 give
        // "size":65.
        if (r.size > n) l.size = r.size;
    }
    // Each record is one line of at most PIPE_BUF bytes, the most the kernel
    // appends at once to a pipe; longer texts are cut to fit.
    thread_local std::string line;
    l.format(line);
    // Halves the text until the line fits, and only once it is empty moves on to the args, then
    // the path. A 4096-byte log text, with its keys, exceeds a PIPE_BUF of 4096; it drops to 2048
    // and then fits unless many characters need escapes.
    for (std::string_view *field : {&l.text, &l.args, &l.path})
        while (line.size() > PIPE_BUF && !field->empty()) {
            *field = field->substr(0, field->size() / 2);
            l.cut = true;
            l.format(line);
        }
    // The JSON line is parsed back and given to trace_line, so live output matches what is printed
    // later from a stored record.
    if (sink().human) {
        std::string human = trace_line(nlohmann::json::parse(line)) + "\n";
        line = human;
    }
    // A last limit for what is still too long. The newline takes the final byte, so the next
    // record starts on its own line.
    if (line.size() > PIPE_BUF) {
        line.resize(PIPE_BUF - 1);
        line += '\n';
    }
    append(line);
    errno = saved;
}

namespace {
// The sink's settings as the first start_file found them, kept until stop puts them back.
struct Before {
    bool redirected = false;
    int fd = -1;  // a dup of the sink's fd; -1: the trace was off
    bool human = false;
    uint64_t bound = 0;
} before;
}  // namespace

bool start_file(const std::string &path)
{
    // Opened before anything is changed, so a failure leaves the current trace running as it was.
    int fd = open_append(path);
    if (fd < 0) return false;
    // The static makes later calls skip the registration. If start has registered the handler too,
    // a fork raises the counter by two, which is harmless as own_ids only asks whether it changed.
    [[maybe_unused]] static bool atfork = pthread_atfork(nullptr, nullptr, forked) == 0;
    Sink &s = sink();
    std::lock_guard lock(s.mu);
    // Only the first redirection saves the state. A second start_file before stop switches files
    // but still returns to the original trace.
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
    // A redirected file is never rotated. The sink's path and lock are left alone, so restoring
    // the bound in stop is enough to resume rotation.
    s.bound = 0;
    enabled.store(true, std::memory_order_relaxed);
    return true;
}

void stop()
{
    Sink &s = sink();
    std::lock_guard lock(s.mu);
    // A stop without a start_file, or a second one, does nothing.
    if (!before.redirected) return;
    if (before.fd < 0) {
        enabled.store(false, std::memory_order_relaxed);
        // /dev/null takes over the sink's descriptor instead of the number being closed: a thread
        // already past the enabled check then writes to nothing, and not to some file that has
        // since been given the same number.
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

// Only text ended by a newline counts, so a last line still being written is ignored. A complete
// line that is not valid JSON, an empty one included, makes parse throw.
std::vector<nlohmann::json> parse_lines(const std::string &text)
{
    std::vector<nlohmann::json> records;
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
        records.push_back(nlohmann::json::parse(text.substr(pos, end - pos)));
    return records;
}

// Returns an empty string for a descriptor that is not in the sim's table, or when the Entry is
// nested. Most hooks take that as the sign to write no record.
std::string phone_path(int fd)
{
    Entry e;
    if (e.nested()) return "";
    auto it = e.s.fds.find(fd);
    return it == e.s.fds.end() ? std::string() : it->second.path;
}

std::string seek_args(int64_t offset, int whence)
{
    const char *from = whence == SEEK_SET   ? "SEEK_SET"
                       : whence == SEEK_CUR ? "SEEK_CUR"
                       : whence == SEEK_END ? "SEEK_END"
                                            : "?";
    return std::to_string(offset) + ", " + from;
}

namespace {

// Open or status flags by name; F_SETFL's have no access mode.
std::string open_flags(int flags, bool access = true)
{
    static constexpr std::pair<int, const char *> kFlags[] = {
        {O_CREAT, "O_CREAT"},         {O_EXCL, "O_EXCL"},         {O_TRUNC, "O_TRUNC"},
        {O_APPEND, "O_APPEND"},       {O_NONBLOCK, "O_NONBLOCK"}, {O_DIRECTORY, "O_DIRECTORY"},
        {O_NOFOLLOW, "O_NOFOLLOW"},   {O_CLOEXEC, "O_CLOEXEC"},   {O_SYNC, "O_SYNC"},
    };
    int mode = flags & O_ACCMODE;
    std::string args = !access ? "" : mode == O_RDONLY ? "O_RDONLY" : mode == O_WRONLY ? "O_WRONLY" : "O_RDWR";
    // Compares with the whole value because O_SYNC has more than one bit on Linux and includes
    // O_DSYNC; a test for any common bit would report O_SYNC for O_DSYNC alone.
    for (auto [bit, name] : kFlags)
        if ((flags & bit) == bit) (args += args.empty() ? "" : "|") += name;
    // O_WRONLY with O_CREAT gives "O_WRONLY|O_CREAT". Only without an access mode can nothing be
    // left, and "0" then stands for no flags.
    return args.empty() ? "0" : args;
}

}  // namespace

int opened(const char *call, int dirfd, const char *path, int flags, int fd)
{
    int error = errno;
    std::string phone;
    if (fd >= 0) {
        // On success the table already knows the new descriptor's path. A failed open has no entry
        // there, so its path is worked out below from the arguments.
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
        std::string args = open_flags(flags);
        // The new descriptor is passed as the result and not as the record's fd, so the line reads
        // open("/dev/x", O_RDONLY) = 5.
        write({"call", call, phone, -1, args, fd, fd < 0 ? error : 0, nullptr, 0});
    }
    errno = error;
    return fd;
}

int opened_socket(int domain, int type, int protocol, int fd)
{
    int error = errno;
    std::string path = fd >= 0 ? phone_path(fd) : std::string();
    // A netlink socket is recorded even when it failed or has no phone path; other sockets need a
    // path in the table.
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
        // The address travels as the result, with -1 for failure; trace_line shows it in
        // hexadecimal for mmap.
        long long at = failed ? -1 : static_cast<long long>(reinterpret_cast<uintptr_t>(result));
        write({"call", "mmap", path, fd, args, at, failed ? error : 0, nullptr, 0});
        if (!failed) {
            Sink &s = sink();
            std::lock_guard lock(s.mu);
            // munmap is given an address and no descriptor, so the path is remembered here for
            // unmapped to find.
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
        // The block releases the mutex before write is called, because append locks the same one
        // when the trace has a bound.
        Sink &s = sink();
        std::lock_guard lock(s.mu);
        // Finds a mapping only by its exact start address, so unmapping from the middle of one
        // gives no record.
        auto it = s.mappings.find(reinterpret_cast<uintptr_t>(addr));
        if (it != s.mappings.end()) {
            path = it->second.second;
            // A failed munmap leaves the mapping in place, so its entry stays for a later attempt.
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

int ioctl_call(int fd, unsigned long request, void *arg, int result)
{
    int error = errno;
    std::string path = phone_path(fd);
    if (!path.empty()) {
        std::string name = request_name(request);
        std::string fields = request_fields(request, arg);
        // With a null argument there is nothing to read, so no bytes are shown.
        size_t size = arg ? request_record_size(request) : 0;
        Record r{"call", "ioctl", path, fd, name, result, result < 0 ? error : 0, arg, size};
        r.fields = fields;
        write(r);
    }
    errno = error;
    return result;
}

namespace {

// Returns null for a command not listed; fcntl_call then prints the number and fault prints "?".
const char *fcntl_name(int cmd)
{
    switch (cmd) {
    case F_DUPFD: return "F_DUPFD";
    case F_DUPFD_CLOEXEC: return "F_DUPFD_CLOEXEC";
    case F_GETFD: return "F_GETFD";
    case F_SETFD: return "F_SETFD";
    case F_GETFL: return "F_GETFL";
    case F_SETFL: return "F_SETFL";
    case F_GETLK: return "F_GETLK";
    case F_SETLK: return "F_SETLK";
    case F_SETLKW: return "F_SETLKW";
    case F_SETOWN: return "F_SETOWN";
    case F_GETOWN: return "F_GETOWN";
    case F_SETSIG: return "F_SETSIG";
    case F_GETSIG: return "F_GETSIG";
    case F_SETPIPE_SZ: return "F_SETPIPE_SZ";
    case F_GETPIPE_SZ: return "F_GETPIPE_SZ";
    case F_ADD_SEALS: return "F_ADD_SEALS";
    case F_GET_SEALS: return "F_GET_SEALS";
    default: return nullptr;
    }
}

}  // namespace

int fcntl_call(int fd, int cmd, void *arg, int result)
{
    int error = errno;
    std::string path = phone_path(fd);
    // The new descriptor can be in the table when the old one is not, so a successful duplication
    // is looked up by its result too.
    if (path.empty() && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && result >= 0) path = phone_path(result);
    if (!path.empty()) {
        const char *name = fcntl_name(cmd);
        std::string args = name ? name : std::to_string(cmd);
        // fcntl's third argument arrives as a pointer even when it carries a plain integer, and is
        // turned back into one here.
        long value = static_cast<long>(reinterpret_cast<intptr_t>(arg));
        if (cmd == F_SETFL) args += ", " + open_flags(static_cast<int>(value), false);
        else if (cmd == F_SETFD) args += value & FD_CLOEXEC ? ", FD_CLOEXEC" : ", 0";
        else if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC || cmd == F_SETOWN || cmd == F_SETSIG ||
                 cmd == F_SETPIPE_SZ)
            args += ", " + std::to_string(value);
        // What F_GETFL answered, as the flags it holds.
        std::string got = cmd == F_GETFL && result >= 0 ? open_flags(result) : std::string();
        // The flags F_GETFL returned go in as the record's bytes, so they appear as quoted text
        // after the command, such as "O_RDWR|O_NONBLOCK".
        write({"call", "fcntl", path, fd, args, result, result < 0 ? error : 0, got.empty() ? nullptr : got.data(),
               got.size()});
    }
    errno = error;
    return result;
}

int dup_call(const char *call, int fd, int to, int flags, int result)
{
    int error = errno;
    // After success the result is looked up, as it is the descriptor now in use; after a failure
    // only the original can have a path.
    std::string path = phone_path(result >= 0 ? result : fd);
    if (!path.empty()) {
        std::string args;
        // A negative target means the call names none, as with plain dup. A dup3 to 7 with
        // close-on-exec gives "7, O_CLOEXEC".
        if (to >= 0) args = std::to_string(to);
        if (flags & O_CLOEXEC) args += ", O_CLOEXEC";
        write({"call", call, path, fd, args, result, result < 0 ? error : 0, nullptr, 0});
    }
    errno = error;
    return result;
}

namespace {

void fd_with_path(std::string &out, int fd, const std::string &path)
{
    if (!out.empty()) out += ", ";
    out += std::to_string(fd) + "<" + path + ">";
}

}  // namespace

// Lists the phone's descriptors alone, for example 5</dev/x> POLLIN|POLLOUT; an empty result means
// that none was polled.
std::string poll_fds(const pollfd *fds, unsigned long count)
{
    std::string out;
    for (unsigned long i = 0; fds != nullptr && i < count; ++i) {
        std::string path = phone_path(fds[i].fd);
        if (path.empty()) continue;
        fd_with_path(out, fds[i].fd, path);
        static constexpr std::pair<short, const char *> kEvents[] = {
            {POLLIN, "POLLIN"}, {POLLPRI, "POLLPRI"}, {POLLOUT, "POLLOUT"}};
        // A space comes before the first event name and a bar before later ones.
        const char *sep = " ";
        for (auto [bit, name] : kEvents)
            if (fds[i].events & bit) {
                out += sep;
                out += name;
                sep = "|";
            }
    }
    return out;
}

std::string select_fds(int n, const fd_set *r, const fd_set *w, const fd_set *x)
{
    std::string out;
    // FD_ISSET must not be asked about a descriptor at or past FD_SETSIZE, whatever n says. The
    // sets are read as they stand, and select overwrites them with what is ready, so they show
    // what was asked for only if read before it runs.
    for (int fd = 0; fd < n && fd < FD_SETSIZE; ++fd) {
        bool in = r && FD_ISSET(fd, r), out_ = w && FD_ISSET(fd, w), ex = x && FD_ISSET(fd, x);
        if (!in && !out_ && !ex) continue;
        std::string path = phone_path(fd);
        if (path.empty()) continue;
        fd_with_path(out, fd, path);
        out += in ? (out_ ? " read|write" : " read") : out_ ? " write" : "";
        if (ex) out += in || out_ ? "|except" : " except";
    }
    return out;
}

std::string epoll_fds(int ep)
{
    std::string out;
    std::vector<std::pair<int, std::string>> phone;
    {
        // The block ends this Entry before phone_path makes its own further down.
        Entry e;
        if (e.nested()) return out;
        for (auto &[key, ready] : e.s.epoll_stand_ins)
            if (key.first == ep)
                if (auto it = e.s.fds.find(key.second); it != e.s.fds.end())
                    phone.emplace_back(key.second, it->second.path);
    }
    // The set holds the phone's other fds (event devices, the uevent
    // socket) as themselves: each of those that the kernel lists for it.
    char info_path[64];
    snprintf(info_path, sizeof info_path, "/proc/self/fdinfo/%d", ep);
    if (FILE *info = real::fopen(info_path, "r")) {
        char text[256];
        while (fgets(text, sizeof text, info) != nullptr) {
            int fd;
            // The kernel lists each watched descriptor on a line beginning with "tfd:"; other
            // lines are skipped.
            if (sscanf(text, "tfd: %d", &fd) != 1) continue;
            std::string path = phone_path(fd);
            if (!path.empty()) phone.emplace_back(fd, path);
        }
        real::fclose(info);
    }
    for (auto &[fd, path] : phone) fd_with_path(out, fd, path);
    return out;
}

std::string timeout_ms(long long ms) { return ms < 0 ? "no timeout" : "timeout " + std::to_string(ms) + " ms"; }

void waited(const char *call, std::string_view fds, std::string_view timeout, int64_t start, int result, int error)
{
    int saved = errno;
    std::string args = std::string(fds) + (fds.empty() ? "" : ", ") + std::string(timeout);
    Record r{"call", call, {}, -1, args, result, result < 0 ? error : 0, nullptr, 0};
    // Must come from the same clock as host_ns, since readers subtract it from the record's host
    // time to get the duration.
    r.start = start;
    write(r);
    errno = saved;
}

void fault(const detail::State &s, std::string_view path, Op op, unsigned long request, int error)
{
    int saved = errno;
    // The names are indexed by Op and must follow its order. The assertion below checks only their
    // number, so swapped entries would still compile.
    static constexpr const char *kOps[] = {"open", "read", "write", "lseek", "stat", "ioctl", "fcntl", "mmap"};
    static_assert(std::size(kOps) == static_cast<size_t>(Op::Mmap) + 1);
    const char *name = kOps[static_cast<size_t>(op)];
    std::string request_text;
    // For an fcntl fault, request holds the command and not an ioctl request; zero means there is
    // nothing to name.
    if (request != 0 && op == Op::Fcntl) request_text = fcntl_name(static_cast<int>(request)) ?: "?";
    else if (request != 0) request_text = request_name(request);
    Record r{"fault", name, path, -1, request_text, -1, error, nullptr, 0};
    // The time comes from the state the caller passes in, so write does not look it up itself.
    r.clock = detail::phone_time_ns(s);
    write(r);
    errno = saved;
}

void fault(const detail::State &s, const char *function, std::string_view argument, long long result, int error)
{
    int saved = errno;
    Record r{"fault", function, argument, -1, {}, result, error, nullptr, 0};
    r.clock = detail::phone_time_ns(s);
    write(r);
    errno = saved;
}

// The argument is stored under the record's path, and the error is kept only when the result is
// negative.
void platform(const char *call, std::string_view argument, long long result, int error, std::string_view text)
{
    int saved = errno;
    write({"platform", call, argument, -1, {}, result, result < 0 ? error : 0, text.data(), text.size()});
    errno = saved;
}

void control(const char *call, std::string_view args)
{
    // The final false marks the record as not yet returned, so it has no result and its line ends
    // at the closing bracket.
    write({"control", call, {}, -1, args, 0, 0, nullptr, 0, false});
}

void control_failed(const char *call, std::string_view args, std::string_view error)
{
    // The error message goes in as the record's bytes, since a failed control has text to show and
    // no errno.
    write({"control", call, {}, -1, args, -1, 0, error.data(), error.size()});
}

int printed(const char *format, const char *text, int size)
{
    // The library's two line prefixes (core/log.h) begin a log line; what the
    // same thread prints next belongs to it up to the newline.
    thread_local std::string line;
    thread_local bool in_line = false;
    if (size <= 0) return size;
    // Recognizes the prefix by its format string, before any values were filled in. A new prefix
    // also drops a line that was never finished.
    if (strcmp(format, "libtovan (line %d of %s in %s): ") == 0 || strcmp(format, "%s[%d] %s(): ERROR! ") == 0) {
        in_line = true;
        line.clear();
    }
    if (!in_line) return size;
    line.append(text, static_cast<size_t>(size));
    // One print may end several lines: "a\nb\nc" writes records for a and b and keeps c until its
    // newline arrives.
    for (size_t end; (end = line.find('\n')) != std::string::npos;) {
        std::string whole = line.substr(0, end);
        line.erase(0, end + 1);
        write({"log", "log", {}, -1, {}, 0, 0, whole.data(), whole.size()});
    }
    // With nothing left over the log line is complete, and this thread's later prints are ignored
    // until the next prefix.
    if (line.empty()) in_line = false;
    return size;
}

}  // namespace tovansim::trace
