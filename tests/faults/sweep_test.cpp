// The fault sweep: each exported function that touches the phone is called
// healthy, its accesses recorded, and then once more per access and per
// fitting result with that one access failed. Every run must end (no crash,
// no hang), leave no phone file open beyond the healthy call's and no memory
// (LeakSanitizer), and answer the failure as one unless the table names the
// rule under which the step's result is ignored. A failed call must also keep
// its out-values and log its line. The functions of one table entry run in a
// child process of their own, so that a crash or a hang is a finding, not
// the end of the sweep.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "switch_phone.h"
#include "tovan/backlight.h"
#include "tovan/buttonmodule.h"
#include "tovan/capability.h"
#include "tovan/charger.h"
#include "tovan/eeprom.h"
#include "tovan/eth.h"
#include "tovan/fb.h"
#include "tovan/file_system.h"
#include "tovan/firewall.h"
#include "tovan/hookswitch.h"
#include "tovan/ipv6.h"
#include "tovan/keypad.h"
#include "tovan/lcd.h"
#include "tovan/led.h"
#include "tovan/media.h"
#include "tovan/networking.h"
#include "tovan/power.h"
#include "tovan/time_date.h"
#include "tovan/usb.h"
#include "tovan/usbhid.h"
#include "tovansim/controls.h"
#include "tovansim/keypad.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using tovansim::AccessFault;
using tovansim::Controls;
using tovansim::Library;
using tovansim::Phone;

namespace {

// The out-values a call writes through, filled with a canary.
struct Out {
    // There are 16 slots of 16 bytes. A larger type runs on into the following slots, so a call
    // with two out-values picks slots far enough apart: a text of up to 32 bytes at slot 0 leaves
    // slot 2, at byte 32, free for the next value.
    alignas(8) unsigned char b[256];
    // The same pattern in each fresh Out lets judge() tell an untouched buffer by comparing it
    // with a new one. A call that happens to write 0xA5 bytes looks as if it wrote nothing.
    Out() { memset(b, 0xA5, sizeof b); }
    template <class T>
    T *at(size_t slot = 0)
    {
        return static_cast<T *>(static_cast<void *>(b + 16 * slot));  // b is aligned for any slot
    }
    // All 256 bytes are compared, not just the slots a call was given, so a write that strays
    // within the buffer is seen too.
    bool operator==(const Out &o) const { return memcmp(b, o.b, sizeof b) == 0; }
};

// How a call answers a failure: a negative result, 0 (a model number), or
// anything but 0 (a partial failure of SetLedAll is 1).
enum class Fails { Negative, Zero, NonZero };

// A step whose failure the call passes over: an access whose name holds
// `access`, failed with a result starting with `result` ("" any).
struct Rule {
    // Sought anywhere in the access name, so a bare path covers its open, its read and its write,
    // while "write /" covers writes to any path. An empty text matches every access.
    const char *access;
    const char *result;
    const char *why;
};

// The table fills these fields with designated initialisers, which C++20 accepts in declaration
// order alone. A new field must therefore stand where the existing rows can still name theirs in
// order, and needs a default so that the rows without it compile.
struct Entry {
    std::string function;
    // The result is widened to long whatever the function returns, and failed() then reads it
    // according to `fails`. Pointers are turned into 0 or -1 by the lambda itself.
    std::function<long(const Library &, Out &)> call;
    Fails fails = Fails::Negative;
    bool untouched = true;  // a failed call leaves the out-values
    bool logs = true;       // a failed call logs a line
    // A rule permits a success and does not demand one: a call that fails at such a step is still
    // judged as a failure, with its out-values and log line checked.
    std::vector<Rule> rules = {};   // successes under a fault
    std::vector<Rule> silent = {};  // failures without a line
    // Runs once in the child, before the log is cleared. The grandchildren inherit its effects
    // through fork, so a framebuffer opened here is open for the healthy call and for each case
    // alike.
    std::function<void(Phone &, const Library &)> ready = nullptr;  // before the calls, not swept
    // Runs inside the grandchild before each call, the healthy one included, since a waiting call
    // uses up its event. Without it the call could wait until the alarm ends it.
    std::function<void(Phone &)> feed = nullptr;  // before each call, not swept: the event a wait gets
    // Checked in both directions: an entry with no accesses must give this text, and one that
    // makes accesses must not. A function that starts or stops touching the phone so shows up as a
    // test failure.
    const char *nothing = nullptr;  // why the call touches nothing
};
// GoogleTest looks for this function when it prints a parameter; without it a failing test would
// show an Entry as raw bytes.
void PrintTo(const Entry &e, std::ostream *os) { *os << e.function; }

// The label serves twice: it is the result column of the report, and the text that Rule::result is
// matched against from its start, so "exit=" fits "exit=1".
struct Tried {
    AccessFault fault;
    const char *label;
};

// The results that fit an access, by its operation.
std::vector<Tried> results_for(const std::string &access)
{
    using K = AccessFault::Kind;
    // The order matters. The first result is the one that gets the leak check, and the sole one
    // tried on accesses past kThorough, so for file accesses that is EIO.
    const std::vector<Tried> errors = {{{K::Error, EIO}, "EIO"},
                                       {{K::Error, EINTR}, "EINTR"},
                                       {{K::Error, EAGAIN}, "EAGAIN"},
                                       {{K::Error, ENOENT}, "ENOENT"},
                                       {{K::Error, EACCES}, "EACCES"}};
    // An access name starts with its verb and a space, as in "open /dev/x" or "popen ...". The
    // space in the tests below keeps one verb from matching a longer one.
    auto is = [&](const char *verb) { return access.starts_with(verb); };
    if (is("mmap ")) return {{{K::Error, ENOMEM}, "ENOMEM"}, {{K::Error, EACCES}, "EACCES"}};
    if (is("command ")) return {{{K::Exit, 1}, "exit=1"}, {{K::Signal, SIGKILL}, "signal=KILL"}};
    // Unlike a plain command, a pipe has two places to fail: the command can end badly after it
    // started, or popen itself can fail, which EAGAIN stands for.
    if (is("popen "))
        return {{{K::Exit, 1}, "exit=1"}, {{K::Signal, SIGKILL}, "signal=KILL"}, {{K::Error, EAGAIN}, "EAGAIN"}};
    if (is("call ConfigData_")) return {{{K::Error, EIO}, "EIO"}};
    if (is("call ")) return {{{K::Error, EIO}, "EIO"}};
    std::vector<Tried> tried = errors;
    // A short count makes sense for reads and writes of a path alone, so it is added to the error
    // numbers here and not to opens or stats.
    if ((is("read /") || is("write /"))) tried.push_back({{K::Short, 0}, "short"});
    return tried;
}


// All that one call shows of itself. The healthy call's Seen is the yardstick: its accesses set
// the list of cases, and its files, result, out-values and writes are what judge() compares with.
struct Seen {
    long rc = 0;
    Out out;
    std::vector<std::string> log, fds, accesses;
    std::string written;  // every byte written to the phone's files, by path
};

// No separator is put in while the text is still empty, so {"a", "b"} with ", " gives "a, b", and
// leading empty lines leave no trace.
std::string join(const std::vector<std::string> &lines, const char *sep)
{
    std::string text;
    for (const std::string &l : lines) text += (text.empty() ? "" : sep) + l;
    return text;
}

// The phone's files as they were before the first case, put back after
// each: a case's writes and removals do not reach the next. A file whose
// size and time of change are as before is taken as unchanged; a framebuffer's
// memory (a file larger than any attribute) is not kept.
class Files {
public:
    explicit Files(const std::string &root)
    {
        // The sim's own files (the captured output among them) are not the phone's.
        for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it)(); ++it) {
            // Stops the walk from going down into the directory but keeps walking its neighbours.
            // Putting these files back would overwrite the simulator's own records in the middle
            // of a sweep.
            if (it->path() == root + "/.sim") it.disable_recursion_pending();
            else if (it->is_regular_file() && it->file_size() <= 65536) files_[it->path()] = {read(it->path()), stamp(it->path())};
        }
    }
    void restore()
    {
        // A removed file has the stamp {-1, -1}, which differs from any recorded one, so removal
        // and change take the same path.
        for (auto &[path, file] : files_)
            if (stamp(path) != file.stamp) {
                // A case may have removed the directory as well, and ofstream does not create one.
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary | std::ios::trunc) << file.text;
                // Writing the file back changes its ctime, so the new stamp becomes the reference;
                // otherwise each later restore would write it again. The update stays in the
                // process that made it: after a child ends, the parent's stamps are still the old
                // ones and its own restore writes the changed files once more.
                file.stamp = stamp(path);
            }
    }

