/*
 * Builds a throw-away phone in a sandbox directory, lets a test script its behaviour, and reports
 * what the code under test did to it. The constructor lays out the tree, turns standard output
 * into a capture file and publishes the root in the shared State. Nodes, faults and overrides then
 * go into State under its mutex, and recorded accesses are copied back out the same way. boot()
 * loads a private copy of the library, whose printed lines come back through the capture file. The
 * destructor restores standard output, resets State and removes the tree, so a test must collect
 * its results first.
 */
#include "tovansim/phone.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include <configdata.h>
#include <nlohmann/json.hpp>

#include "faults/faults.h"
#include "files.h"
#include "tovansim/profile.h"
#include "real.h"
#include "jail.h"
#include "state.h"
#include "tovan_device_uapi.h"
#include "tovansim/node.h"
#include "tovansim/trace.h"
#include "trace/trace.h"

namespace tovansim {

using namespace detail;

namespace {

constexpr const char *kDeviceTree = TOVAN_DEVICE_TREE;

// Replaces the source line number of a library log line or a check message.
std::string normalise_line(std::string line)
{
    static const std::string lib = "libtovan (line ";
    size_t digits = std::string::npos;
    if (line.starts_with(lib)) {
        digits = lib.size();
    } else {
        size_t open = line.find('[');
        // The bracket must follow at least one character and come before the first space, so
        // "a.c[12] f()" matches but "value [12]" stays as it is.
        if (open != std::string::npos && open > 0 && line.find(' ') > open) digits = open + 1;
    }
    if (digits == std::string::npos) return line;
    size_t end = digits;
    while (end < line.size() && isdigit(static_cast<unsigned char>(line[end]))) ++end;
    if (end == digits) return line;
    return line.replace(digits, end - digits, "#");
}

}  // namespace

Phone::Phone()
{
    Internal in;
    State &s = state();
    {
        std::lock_guard lock(s.mu);
        // A non-empty root is the sign of a live phone, as State is shared by the whole process.
        if (!s.root.empty()) fatal("only one virtual phone can be live at a time");
    }
    // mkdtemp writes the chosen name over the X's, so these have to be writable arrays.
    char tmpl[] = "/dev/shm/tovansim-XXXXXX";
    char fallback[] = "/tmp/tovansim-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (dir == nullptr) dir = mkdtemp(fallback);
    if (dir == nullptr) fatal(std::string("cannot make a sandbox: ") + strerror(errno));
    root_ = dir;
    for (const char *d : {"/dev", "/proc", "/TovanDir/config", "/.sim"}) make_dirs(root_ + d);
    make_dirs(root_ + kDeviceTree);
    // The link target is relative, so following it stays inside the sandbox instead of starting at
    // the host's root.
    real::symlink(".." TOVAN_DEVICE_TREE, (root_ + TOVAN_PROC_DEVICE_TREE).c_str());

    // Text buffered before this phone existed must reach the real output, not the capture.
    fflush(stdout);
    // The copy is numbered 3 or higher so it cannot take the place of a closed standard
    // descriptor.
    saved_stdout_ = real::fcntl(1, F_DUPFD_CLOEXEC, 3);
    // Opened for reading as well, since read_capture reads through this same descriptor.
    capture_fd_ = real::open((root_ + "/.sim/stdout").c_str(),
                             O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved_stdout_ < 0 || capture_fd_ < 0 || real::dup2(capture_fd_, 1) < 0)
        fatal("cannot capture standard output");

    // The root is published last, once the tree and the capture are ready.
    std::lock_guard lock(s.mu);
    s.root = root_;
    s.strict = true;  // a test touches nothing of the host's but what it may
    s.allowed = default_allow_list();
}

Phone::~Phone()
{
    // Buffered lines belong to the capture, so they are flushed and read before descriptor 1 is
    // pointed back.
    fflush(stdout);
    Internal in;
    read_capture();
    real::dup2(saved_stdout_, 1);
    real::close(saved_stdout_);
    real::close(capture_fd_);
    // The captured lines go on to the real output, where a failing test shows them.
    if (!captured_.empty()) real::write(1, captured_.data(), captured_.size());

    // The trace file lies in the tree removed below, so tracing stops first.
    if (tracing_) trace::stop();
    State &s = state();
    {
        std::lock_guard lock(s.mu);
        s.reset();
    }
    for (auto call : {Call::SetCancelState, Call::MutexLock, Call::MutexUnlock, Call::SetTimeOfDay})
        call_fault(call) = {};
    remove_tree(root_);
}

std::string Phone::host_path(std::string_view phone_path) const
{
    return root_ + std::string(phone_path);
}

void Phone::file(std::string_view path, std::string_view contents, unsigned mode)
{
    Internal in;
    std::string host = host_path(path);
    make_dirs(parent_of(host));
    write_file(host, contents, mode);
}

void Phone::dir(std::string_view path)
{
    Internal in;
    make_dirs(host_path(path));
}

void Phone::remove(std::string_view path)
{
    Internal in;
    remove_tree(host_path(path));
}

void Phone::dt_node(std::string_view node_path, std::optional<std::string_view> status)
{
    Internal in;
    std::string host = root_ + kDeviceTree + "/" + std::string(node_path);
    make_dirs(host);
    // No status leaves just the directory, while an empty one writes a single NUL byte. "okay" is
    // written as five bytes.
    if (status) {
        std::string value(*status);
        value += '\0';  // device-tree strings carry their NUL
        write_file(host + "/status", value, 0444);
    }
}

void Phone::node(std::string_view path, std::shared_ptr<Node> node)
{
    // An empty backing file gives the node a host path to exist at. It is made before the lock is
    // taken, and the node is then registered under its phone path, replacing any earlier one.
    file(path, "");
    State &s = state();
    std::lock_guard lock(s.mu);
    s.nodes[std::string(path)] = std::move(node);
}

void Phone::device(std::string_view path, IoctlHandler handler, RecordSize size)
{
    node(path, std::make_shared<DeviceNode>(std::move(handler), std::move(size)));
}

void Phone::stream(std::string_view path, int type)
{
    node(path, std::make_shared<StreamNode>(type));
}

void Phone::report_device(std::string_view path)
{
    // The Reports tag selects the constructor that makes its socket pair at once, so a test can
    // send reports before the device is opened.
    node(path, std::make_shared<StreamNode>(StreamNode::Reports{}));
}

int Phone::stream_peer(std::string_view path) const
{
    State &s = state();
    std::lock_guard lock(s.mu);
    auto it = s.nodes.find(std::string(path));
    auto *stream = it == s.nodes.end() ? nullptr : dynamic_cast<StreamNode *>(it->second.get());
    // Gives -1 for an unknown path or a node of another kind. The node still owns the descriptor,
    // so callers must not close it, and a plain stream replaces it at the next open.
    return stream ? stream->peer() : -1;
}

void Phone::load_profile(const std::string &manifest)
{
    // The files are laid out before the lock is taken, and the models are attached to the finished
    // tree with it held.
    std::string error = lay_out_profile(manifest, root_);
    if (!error.empty()) fatal(error);
    State &s = state();
    std::lock_guard lock(s.mu);
    attach_models(s, root_);
}

void Phone::store(int entry, std::string_view value)
{
    // Through the real store, so the file is exactly what the phone would keep.
    std::string text(value);
    // This goes through the wrapper in platform.cpp, so an override set for this entry applies
    // here too. The value ends at its first NUL.
    int rc = ConfigData_WriteCommit(entry, text.c_str());
    if (rc != 0) fatal("cannot store entry " + std::to_string(entry) + ": " + std::to_string(rc));
}

std::string Phone::fault(std::string_view line)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return arm_fault(s, line);
}