private:
    using Stamp = std::pair<off_t, int64_t>;  // size, ctime in ns; -1: absent
    // The text is kept in memory for the whole run, which is the reason for the size limit in the
    // constructor.
    struct File {
        std::string text;
        Stamp stamp;
    };
    static Stamp stamp(const std::filesystem::path &path)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return {-1, -1};
        // Size alone would miss "0\n" overwritten by "1\n", both 2 bytes; the ctime tells them
        // apart. It is taken in nanoseconds because cases follow each other well within a second,
        // and the 64-bit factor keeps the product from overflowing where time_t has 32 bits.
        return {st.st_size, int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
    }
    static std::string read(const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::map<std::filesystem::path, File> files_;
};

// One call on the prepared phone: the `nth` access failed with `fault`.
Seen run(const Entry &e, Phone &phone, const Library &lib, long nth, AccessFault fault)
{
    Seen seen;
    // The event is fed before the recording starts, so that its own accesses are neither numbered
    // nor failed. If it came after, the access numbers would no longer point at the function's
    // steps.
    if (e.feed) e.feed(phone);
    // `nth` counts from 0 in the order of the healthy call's accesses; the healthy call itself
    // passes -1, which fits no access.
    phone.sweep(nth, fault);
    seen.rc = e.call(lib, seen.out);
    seen.accesses = phone.swept();
    // A path written several times has several accesses but one entry here, with all its writes
    // joined without a separator. A value written as "12" and then "3" so reads the same as "123"
    // written at once, which the short-write check in judge() rests on. substr(6) drops "write ".
    for (const std::string &a : seen.accesses)
        if (a.starts_with("write ") && seen.written.find(a) == std::string::npos)
            seen.written += a + ": " + join(phone.writes(a.substr(6)), "") + "\n";
    // Log and open files are taken straight after the call, in the same process, since the
    // descriptors are gone when the grandchild ends.
    seen.log = phone.log();
    seen.fds = phone.open_fds();
    return seen;
}

// The same number can mean opposite things: 0 from ModelType is a failure, 0 from most others a
// success, and 1 is a failure for SetLedAll alone.
bool failed(const Entry &e, long rc)
{
    return e.fails == Fails::Negative ? rc < 0 : e.fails == Fails::Zero ? rc == 0 : rc != 0;
}

// What is open beyond the healthy call's files.
std::vector<std::string> beyond(std::vector<std::string> open, const std::vector<std::string> &healthy)
{
    // Takes away one occurrence for each healthy one, so duplicates count: with {A, A, B} open and
    // {A} healthy, {A, B} is left, and the second open of A is reported. `open` is a copy because
    // it is used up here.
    for (const std::string &path : healthy)
        if (auto it = std::find(open.begin(), open.end(), path); it != open.end()) open.erase(it);
    return open;
}


// The first rule that fits wins, so its `why` is the one reported. The pointer leads into the
// entry's own vector and stays valid as long as the table does.
const Rule *matching(const std::vector<Rule> &rules, const std::string &access, const char *result)
{
    for (const Rule &r : rules)
        if (access.find(r.access) != std::string::npos && std::string_view(result).starts_with(r.result)) return &r;
    return nullptr;
}

// The verdict on one run: an outcome and what shows it.
std::pair<std::string, std::string> judge(const Entry &e, const Seen &healthy, const Seen &s,
                                          const std::string &access, const char *result)
{
    // The leak is judged before the result, so neither a proper failure nor a rule can excuse a
    // file left open.
    if (auto extra = beyond(s.fds, healthy.fds); !extra.empty()) return {"leak", "open: " + join(extra, ", ")};
    std::string rc = "rc=" + std::to_string(s.rc);
    if (failed(e, s.rc)) {
        // Compared with a fresh canary and not with the healthy call's values, since a failed call
        // must have written nothing at all, not even the right answer.
        if (e.untouched && !(s.out == Out())) return {"UNEXPECTED out-value", rc + ", an out-value written"};
        // `silent` matters just for failures. A step listed there may still log; the list merely
        // stops the missing line from being a finding.
        if (e.logs && s.log.empty() && !matching(e.silent, access, result))
            return {"UNEXPECTED silence", rc + ", no log line"};
        return {"failed-as-expected", rc + (s.log.empty() ? "" : ": " + s.log.back())};
    }
    // The rules come after the failure checks and before the general ones for short counts, so a
    // named reason is preferred in the report to the general text.
    if (const Rule *r = matching(e.rules, access, result)) return {"success-by-rule", r->why};
    // An attribute's value read in two parts is still the whole value.
    bool as_healthy = s.rc == healthy.rc && s.out == healthy.out;
    // This needs no rule in the table, because the proof is in the result: the same return value
    // and the same out-values as the healthy call.
    if (std::string_view(result) == "short" && access.starts_with("read ") && as_healthy)
        return {"success-by-rule", "the short read still held the whole value"};
    // The result alone proves nothing for a write, as a caller may ignore the count. The bytes
    // that reached the files must also be the healthy call's, which they are when the rest was
    // written in a further step.
    if (std::string_view(result) == "short" && access.starts_with("write ") && as_healthy && s.written == healthy.written)
        return {"success-by-rule", "the rest of a short write went in a second write"};
    // " as healthy" separates a fault that was swallowed but did no harm to the answer from one
    // that gave a different answer as a success.
    return {"UNEXPECTED success", rc + (s.rc == healthy.rc && s.out == healthy.out ? " as healthy" : "")};
}

void say(int fd, const std::string &text)
{
    // A pipe may take less than the whole text at once, so the rest is sent until all is gone. A
    // failed write ends the process, as there is no one left to report to; _exit leaves the
    // inherited stdio buffers alone.
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) _exit(3);
        done += static_cast<size_t>(n);
    }
}

// The accesses of a call that get every fitting result and a leak check;
// TOVAN_SWEEP_ALL=1 gives them to every access (a longer run).
const size_t kThorough = getenv("TOVAN_SWEEP_ALL") ? SIZE_MAX : 8;

// The healthy call's record, one field per line: rc, out, then the log,
// open files and accesses, each list ended by an empty line.
std::string pack(const Seen &s)
{
    // The out-values go in raw and can hold newlines and zero bytes, so unpack() takes them by
    // their fixed length of 256 and never searches them for a separator.
    std::string text = std::to_string(s.rc) + "\n" + std::string(reinterpret_cast<const char *>(s.out.b), sizeof s.out.b);
    // An empty line is the end mark, so no entry of the three lists may be empty or hold a newline
    // itself.
    for (auto *list : {&s.log, &s.fds, &s.accesses}) {
        for (const std::string &l : *list) text += l + "\n";
        text += "\n";
    }
    // The written bytes come last and without an end mark because they may hold anything, empty
    // lines included; the reader takes all that remains.
    return text + s.written;
}

Seen unpack(const std::string &text)
{
    Seen s;
    // Finds the end of the result. For rc 0 the newline is at 1, the out-values fill bytes 2 to
    // 257, and the lists start at byte 258.
    size_t at = text.find('\n');
    s.rc = std::stol(text.substr(0, at));
    memcpy(s.out.b, text.data() + at + 1, sizeof s.out.b);
    const std::string rest = text.substr(at + 1 + sizeof s.out.b);
    std::istringstream in(rest);
    // The lists must be read in the order pack() wrote them. The empty line that ends a list is
    // consumed by the loop condition, so the stream then stands at the start of the next one.
    for (auto *list : {&s.log, &s.fds, &s.accesses})
        for (std::string l; std::getline(in, l) && !l.empty();) list->push_back(l);
    // Where the third list ended is where the written bytes begin. A stream that failed on the way
    // answers -1, and `written` then stays empty.
    std::streamoff end = in.tellg();
    if (end >= 0) s.written = rest.substr(static_cast<size_t>(end));
    return s;
}

// Runs `body` in a grandchild writing to a pipe, bounded: what it wrote, and
// its wait status.
template <class F>
std::pair<std::string, int> in_grandchild(F body, bool leak_check)
{
    int fds[2];
    // This function runs in the child, never in the test process, so it may end its process; the
    // parent sees a child gone without its "D" line.
    if (pipe(fds) != 0) _exit(4);
    // The fork gives each call a copy of the phone object and of the library's memory. Whatever a
    // failed call leaves in library state, descriptors or heap dies with the grandchild, so the
    // next case starts from the same point.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The default action of SIGALRM ends the process, which verdict_of() reads as a hang. The
        // time covers the leak check as well as the call.
        alarm(20);
        body(fds[1]);
#if defined(__SANITIZE_ADDRESS__)
        // Checked after `body` has returned, so its own strings and vectors are already freed and
        // what remains belongs to the call. The body has by then sent its text, but the exit
        // status 5 overrides it in the caller.
        if (leak_check && __lsan_do_recoverable_leak_check() != 0) _exit(5);
#else
        (void)leak_check;
#endif
        // _exit skips destructors and exit handlers, which belong to the parent's phone and to the
        // test framework, and does not print inherited buffers a second time.
        _exit(0);
    }
    // As long as this copy of the write end were open, the read below would never see the end of
    // the pipe.
    close(fds[1]);
    std::string text;
    char buf[4096];
    // The pipe is emptied before waiting for the process. The other way round, a text larger than
    // the pipe holds would block the writer while this side waits for it to end.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {text, status};
}

// The text has the form that judge()'s outcome is sent in, outcome, tab, detail, so that sweep()
// can split either in the same way.
std::string verdict_of(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 5) return "leak\tLeakSanitizer";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "hang\tno end in 20 s";
    // What is left is a crash, including an exit by any status but 5: status 3 from say(), for
    // instance, gives "crash" with the detail "exit 3". A status of 0 ends up here too when the
    // healthy call wrote nothing.
    return std::string("crash\t") +
           (WIFSIGNALED(status) ? std::string("signal ") + strsignal(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status)));
}

// One phone for the whole run, its library booted once: each entry's child
// starts from it as from a fresh boot, and its files are put back after
// every case. The parent's own output goes past the phone's capture.
struct Prepared {
    explicit Prepared(const char *profile)
    {
        // The real standard output is set aside before the phone exists, because the phone
        // redirects descriptor 1 to its capture.
        int out = dup(1);
        phone = std::make_unique<Phone>();
        phone->load_profile(std::string(TOVAN_PROFILES) + "/" + profile + "/phone.conf");
        lib = phone->boot();
        // Made after the boot, so that the state put back after each case is the booted phone and
        // not the bare profile.
        files = std::make_unique<Files>(phone->root());
        // The capture is kept under a second descriptor before 1 goes back to the real output.
        // Test messages then appear as usual, and sweep_child() can switch its own process to the
        // capture.
        capture = dup(1);
        dup2(out, 1);
        close(out);
    }
    ~Prepared()
    {
        // The capture is put back on descriptor 1 before the phone goes, so that the library and
        // the phone are taken down with the descriptors they were set up with.
        dup2(capture, 1);
        close(capture);
        // The library goes before the phone it was booted from.
        lib.reset();
        phone.reset();
    }
    std::unique_ptr<Phone> phone;
    std::unique_ptr<Library> lib;
    std::unique_ptr<Files> files;
    int capture;
};
// A global because the suite's set-up makes it and the forked processes reach it through their
// copied memory. It is null outside a suite.
std::unique_ptr<Prepared> prepared;

// The child: the healthy call, then the cases from `first` on, each in a
// grandchild and the phone's files put back after it; one line each to
// `fd`: "H ..." for the healthy call, "B n access\tresult" before and
// "E n outcome\tdetail" after a case, "D" when done.
[[noreturn]] void sweep_child(const Entry &e, size_t first, int fd)
{
    // From here on, what the library prints goes to the phone's capture instead of the test's
    // output. The verdicts travel over `fd` alone.
    dup2(prepared->capture, 1);
    Phone &phone = *prepared->phone;
    Library *lib = prepared->lib.get();
    Files &files = *prepared->files;
    // Done before the log is cleared, so that a line logged while preparing cannot pass for the
    // line a failed call owes.
    if (e.ready) e.ready(phone, *lib);
    phone.clear_log();
    // Even the healthy call runs in a grandchild: the child itself never makes the call, so the
    // cases do not start from a library that has already run it. Its record comes back as text.
    auto [packed, status] = in_grandchild([&](int out) { say(out, pack(run(e, phone, *lib, -1, {}))); }, true);
    if (status != 0 || packed.empty()) {
        say(fd, "X " + verdict_of(status) + "\n");
        // The "X" line ends the sweep of this entry for good. The parent starts no further child,
        // because without a healthy call there is no list of cases.
        _exit(0);
    }
    const Seen healthy = unpack(packed);
    // The healthy call may have changed files too, and the first case must find them as the
    // healthy call did.
    files.restore();
    phone.clear_log();
    std::ostringstream head;
    // The fields are divided by tabs and the log is folded into one line, since the parent reads
    // this channel line by line.
    head << "H " << healthy.rc << "\t" << healthy.accesses.size() << "\t" << join(healthy.log, " | ") << "\n";
    say(fd, head.str());
    // Numbers the cases over all accesses, counting the skipped ones too. A later child can so go
    // on at `first`, provided the healthy call makes the same accesses each time.
    size_t n = 0;
    for (size_t a = 0; a < healthy.accesses.size(); ++a) {
        // A leak check takes longer than the call: one per access, with its
        // first result. Past the first accesses (a table of LEDs) each takes
        // the first result alone, so that the sweep keeps to its time.
        std::vector<Tried> tried = results_for(healthy.accesses[a]);
        // results_for() never returns an empty list, so this cuts the list and never has to fill
        // it up.
        if (a >= kThorough) tried.resize(1);
        for (size_t r = 0; r < tried.size(); ++r) {
            const Tried &t = tried[r];
            bool leak_check = r == 0 && a < kThorough;
            // The increment happens in the skipped cases too, and the running case is then n - 1.
            // With `first` 3, cases 0 to 2 are passed over and the next is announced as "B 3".
            if (n++ < first) continue;
            const std::string &access = healthy.accesses[a];
            // Sent before the case starts: if this process dies in it, the parent still knows
            // which access and result were being tried.
            say(fd, "B " + std::to_string(n - 1) + " " + access + "\t" + t.label + "\n");
            // The judging is done in the grandchild, where the call's record already is, so one
            // short line crosses the pipe instead of the whole record.
            auto [line, end] = in_grandchild([&](int out) {
                Seen s = run(e, phone, *lib, static_cast<long>(a), t.fault);
                auto [outcome, detail] = judge(e, healthy, s, access, t.label);
                say(out, outcome + "\t" + detail);
            }, leak_check);
            // A bad end outranks the verdict already sent: a call judged "failed-as-expected" that
            // then fails the leak check with status 5 is reported as a leak.
            if (end != 0) line = verdict_of(end);
            say(fd, "E " + std::to_string(n - 1) + " " + line + "\n");
            // Files outlive the grandchild, unlike its memory, so they are put back here by the
            // process that goes on.
            files.restore();
            phone.clear_log();
        }
    }
    say(fd, "D\n");
    _exit(0);
}

// One row of an entry's report without the function's name. The healthy call and the set-up use a
// name in brackets in place of an access when they fail.
struct Line {
    std::string access, result, outcome, detail;
};

// What the parent gathered from the lines of one or more children. `healthy_seen` stays false when
// the healthy call or the set-up before it broke down, and the other figures then mean nothing.
struct Swept {
    bool healthy_seen = false;
    long rc = 0;
    size_t accesses = 0;
    std::string healthy_log;
    std::vector<Line> lines;
};

// Fields are counted from 0: field 1 of "0\t12\tx" is "12". Nothing after the last tab gives an
// empty text, as for a healthy call that logged nothing.
std::string field(const std::string &text, size_t n)
{
    std::istringstream in(text);
    std::string f;
    for (size_t i = 0; i <= n && std::getline(in, f, '\t'); ++i) {}
    return f;
}