void Phone::fail(std::string_view path, Op op, int error, int count)
{
    // A count of 0 arms nothing and leaves an earlier fault for this path and operation in place.
    if (count == 0) return;
    State &s = state();
    std::lock_guard lock(s.mu);
    s.faults[{std::string(path), op, 0}] = {error, {count}};
}

void Phone::short_write(std::string_view path, size_t bytes)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.short_writes[std::string(path)] = bytes;
}

void Phone::read_returns(std::string_view path, std::string bytes)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    // Scripts for one path queue up in call order, unlike the short writes and delays, where a
    // later call replaces the earlier.
    s.read_scripts[std::string(path)].push_back(std::move(bytes));
}

void Phone::delay_writes(std::string_view path, unsigned microseconds)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.write_delays[std::string(path)] = microseconds;
}

void Phone::fail_call(Call call, int result, int count, int after)
{
    arm_call_fault(call, {result, count, after});
}

void Phone::delay_call(std::string_view function, unsigned microseconds)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.call_delays[std::string(function)] = microseconds;
}

void Phone::command_status(std::string_view prefix, int status)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    // Entries are added to the list, so a repeated prefix does not replace the earlier one.
    s.command_statuses.emplace_back(std::string(prefix), status);
}

void Phone::command_output(std::string_view prefix, std::string_view text, int status, bool unreadable)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    s.command_outputs.push_back({std::string(prefix), std::string(text), status, unreadable});
}

void Phone::platform_result(std::string_view function, std::string_view argument, int result,
                            int error, int count)
{
    if (count == 0) return;
    State &s = state();
    std::lock_guard lock(s.mu);
    // The argument must equal the text take_override builds: for ConfigData_Read of entry 12 that
    // is "12". The override is erased once its count is used up.
    s.platform[{std::string(function), std::string(argument)}] = {result, error, {count}};
}

void Phone::sweep(long nth, AccessFault fault)
{
    State &s = state();
    std::lock_guard lock(s.mu);
    // The whole sweep is replaced, so swept() has to be read before the next one starts.
    s.sweep = {true, {}, nth, fault, {}};
}

std::vector<std::string> Phone::swept() const
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.sweep.accesses;
}

std::string Phone::contents(std::string_view path) const
{
    Internal in;
    return read_file(host_path(path));
}

bool Phone::exists(std::string_view path) const
{
    Internal in;
    struct stat st;
    // lstat does not follow links, so a dangling symlink counts as existing.
    return real::lstat(host_path(path).c_str(), &st) == 0;
}

std::vector<std::string> Phone::writes(std::string_view path) const
{
    State &s = state();
    std::lock_guard lock(s.mu);
    // Looked up with find so that asking about an unwritten path adds no entry for it.
    auto it = s.records.writes.find(std::string(path));
    return it == s.records.writes.end() ? std::vector<std::string>{} : it->second;
}

std::vector<OpenRecord> Phone::opens() const
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.records.opens;
}

std::vector<IoctlRecord> Phone::ioctls() const
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.records.ioctls;
}

std::vector<std::string> Phone::commands() const
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.records.commands;
}

std::vector<std::string> Phone::platform_calls() const
{
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.records.platform_calls;
}

std::vector<std::string> Phone::open_fds() const
{
    State &s = state();
    std::lock_guard lock(s.mu);
    std::vector<std::string> paths;
    // There is one path for each open descriptor, so a file opened twice is listed twice.
    for (auto &[fd, open] : s.fds) paths.push_back(open.path);
    return paths;
}

void Phone::clear_records()
{
    {
        State &s = state();
        std::lock_guard lock(s.mu);
        // Only the records go: nodes, armed faults and overrides stay, and the captured log has
        // its own clear_log.
        s.records = Records{};
    }
    if (tracing_) {
        Internal in;
        // The sink appends, so it goes on at the new end.
        real::truncate((root_ + "/.sim/trace").c_str(), 0);
    }
}

void Phone::trace_start()
{
    Internal in;
    std::string path = root_ + "/.sim/trace";
    write_file(path, "", 0644);
    if (!trace::start_file(path)) fatal("cannot trace to " + path + ": " + strerror(errno));
    // Set only after the sink has started, as the destructor and clear_records act on it.
    tracing_ = true;
}

std::vector<nlohmann::json> Phone::trace() const
{
    std::string text;
    {
        Internal in;
        text = read_file(root_ + "/.sim/trace");
    }
    return trace::parse_lines(text);
}

std::vector<std::string> Phone::accesses(std::initializer_list<std::string_view> filters) const
{
    std::vector<std::string> lines;
    for (const auto &record : trace()) {
        // A fault's record shows only when asked for by its kind.
        bool fault = record.value("kind", "") == "fault";
        // Without filters every record but the faults is shown. With several, matching one is
        // enough.
        bool wanted = filters.size() == 0 && !fault;
        for (auto filter : filters)
            wanted = wanted || (fault ? filter == "fault" : trace_matches(record, std::string(filter)));
        if (wanted) lines.push_back(trace_access(record));
    }
    return lines;
}

std::string trace_access(const nlohmann::json &record)
{
    if (record.value("kind", "") == "log") return "log " + normalise_line(record.value("text", ""));
    nlohmann::json shown = record;
    shown.erase("fd");
    shown.erase("start");  // how long a call waited differs from run to run
    std::string call = shown.value("call", "");
    // A successful open, socket or mmap returns a number that can differ between runs, so it is
    // dropped. A failure keeps its result, so it still shows in the line.
    bool handle = call.find("open") != std::string::npos || call == "socket" || call == "mmap";
    if (handle && shown.value("result", -1) >= 0) shown.erase("result");
    // The line begins with the phone's time and the process/thread.
    std::string line = trace_line(shown);
    // Cuts the first two words: "TIME IDS open /dev/x" becomes "open /dev/x". A line with fewer
    // than two spaces is returned whole.
    size_t time = line.find(' ');
    size_t ids = time == std::string::npos ? time : line.find(' ', time + 1);
    return ids == std::string::npos ? line : line.substr(ids + 1);
}