// Sweeps one entry: children until every case has a line.
Swept sweep(const Entry &e)
{
    Swept swept;
    size_t first = 0;
    // Normally one child does it all. A further one is started when a child dies in the middle,
    // going on after the case that ended it; the bound keeps an entry that keeps killing its
    // children from running for ever.
    for (int children = 0; children < 64; ++children) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) break;
        // Text still buffered would be copied by the fork and could be printed again, into the
        // phone's capture.
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            close(pipe_fds[0]);
            // Never returns, so the child cannot fall into the parent's half of the loop.
            sweep_child(e, first, pipe_fds[1]);
        }
        // Needed for the read below to see the end when the child dies without a word.
        close(pipe_fds[1]);
        std::string text, begun;
        bool done = false;
        // A second bound above the alarm of the single call, for a child that is stuck outside its
        // grandchildren or has very many cases.
        time_t deadline = time(nullptr) + 300;
        for (;;) {
            pollfd p{pipe_fds[0], POLLIN, 0};
            if (poll(&p, 1, 1000) == 0) {
                // The kill is not followed by a break: the pipe then closes, the read returns 0,
                // and the lines sent before are still taken. The time is looked at just when a
                // second has passed without output.
                if (time(nullptr) > deadline) kill(pid, SIGKILL);
                continue;
            }
            char buf[4096];
            ssize_t n = read(pipe_fds[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            // A read may end in the middle of a line. The unfinished part stays in `text` until
            // the rest arrives.
            for (size_t nl; (nl = text.find('\n')) != std::string::npos; text.erase(0, nl + 1)) {
                std::string line = text.substr(0, nl);
                if (line.starts_with("H ")) {
                    swept.healthy_seen = true;
                    swept.rc = std::stol(field(line.substr(2), 0));
                    swept.accesses = std::stoul(field(line.substr(2), 1));
                    swept.healthy_log = field(line.substr(2), 2);
                } else if (line.starts_with("B ")) {
                    // The search starts at 2 to skip the space after "B": in "B 12 open
                    // /dev/x\tEIO" it finds the space after 12, and "open /dev/x\tEIO" is kept,
                    // with its own space intact.
                    begun = line.substr(line.find(' ', 2) + 1);
                } else if (line.starts_with("E ")) {
                    std::string rest = line.substr(line.find(' ', 2) + 1);
                    // The access and result come from the "B" line and the verdict from the "E"
                    // line; clearing `begun` marks the case as ended.
                    swept.lines.push_back({field(begun, 0), field(begun, 1), field(rest, 0), field(rest, 1)});
                    begun.clear();
                    // stoul stops at the space after the number. The next child, if one is needed,
                    // starts behind the last case that got its verdict.
                    first = std::stoul(line.substr(2)) + 1;
                } else if (line.starts_with("X ")) {
                    // `healthy_seen` is left false here, which is how sweep_and_report() knows
                    // that this line explains a broken healthy call.
                    swept.lines.push_back({"(healthy call)", "", field(line.substr(2), 0), field(line.substr(2), 1)});
                    done = true;
                } else if (line == "D") {
                    done = true;
                }
            }
        }
        close(pipe_fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that was killed did not reach its own restore, and the next child or entry must
        // find the files as booted.
        prepared->files->restore();
        if (done) break;
        // Neither "H" nor "X" came, so the child died while preparing. Another child would do the
        // same, hence no further try.
        if (!swept.healthy_seen) {
            swept.lines.push_back({"(set-up)", "", "crash", verdict_of(status)});
            break;
        }
        // The case begun and not ended killed its child.
        bool hang = WIFSIGNALED(status) && (WTERMSIG(status) == SIGALRM || WTERMSIG(status) == SIGKILL);
        swept.lines.push_back({field(begun, 0), field(begun, 1), hang ? "hang" : "crash",
                               WIFSIGNALED(status) ? std::string("signal ") + strsignal(WTERMSIG(status))
                                                   : "exit " + std::to_string(WEXITSTATUS(status))});
        // `first` already names the case that was under way, so one more steps over it: after "E
        // 6" and "B 7" it is 7, and the next child starts at 8. Without this the same case would
        // end each child in turn.
        ++first;
    }
    return swept;
}

// ---- The table ----

#define FN(name) TOVAN_FN(lib, name)
// `args` is one macro argument because it comes in its own brackets, and it lands directly behind
// the function to form the call. The name is written once and used both as text and for the
// look-up, so the two cannot differ. __VA_OPT__ adds the comma just when fields follow, and
// (void)o keeps calls without out-values from causing a warning.
#define ENTRY(name, args, ...) \
    Entry{.function = #name, .call = [](const Library &lib, Out &o) -> long { (void)o; return FN(name) args; } \
          __VA_OPT__(, ) __VA_ARGS__}

constexpr const char *kUnmapped = "unmaps and closes what open_framebuffer made: no fault hits munmap or close";
constexpr const char *kFromOpen = "answers from what open_framebuffer read: no access of its own";
constexpr const char *kCachedAtLoad = "answers from the cache the load-time initialiser filled";
constexpr const char *kPassedOver = "a failed on/off switch after a level write is logged and passed over";
// Given by path without a verb, so that a fault in any step on the switch is covered, while the
// level write before it must still be answered as a failure.
const Rule kSwitch0 = {"/sys/class/backlight/dvf9a-bl.0/bl_power", "", kPassedOver};
const Rule kSwitch1 = {"/sys/class/backlight/dvf9a-bl.1/bl_power", "", kPassedOver};
constexpr const char *kPoe = "power_source unreadable: proceeds as under PoE";
// The open and the read have a rule each, with the verb in front, so that other accesses to the
// same path are not excused along with them.
const Rule kPowerOpen = {"open /sys/class/power_supply/power/power_source", "", kPoe};
const Rule kPowerRead = {"read /sys/class/power_supply/power/power_source", "", kPoe};
// Bound to the stat alone: a failure in the writes that follow still has to be reported by the
// call.
const Rule kLimitCount = {"stat /proc/device-tree/usbpower/limit_gpio", "",
                          "a failed count of the limit GPIOs is logged and allows level 1"};
// write_formatted's count: "most callers accept any result of 0 or more".
const Rule kCountAccepted = {"write /", "short", "any count of 0 or more from write_formatted is accepted"};
// Covers an exit status and nothing more. An entry that also accepts a command killed by a signal
// adds a rule for "signal=", and popen itself failing with EAGAIN remains a failure the call must
// answer.
const Rule kPipeRead = {"popen ", "exit=", "the count of the routes read is returned: the pipe's status is not examined"};
// Names the whole command up to "save", so that a failure in another step of the setter is not
// excused by it.
const Rule kSave = {"command /usr/bin/time_update.sh save", "", "the save's outcome never changes the setter's result"};
constexpr const char *kNoByte = "a non-blocking read that finds no byte: no fault";
// A device-tree question that cannot be answered fails a capability query silently.
const Rule kProbeSilent = {"call enabled_in_device_tree", "", "a failed probe is silent"};
// Both texts are empty, so it fits every access and every result. An entry with this rule is still
// checked for crashes, hangs and leaks, but not for reporting a fault.
const Rule kAbsent = {"", "", "never fails once the pointer is valid: what cannot be read counts as absent"};
constexpr const char *kNoStep = "a stub: answers without touching the phone";

constexpr const char *kNothing = "does nothing and returns 0";
constexpr const char *kDrawn = "draws into the mapping open_framebuffer made: no access of its own";
const unsigned char kKey[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 1, 0, 0, 0};
const uint8_t kMac[6] = {0x00, 0x1A, 0xE8, 0x42, 0x9C, 0xFE};
const uint32_t kVlanTag[4] = {1, 100, 0, 0};
// A non-const vector would be a risk here, as the pointers below lead into its storage. They are
// set after it because variables in one file are initialised from top to bottom.
const std::vector<uint8_t> kRuleBytes(800, 1);
const void *const kRule = kRuleBytes.data();
const void *const kRuleV6 = kRuleBytes.data();
// A rule record as the driver takes it: its name first.
const std::vector<char> kNamedRule = [] {
    std::vector<char> r(800, 1);
    // Four bytes take the closing zero along. Without it the name would run on into the filler,
    // which holds no zero, and removing "web" could not find the rule.
    memcpy(r.data(), "web", 4);
    return r;
}();
// tm counts years from 1900 and months from 0, so 126 and 5 are not a plain year and month. The
// empty braces set the remaining fields to 0.
const struct tm kNoon = [] {
    struct tm t{};
    t.tm_year = 126;
    t.tm_mon = 5;
    t.tm_mday = 1;
    t.tm_hour = 12;
    return t;
}();

// The result is not looked at. The mapping made here is shared by the cases through fork, and its
// open file counts among the healthy call's files, so it is not taken for a leak.
void open_fb(Phone &, const Library &lib) { TOVAN_FN(lib, open_framebuffer_n)(0); }

void hid_open(Phone &, const Library &lib) { TOVAN_FN(lib, UsbhidInit)(); }
void add_web(Phone &, const Library &lib)
{
    // Adds the record whose name the two remove entries ask for, since removing a rule that does
    // not exist would make the healthy call fail.
    TOVAN_FN(lib, firewall_AddRule)(kNamedRule.data());
}
// The one text parameter, 19, holds an address.
void text_parameter(Phone &phone, const Library &) { phone.file("/proc/sys/net/ipv6/conf/eth0/stable_secret", "::1\n"); }
void default_route(Phone &phone, const Library &)
{
    // The output is set once for the entry, and each run of the command reads it afresh. It holds
    // one default route, which is what the healthy call needs to find an address.
    phone.command_output("/sbin/ip -6 route | /bin/grep ^default", "default via fe80::1 dev eth0 metric 1\n");
}

std::vector<Entry> make_entries()
{
    // Function names must not repeat, neither here nor against the slave table: they become test
    // names and the names of the report files.
    std::vector<Entry> t = {
        // ---- Capabilities ----
        ENTRY(Cap_ButtonModuleSlave, (o.at<uint32_t>()), .nothing = kCachedAtLoad),
        ENTRY(Cap_ButtonModule, (o.at<uint32_t>()), .nothing = kCachedAtLoad),
        ENTRY(Cap_Ethernet, (o.at<uint32_t>()), .nothing = kCachedAtLoad),
        ENTRY(Cap_USBHost, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_ChsCharger, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_PowerStat, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_Audio, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_HandsetAmp, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_Headset, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_Hookswitch, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_WiFi, (o.at<uint32_t>()), .silent = {kProbeSilent}),
        ENTRY(Cap_Bluetooth, (o.at<uint32_t>()), .untouched = false, .silent = {kProbeSilent, {"call file_exists", "", "a failed file_exists is silent here"}}),
        ENTRY(Cap_NFC, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_Display, (o.at<uint32_t>())),
        ENTRY(Cap_numDisplay, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_Backlight, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_Contrast, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_HandsetType, (o.at<uint32_t>()), .rules = {kAbsent}),
        ENTRY(Cap_TDM, (o.at<uint32_t>()), .rules = {kAbsent}),
        ENTRY(Cap_USB, (o.at<uint32_t>()), .untouched = false, .silent = {kProbeSilent}),
        ENTRY(Cap_numUSBLimitGPIO, (o.at<uint32_t>()), .rules = {{"stat ", "ENOENT", "a board without the property has 0"}}),
        ENTRY(Cap_ButtonModulePowerEnable, (o.at<uint32_t>()), .logs = false),
        ENTRY(Cap_ButtonModulePowerCtrl, (o.at<uint32_t>()), .logs = false),

        // ---- EEPROM and model ----
        ENTRY(EepromInit, (), .nothing = kNothing),
        ENTRY(EepromGetEntry2, (207, o.at<char>(), 64), .logs = false),
        ENTRY(EepromGetEntry, (207, o.at<char>()), .logs = false),
        ENTRY(EepromGetEntryLength, (207, o.at<unsigned>()), .logs = false),
        ENTRY(EepromSetEntry, (207, "RB61"), .logs = false),
        ENTRY(ModelType, (), .fails = Fails::Zero, .logs = false),
        ENTRY(EepromBacklight_LvlA_Get, (), .rules = {{"call ConfigData_Read", "", "never fails: an unreadable entry gives level 6"}}),
        ENTRY(EepromGetModel, (o.at<char>()), .logs = false),
        ENTRY(EepromGetHwVer, (o.at<char>()), .logs = false),
        ENTRY(EepromGetGenVer, (o.at<char>()), .logs = false),
        ENTRY(EepromGetPTI, (o.at<char>()), .logs = false),
        ENTRY(EepromGetFactoryTestRequest, (o.at<char>()), .logs = false),
        ENTRY(EepromGetTesterIPAddr, (o.at<char>()), .logs = false),
        ENTRY(EepromGetTesteeIPAddr, (o.at<char>()), .logs = false),
        ENTRY(EepromGetBtDevAddr, (o.at<char>()), .logs = false),
        ENTRY(EepromGetTscXVec, (o.at<char>()), .logs = false),
        ENTRY(EepromSetTscXVec, ("65536 0 0"), .logs = false),
        ENTRY(EepromGetTscYVec, (o.at<char>()), .logs = false),
        ENTRY(EepromSetTscYVec, ("0 65536 0"), .logs = false),

        // ---- Keypad ----
        ENTRY(KeypadInit, (), .nothing = kNothing),
        ENTRY(KeypadGetDebounceDelay, (o.at<unsigned>())),
        ENTRY(KeypadSetDebounceDelay, (30), .rules = {kCountAccepted}),

        // ---- Backlight and LCD ----
        ENTRY(GpioSetLcdBacklight_n, (0, 3), .rules = {kSwitch0, kSwitch1, kCountAccepted}),
        ENTRY(GpioSetLcdBacklight, (3), .rules = {kSwitch0, kSwitch1, kCountAccepted}),
        ENTRY(GpioGetLcdBacklight_n, (0), .nothing = "answers the level the library keeps"),
        ENTRY(GpioGetLcdBacklight, (), .nothing = "answers the level the library keeps"),
        ENTRY(BacklightOnOff_n, (0, 1), .rules = {kCountAccepted}),
        ENTRY(BacklightOnOff, (1), .rules = {kCountAccepted}),
        ENTRY(Backlight_Init, (), .rules = {kSwitch0, kSwitch1, kCountAccepted}),
        ENTRY(Backlight_SetRawBrightness_n, (0, 9), .rules = {kCountAccepted}),
        ENTRY(Backlight_SetRawBrightness, (9), .rules = {kCountAccepted}),
        ENTRY(Backlight_GetRawBrightness_n, (0, o.at<uint32_t>())),
        ENTRY(Backlight_GetRawBrightness, (o.at<uint32_t>())),
        ENTRY(LcdContrastGet, (), .nothing = "answers the contrast the library keeps"),
        ENTRY(LCDPreInit, (20), .nothing = "keeps the priority for LcdInit"),
        ENTRY(LcdInit, (), .rules = {kSwitch0, kSwitch1, kCountAccepted, {"/device/priority", "", "a failed check of the priority attribute goes on"}}),
        ENTRY(LcdClose, (), .nothing = kNothing),
        ENTRY(LcdReset, (), .nothing = kNothing),

        // ---- Framebuffers ----
        ENTRY(open_framebuffer_n, (1)),
        ENTRY(open_framebuffer, ()),
        ENTRY(close_framebuffer_n, (0), .ready = open_fb, .nothing = kUnmapped),
        ENTRY(close_framebuffer, (), .ready = open_fb, .nothing = kUnmapped),
        ENTRY(get_framebuffer_resolution_n, (0, o.at<uint32_t>(0), o.at<uint32_t>(1)), .ready = open_fb, .nothing = kFromOpen),
        ENTRY(get_framebuffer_resolution, (o.at<uint32_t>(0), o.at<uint32_t>(1)), .ready = open_fb, .nothing = kFromOpen),
        ENTRY(get_framebuffer_bitsPerPixel_n, (0, o.at<uint32_t>()), .ready = open_fb, .nothing = kFromOpen),
        ENTRY(get_framebuffer_bitsPerPixel, (o.at<uint32_t>()), .ready = open_fb, .nothing = kFromOpen),
        ENTRY(setcolor_n, (0, 1, 0xff0000), .ready = open_fb, .nothing = kFromOpen),
        ENTRY(setcolor, (1, 0xff0000), .ready = open_fb, .nothing = kFromOpen),
        ENTRY(pixel_n, (0, 3, 4, 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(pixel, (3, 4, 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(line_n, (0, 0, 0, 9, 9, 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(line, (0, 0, 9, 9, 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(rect_n, (0, 1, 1, 9, 9, 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(rect, (1, 1, 9, 9, 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(fillrect_n, (0, 1, 1, 9, 9, 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(fillrect, (1, 1, 9, 9, 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(put_string_n, (0, 0, 0, "Hi", 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(put_string, (0, 0, "Hi", 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(put_string_center_n, (0, 0, 20, "Hi", 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(put_string_center, (0, 20, "Hi", 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(put_stringFont8x16_n, (0, 0, 0, "Hi", 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(put_stringFont8x16, (0, 0, "Hi", 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(put_string_centerFont8x16_n, (0, 0, 20, "Hi", 1), .ready = open_fb, .nothing = kDrawn),
        ENTRY(put_string_centerFont8x16, (0, 20, "Hi", 1), .ready = open_fb, .nothing = kDrawn),

        // ---- LEDs ----
        ENTRY(LedInit, (), .nothing = kNothing),
        ENTRY(SetLedPattern, (3, 1)),
        ENTRY(GetLedPattern, (3, o.at<uint32_t>())),
        ENTRY(SetLedAll, (1), .fails = Fails::NonZero),
        ENTRY(Led_IsSupported, (3, o.at<uint32_t>()), .nothing = "answers from the library's LED table"),
        ENTRY(LedMgrControl, (3, 1)),
        ENTRY(LedMgrRelease, (3, 1)),
        ENTRY(LedMgrPattern, (3, 1, 1)),
        ENTRY(LedMgrControlLa, (1)),
        ENTRY(LedMgrReleaseLa, (1)),
        ENTRY(LedMgrControlPn, (1)),
        ENTRY(LedMgrReleasePn, (1)),
        ENTRY(LedMgrReleaseAll, (1)),
        ENTRY(LedTestModeEnter, ()),
        ENTRY(LedTestModeExit, ()),
        ENTRY(LedTestModeGroup, (1, 1)),

        // ---- Media and hookswitch ----
        ENTRY(Media_GetHandsetAmpState, (o.at<uint32_t>())),
        ENTRY(Media_SetHandsetAmpState, (1), .rules = {kCountAccepted}),
        ENTRY(GpioSetMicHandsetEnable, (), .nothing = kNoStep),
        ENTRY(GpioSetMicHeadsetEnable, (), .nothing = kNoStep),
        ENTRY(GpioSetLSAmplifier, (), .nothing = kNoStep),
        ENTRY(Hook_GetState, ()),
        ENTRY(SwitchHookStatus, ()),
        ENTRY(Hook_GetEhsState, (o.at<uint32_t>())),
        ENTRY(Hook_SetPullMode, (), .nothing = kNoStep),
        ENTRY(Hook_GetPullMode, (), .nothing = kNoStep),
        ENTRY(SwitchHookHyperactivityProtectionEnable, (), .nothing = kNoStep),
        ENTRY(SwitchHookHyperactivityProtectionDisable, (), .nothing = kNoStep),

        // ---- Power, USB ports, charger ----
        ENTRY(Usb_Port_Get_Peripheral_Status, (0, o.at<uint32_t>())),
        ENTRY(GpioPowerTypeDetect, ()),
        ENTRY(GpioPoePowerClassDetect, ()),
        ENTRY(GpioPoePowerClassDetectRaw, (o.at<uint32_t>(0), o.at<uint32_t>(1)), .untouched = false),
        ENTRY(get_power_source, (), .rules = {kPowerOpen, kPowerRead, kLimitCount, kCountAccepted}),
        ENTRY(get_phone_power, (o.at<uint32_t>())),
        ENTRY(Power_PoeSelectionHasChanged, (o.at<uint32_t>())),
        ENTRY(ConfigureUsbPower, (), .rules = {kPowerOpen, kPowerRead, kLimitCount, kCountAccepted}),
        ENTRY(GpioInit2, (), .rules = {kPowerOpen, kPowerRead, kLimitCount, kCountAccepted}),
        ENTRY(GpioInit, (), .nothing = kNothing),
        ENTRY(GpioExit, (), .nothing = kNothing),
        ENTRY(Usb_Port1_SetMaxSrcPower, ('1'), .rules = {kLimitCount, kCountAccepted}),
        ENTRY(Usb_Port1_On, (), .rules = {kCountAccepted}),
        ENTRY(Usb_Port1_Off, (), .rules = {kCountAccepted}),
        ENTRY(Usb_HadPowerFault, (o.at<uint32_t>()), .rules = {{"read /dev/usb_overload", "EAGAIN", kNoByte}}),
        ENTRY(Chs_Charger_Enable, ()),
        ENTRY(Chs_Charger_Disable, ()),
        ENTRY(Chs_Charger_Get_State, (o.at<uint32_t>())),

        // ---- Button module ----
        ENTRY(BM_GetRequest, (o.at<uint32_t>())),
        ENTRY(BM_SetGrant, (1), .rules = {kCountAccepted}),
        ENTRY(BM_GetGrant, (o.at<uint32_t>())),
        ENTRY(BM_SetLsync, (1), .rules = {kCountAccepted}),
        ENTRY(BM_GetLsync, (o.at<uint32_t>())),
        ENTRY(BM_SetLsyncClock, (1), .rules = {kCountAccepted}),
        ENTRY(BM_GetLsyncClock, (o.at<uint32_t>())),
        ENTRY(BM_SetPowerEnable, (1), .rules = {kCountAccepted}),
        ENTRY(BM_GetPowerEnable, (o.at<uint32_t>())),
        ENTRY(BM_SetPowerCtrl, (1), .rules = {kCountAccepted}),
        ENTRY(BM_GetPowerCtrl, (o.at<uint32_t>())),
        ENTRY(BM_CheckPowerFault, (o.at<uint32_t>()), .rules = {{"read /dev/button_fault", "EAGAIN", kNoByte}}),
        ENTRY(BM_SetSerialPriority, (1, 10), .rules = {kCountAccepted}),
        ENTRY(BM_GetSerialPriority, (o.at<int32_t>(0), o.at<int32_t>(1)), .untouched = false),
        ENTRY(GpioAdapterReset, (), .nothing = kNoStep),

        // ---- Time, log clearing ----
        ENTRY(time_GetSystemTime, (o.at<struct tm>()), .nothing = "reads the clock, which no fault reaches"),
        ENTRY(time_SetSystemTime, (kNoon), .rules = {kSave}),
        ENTRY(time_SetSystemTimeFromLocalTime, (kNoon, 60), .rules = {kSave}),
        ENTRY(remove_selected_files, (1), .rules = {{"command ", "", "command results are not examined: the result is 0"}}),

        // ---- Ethernet, packet filter, bring-up, IPv6 ----
        ENTRY(eth_Tovan_init, ()),
        ENTRY(eth_enable, ()),
        ENTRY(eth_disable, ()),
        ENTRY(eth_8021x_multicast_processingmode_set, (1)),
        ENTRY(eth_8021x_macpc_get, (o.at<uint8_t>())),
        ENTRY(eth_8021x_macpc_clear, ()),
        ENTRY(eth_AddVlanTag, (kVlanTag)),
        ENTRY(eth_SetLldpEgressPort, (1, 2)),
        ENTRY(firewall_enablefilter, (1, 0)),
        ENTRY(eth_enablefilter, (1, 0)),
        ENTRY(firewall_CacheIP, (0xc0a80001)),
        ENTRY(eth_CacheIP, (0xc0a80001)),
        ENTRY(firewall_RemoveALLRule, ()),
        ENTRY(eth_RemoveALLRule, ()),
        ENTRY(firewall_SetFilterVar, (kRule)),
        ENTRY(eth_SetFilterVar, (kRule)),
        ENTRY(firewall_Set_IP_PortInfo, (kRule)),
        ENTRY(eth_Set_IP_PortInfo, (kRule)),
        ENTRY(firewall_PrintARPRequestTable, ()),
        ENTRY(eth_PrintARPRequestTable, ()),
        ENTRY(firewall_ListAllRule, ()),
        ENTRY(eth_ListAllRule, ()),
        ENTRY(firewall_SetDoSProtection, (1, 1)),
        ENTRY(firewall_GetDoSProtection, (1, o.at<unsigned>())),
        ENTRY(net_init, (1, 1)),
        ENTRY(net_init_IPv4, ()),
        ENTRY(net_init_IPv6, (1, 5)),
        ENTRY(ipv6_get_sysctl_parm, ("eth0", 0, o.at<int>())),
        ENTRY(ipv6_set_sysctl_parm, ("eth0", 0, 1)),
        ENTRY(ipv6_router_prefix_get, ("eth0", 4, o.at<Ipv6Prefix>())),
        ENTRY(ipv6_get_router_prefix_count, ("eth0")),
        ENTRY(ipv6_performDAD, ("2001:db8::1", "eth0", 1), .rules = {{"command /usr/bin/ndisc6", "", "a status other than 255 and 254 is returned unchanged"}}),

        // ---- USB HID device and touch screen ----
        ENTRY(UsbhidInit, ()),
        ENTRY(UsbhidWriteUsage, (2, 0x08, 0x17, 1), .ready = hid_open),
        ENTRY(UsbhidReadUsage, (1, 0x0b, 0x20, o.at<int>()), .ready = hid_open),
        ENTRY(KeypadInject, (kKey, 0)),
        ENTRY(KeypadRead, (o.at<unsigned char>(), 3), .feed = [](Phone &p) { tovansim::press_key(p, 30, 1); }),
        {.function = "UsbhidRead", .call = [](const Library &lib, Out &o) -> long {
             // Room for 64 records; the out-values are the first 40 and the count.
             UsbhidEvent events[64];
             // The local array and the count are filled with the same pattern as Out. If the call
             // writes nothing, the copies below put 0xA5 over 0xA5 and the untouched check still
             // holds.
             memset(events, 0xA5, sizeof events);
             unsigned count = 0xA5A5A5A5;
             int rc = FN(UsbhidRead)(events, &count);
             memcpy(o.b, events, 240);
             // The count goes behind the 240 bytes of records, so bytes 0 to 243 are used and the
             // 256 bytes of Out suffice.
             memcpy(o.b + 240, &count, sizeof count);
             return rc;
         }, .rules = {{"read /dev/usb/hiddev0", "short", "a trailing part of a record is ignored: the whole ones are counted"}},
         .ready = hid_open, .feed = [](Phone &) { Controls::current().hid_report({{0x000b0020, 1}}); }},
        ENTRY(Usb_WaitForUsbEvent, (o.at<UsbEvent>()), .untouched = false,
              .feed = [](Phone &) { Controls::current().over_current(); }),
        ENTRY(Chs_Charger_WaitForEvent, (o.at<uint32_t>()), .feed = [](Phone &) { Controls::current().charger(0); }),
        ENTRY(BM_WaitForRequestChange, (), .feed = [](Phone &) { Controls::current().event_bytes("/dev/bmreq", "x"); }),
        ENTRY(firewall_AddRule, (kNamedRule.data())),
        ENTRY(eth_AddRule, (kNamedRule.data())),
        ENTRY(firewall_AddRule_V6, (kNamedRule.data())),
        ENTRY(eth_AddRule_V6, (kNamedRule.data())),
        ENTRY(firewall_RemoveRuleByname, ("web"), .ready = add_web),
        ENTRY(eth_RemoveRuleByname, ("web"), .ready = add_web),
        ENTRY(ipv6_get_sysctl_strparm, ("eth0", 19, o.at<char>(), 64), .ready = text_parameter),
        ENTRY(ipv6_set_sysctl_strparm, ("eth0", 19, "fe80::1"),
              .rules = {{"write /", "short", "the writer takes any count above 0, which part of the value is"}},
              .ready = text_parameter),
        ENTRY(ipv6_get_default_route_ll_addr, (o.at<char>(0), o.at<uint8_t>(2)),
              .rules = {kPipeRead, {"popen ", "signal=", kPipeRead.why}}, .ready = default_route),
    };
    // The stubs: each answers at once.
    for (const char *stub : {"libSharcInit", "libSharcGetRegister", "libSharcSetRegister", "libSharcSetRedLed",
                             "libSharcSetBlueLed", "libSharcConfig", "libSharcMicCal", "libSharcKelvorBandwidth",
                             "libSharcKelvorAvtiveInputs", "libSharcKelvorVolume", "libSharcRegisterCallback",
                             "libSharcRegisterEvent", "enable_tsc", "disable_tsc", "refresh_calibparam",
                             "RestoreDefaultPointerCal", "inject_event_tsc", "start_calibration_tsc",
                             "get_calibration_event_tsc", "complete_calibration_tsc", "cancel_calibration_tsc",
                             "cleanup_calibration_tsc"})
        t.push_back({.function = stub, .call = [stub](const Library &lib, Out &) -> long {
                         // Looked up by name at the time of the call, and called without
                         // arguments, so one lambda serves the whole list. It keeps just the
                         // pointer, which is sound because string literals last for the whole run.
                         return lib.fn<int()>(stub)();
                     }, .nothing = kNoStep});
    t.push_back({.function = "libSharcTerm", .call = [](const Library &lib, Out &) -> long {
                     FN(libSharcTerm)();
                     // The function's own answer is not used, so a fixed 0 is given as the healthy
                     // result.
                     return 0;
                 }, .nothing = kNoStep});
    t.push_back({.function = "ipv6_get_sysctl_name", .call = [](const Library &lib, Out &) -> long {
                     // A null pointer counts as the failure, turned into the negative number that
                     // failed() expects.
                     return FN(ipv6_get_sysctl_name)(0) ? 0 : -1;
                 }, .nothing = "a name from the library's own table"});
    // ---- The switch, from its suite's table of every function ----
    for (const switch_test::Fn &fn : switch_test::switch_functions()) {
        // The entry keeps this pointer for as long as the table lives, so switch_functions() has
        // to hand out elements that stay in place and not a temporary list.
        const switch_test::Fn *f = &fn;
        t.push_back({.function = fn.name, .call = [f](const Library &lib, Out &o) -> long {
                         switch_test::Outs outs;
                         // The canary is carried into the suite's own structure and back after the
                         // call, so that the untouched check works here as in the other entries.
                         // Outs must fit into the 256 bytes and be plain enough to copy by bytes.
                         memcpy(&outs, o.b, sizeof outs);
                         int rc = f->call(lib, f->valid_args(), outs);
                         memcpy(o.b, &outs, sizeof outs);
                         return rc;
                     }});
    }
    // What the driver must hold first: the address deleted, the VLAN a port joins or that is deleted.
    auto partner = [](const char *name) {
        const switch_test::Fn &fn = switch_test::switch_function(name);
        switch_test::Outs outs;
        // The lambda outlives this function: `fn` refers to an element of the suite's table, which
        // stays, and `outs` is copied in. It is mutable because the call writes into that copy.
        return [&fn, outs](Phone &, const Library &lib) mutable { fn.call(lib, fn.valid_args(), outs); };
    };
    // The switch entries come out of a loop with no room for special fields, so the ones that need
    // something in place first are changed afterwards, by name.
    for (Entry &e : t) {
        if (e.function == "L2Switch_DeleteVlan") e.ready = partner("L2Switch_CreateVlan");
        if (e.function == "L2Switch_DelMacAddr")  // on a port of the ones it is deleted from
            e.ready = [](Phone &, const Library &lib) { FN(L2Switch_AddMacAddr)(kMac, 0x001, 100, 1, 0); };
        if (e.function == "L2Switch_AddVlanPort") {
            e.ready = [](Phone &, const Library &lib) { FN(L2Switch_CreateVlan)(100, 3); };
            // Replaces the call with the suite's valid arguments, because it has to name 100, the
            // VLAN that `ready` has just created.
            e.call = [](const Library &lib, Out &) -> long { return FN(L2Switch_AddVlanPort)(100, 0x403, 0); };
        }
    }
    return t;
}


// The functions of a button-module slave, and the contrast of a monochrome
// screen, on the slave phone.
std::vector<Entry> make_slave_entries()
{
    // Kept apart from the desk table because these calls need a phone booted from another profile,
    // and one suite has one phone.
    return {
        ENTRY(BMslave_SetRegistrationState, (1), .rules = {kCountAccepted}),
        ENTRY(BMslave_RequestBus, (), .rules = {kCountAccepted}),
        ENTRY(BMslave_ReleaseBus, (), .rules = {kCountAccepted}),
        ENTRY(BMslave_SetDriverMode, (1), .rules = {kCountAccepted}),
        ENTRY(BMslave_GetDriverMode, (o.at<uint32_t>())),
        ENTRY(BMslave_GetDownstreamRequest, (o.at<uint32_t>())),
        ENTRY(BMslave_SetUpstreamRequest, (1), .rules = {kCountAccepted}),
        ENTRY(BMslave_GetUpstreamRequest, (o.at<uint32_t>())),
        ENTRY(BMslave_GetUpstreamGrant, (o.at<uint32_t>())),
        ENTRY(BMslave_SetGrantEnable, (1), .rules = {kCountAccepted}),
        ENTRY(BMslave_GetGrantEnable, (o.at<uint32_t>())),
        ENTRY(BMslave_GetLsync, (o.at<uint32_t>())),
        ENTRY(BMslave_WaitForEvent, (o.at<uint32_t>()), .feed = [](Phone &) { Controls::current().slave('A'); }),
        ENTRY(LcdContrastSet, (3), .rules = {kCountAccepted}),
        ENTRY(LcdRawContrastSet, (40), .rules = {kCountAccepted}),
    };
}

#undef ENTRY
#undef FN

const std::vector<Entry> &desk_entries()
{
    // Built on first use and kept, so the addresses inside the entries stay valid and both the
    // suite and the report see the same table.
    static const std::vector<Entry> table = make_entries();
    return table;
}

const std::vector<Entry> &slave_entries()
{
    static const std::vector<Entry> table = make_slave_entries();
    return table;
}

// Every entry, for the report.
const std::vector<Entry> &entries()
{
    static const std::vector<Entry> table = [] {
        std::vector<Entry> all = desk_entries();
        // Copies of both tables, desk first; this is also the order of the rows in the joined
        // report.
        all.insert(all.end(), slave_entries().begin(), slave_entries().end());
        return all;
    }();
    return table;
}

// Functions the sweep does not reach yet, and why: a healthy call of theirs
// needs set-up that the prepared phones do not give.
const std::vector<std::pair<const char *, const char *>> kLeft = {};

// The exported names that are data, not functions.
const char *const kData[] = {"Net_fd", "font8x8_basic", "font8x8_control", "font8x8_ext_latin", "g_ledType",
                             "sysctlName"};

// Both suites write into the same directory, one file per function, so that runs in separate
// processes do not disturb each other and can be joined afterwards.
std::string report_path(const std::string &function) { return std::string(TOVAN_SWEEP_DIR) + "/" + function + ".txt"; }

// Lists the good outcomes and not the bad ones, so a new kind of outcome counts as a finding until
// it is named here.
bool bad(const std::string &outcome)
{
    return outcome != "failed-as-expected" && outcome != "success-by-rule";
}

// Sweeps an entry on the prepared phone and writes its part of the report.
void sweep_and_report(const Entry &e)
{
    Swept s = sweep(e);
    // A failed ASSERT leaves the function at once, so no report is written from a sweep without a
    // yardstick. The one line that sweep() left then tells how the call or the set-up broke down.
    ASSERT_TRUE(s.healthy_seen) << "the healthy call did not end: "
                                << (s.lines.empty() ? "" : s.lines[0].outcome + " " + s.lines[0].detail);
    std::ostringstream text;
    if (s.accesses == 0) {
        // EXPECT and not ASSERT, so that the row is still written, with "?" for the missing
        // reason. The result of such a call is not judged, since a stub may answer anything.
        EXPECT_NE(e.nothing, nullptr) << e.function << " touches nothing: the table says why";
        text << e.function << "\t-\t-\ttouches nothing\t" << (e.nothing ? e.nothing : "?") << "\n";
    } else {
        EXPECT_EQ(e.nothing, nullptr) << e.function << " is said to touch nothing but made " << s.accesses << " accesses";
        // A healthy call that fails would make the faults meaningless: each case would then look
        // like a proper failure without having got as far as the failed access.
        EXPECT_FALSE(failed(e, s.rc)) << e.function << "'s healthy call fails: rc=" << s.rc << " " << s.healthy_log;
    }
    std::vector<std::string> findings;
    for (const Line &l : s.lines) {
        // Five fields divided by tabs. SweepReport picks the outcome by its place, field 3, so the
        // order here and there must agree.
        text << e.function << "\t" << l.access << "\t" << l.result << "\t" << l.outcome << "\t" << l.detail << "\n";
        if (bad(l.outcome)) findings.push_back(l.access + " " + l.result + ": " + l.outcome + " (" + l.detail + ")");
    }
    // The result is ignored because the directory is usually there already from an earlier entry.
    mkdir(TOVAN_SWEEP_DIR, 0755);
    // Written before the findings are checked and whether or not there are any, so the joined
    // report also shows the failed cases.
    std::ofstream(report_path(e.function)) << text.str();
    EXPECT_TRUE(findings.empty()) << join(findings, "\n");
}

// Each phone's functions in a suite of their own, whose phone is prepared
// for the suite.
class Sweep : public ::testing::TestWithParam<Entry> {
protected:
    // Boots once for the suite, as booting for each entry would cost far more; the entries stay
    // apart because each is swept in a process of its own.
    static void SetUpTestSuite() { prepared = std::make_unique<Prepared>("desk-colour"); }
    // Resetting puts the standard output back in order and frees the phone before the next suite
    // prepares another.
    static void TearDownTestSuite() { prepared.reset(); }
};
TEST_P(Sweep, EveryAccess) { sweep_and_report(GetParam()); }

class SweepSlave : public ::testing::TestWithParam<Entry> {
protected:
    static void SetUpTestSuite() { prepared = std::make_unique<Prepared>("bm-slave"); }
    static void TearDownTestSuite() { prepared.reset(); }
};
TEST_P(SweepSlave, EveryAccess) { sweep_and_report(GetParam()); }

// GoogleTest accepts letters, digits and underscores in such names, which a function name always
// satisfies. A single function can then be picked by a filter.
std::string entry_name(const ::testing::TestParamInfo<Entry> &param) { return param.param.function; }
// The full test name becomes, for example, Sweep/Sweep.EveryAccess/GpioInit2.
INSTANTIATE_TEST_SUITE_P(Sweep, Sweep, ::testing::ValuesIn(desk_entries()), entry_name);
INSTANTIATE_TEST_SUITE_P(Sweep, SweepSlave, ::testing::ValuesIn(slave_entries()), entry_name);

// Joins the shards' results into the report, with its figures, and checks
// that the table holds every exported function.
TEST(SweepReport, Joins)
{
    std::map<std::string, bool> listed;
    for (const Entry &e : entries()) listed[e.function] = true;
    for (const char *d : kData) listed[d] = true;
    // A name in kLeft counts as known, so it is not reported as missing, but it appears in the
    // report with its reason.
    for (auto &[name, why] : kLeft) listed[name] = true;
    std::ifstream abi(TOVAN_ABI);
    std::string word;
    std::vector<std::string> missing;
    for (std::string line; std::getline(abi, line);) {
        auto at = line.find("elf-symbol name='");
        if (at == std::string::npos) continue;
        // The searched text is 17 characters long, so the name starts at at + 17. For elf-symbol
        // name='GpioInit' at the start of a line the closing quote is at 25, and 25 - 0 - 17 gives
        // the 8 letters.
        std::string name = line.substr(at + 17, line.find('\'', at + 17) - at - 17);
        if (!listed.count(name)) missing.push_back(name);
    }
    EXPECT_TRUE(missing.empty()) << "not in the sweep's table: " << join(missing, " ");

    std::map<std::string, int> figures;
    std::ostringstream table;
    int nothing = 0, swept = 0;
    for (const Entry &e : entries()) {
        std::ifstream in(report_path(e.function));
        if (!in) {
            // Recorded as a failure, yet the loop goes on, so that the report still joins what the
            // other entries left.
            ADD_FAILURE() << e.function << " was not swept (run the faults.sweep shards first)";
            continue;
        }
        for (std::string line; std::getline(in, line);) {
            std::string outcome = field(line, 3);
            // Rows of this kind are no cases and stay out of `figures`; otherwise bad() would
            // count them as findings, since it knows two good outcomes alone.
            if (outcome == "touches nothing") ++nothing;
            else ++figures[outcome];
            char row[1024];
            // The widths 36, 52, 11 and 22 match the heading written below, so a change here needs
            // the same change there. snprintf keeps a long detail within the buffer.
            snprintf(row, sizeof row, "%-36s %-52s %-11s %-22s %s\n", field(line, 0).c_str(), field(line, 1).c_str(),
                     field(line, 2).c_str(), outcome.c_str(), field(line, 4).c_str());
            table << row;
        }
        // Counts functions, not rows: an entry with many cases adds 1, and one that touches
        // nothing is counted by its single row instead.
        swept += e.nothing ? 0 : 1;
    }
    std::ostringstream report;
    std::ostringstream left;
    for (auto &[name, why] : kLeft) left << "  " << name << ": " << why << "\n";
    report << "function                             access                                               result      outcome                detail\n"
           << table.str() << "\nfunctions swept: " << swept << "; touching nothing: " << nothing
           << "; not swept yet: " << std::size(kLeft) << "\n" << left.str();
    int cases = 0, unexpected = 0;
    // A map goes through its keys in order, so the outcomes appear in the same order in each
    // report and two reports can be compared.
    for (auto &[outcome, count] : figures) {
        report << outcome << ": " << count << "\n";
        cases += count;
        if (bad(outcome)) unexpected += count;
    }
    report << "cases: " << cases << "; findings: " << unexpected << "\n";
    // Written before the last check, so that the file its message points to exists when there are
    // findings.
    std::ofstream(TOVAN_SWEEP_REPORT) << report.str();
    EXPECT_EQ(unexpected, 0) << "see " << TOVAN_SWEEP_REPORT;
}

}  // namespace