void Phone::read_capture()
{
    fflush(stdout);
    char buf[4096];
    ssize_t n;
    // captured_ holds everything read so far, so its size is also the next file offset. pread is
    // needed because this descriptor shares its position with descriptor 1, and moving it would
    // misplace later output.
    while ((n = real::pread(capture_fd_, buf, sizeof buf, static_cast<off_t>(captured_.size()))) > 0)
        captured_.append(buf, static_cast<size_t>(n));
}

std::vector<std::string> Phone::raw_log()
{
    Internal in;
    read_capture();
    std::vector<std::string> lines;
    // Reading starts at the mark but does not move it, so repeated calls return the same lines,
    // plus new ones, until clear_log.
    size_t pos = log_consumed_;
    while (pos < captured_.size()) {
        size_t end = captured_.find('\n', pos);
        // A last line without its newline is returned too: "a\nb" gives "a" and "b", and "a\n"
        // gives just "a".
        if (end == std::string::npos) {
            lines.push_back(captured_.substr(pos));
            break;
        }
        lines.push_back(captured_.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

std::vector<std::string> Phone::log()
{
    std::vector<std::string> lines = raw_log();
    for (auto &line : lines) line = normalise_line(std::move(line));
    return lines;
}

void Phone::clear_log()
{
    Internal in;
    read_capture();
    // Only the mark moves. captured_ keeps the full text, which the destructor passes on and
    // read_capture uses as its offset.
    log_consumed_ = captured_.size();
}

std::unique_ptr<Library> Phone::boot()
{
    std::string copy;
    {
        // The guard ends with this block, so the library's initialisers do not run under it.
        Internal in;
        const char *source = getenv("TOVANSIM_LIBTOVAN");
        if (source == nullptr) source = TOVANSIM_DEFAULT_LIBTOVAN;
        std::string image = read_file(source);
        if (image.empty()) fatal(std::string("cannot read ") + source);
        // Each boot needs its own file: dlopen of one already loaded returns the same handle
        // without running its initialisers again.
        copy = root_ + "/.sim/libtovan-" + std::to_string(++boots_) + ".so";
        write_file(copy, image, 0755);
    }
    // The load-time initialisers run here, on this phone.
    void *handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) fatal(std::string("cannot load the library: ") + dlerror());
    return std::make_unique<Library>(handle, copy);
}

int Phone::internal_violations() { return violations.load(); }

Library::~Library()
{
    // Unloading comes before the guard, so the library's own unload code runs outside it. The file
    // is removed afterwards.
    dlclose(handle_);
    Internal in;
    real::unlink(path_.c_str());
}

void *Library::symbol(const char *name) const
{
    void *p = dlsym(handle_, name);
    if (p == nullptr) fatal(std::string("the library has no symbol ") + name);
    return p;
}

// Flags are shown in octal with a leading 0, then the stream goes back to decimal for whatever is
// printed next.
void PrintTo(const OpenRecord &record, std::ostream *os)
{
    *os << record.path << " flags 0" << std::oct << record.flags << std::dec;
}

std::string lib_line(std::string_view function, std::string_view file, std::string_view message)
{
    // Builds the line as log() returns it, with # for the number: function "f", file "a.c" and
    // message "bad\n" give "libtovan (line # of f in a.c): bad".
    std::string line = "libtovan (line # of " + std::string(function) + " in " +
                       std::string(file) + "): " + std::string(message);
    // raw_log splits at newlines, so a message's final newline must go for the two to compare
    // equal.
    if (line.ends_with('\n')) line.pop_back();
    return line;
}

std::string check_line(std::string_view file, std::string_view function, std::string_view message)
{
    // The same for check messages: "a.c", "f" and "bad" give "a.c[#] f(): ERROR! bad".
    std::string line = std::string(file) + "[#] " + std::string(function) +
                       "(): ERROR! " + std::string(message);
    if (line.ends_with('\n')) line.pop_back();
    return line;
}

}  // namespace tovansim
