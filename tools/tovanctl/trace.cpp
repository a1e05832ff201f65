// tovanctl trace: the records of a virtual phone's trace, as lines or JSON,
// without the library: it reads the session's files only.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "tovansim/trace.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

struct TraceOptions {
    std::string state;
    std::string file;
    std::string filter;
    std::string chrome;  // export to this file ("-": standard output)
    bool follow = false;
    bool json = false;
};

// Reads one file of the trace from `at` on, printing every whole line;
// returns where the next read starts.
class Reader {
public:
    Reader(const TraceOptions &o, tovansim::ChromeTrace *chrome) : o_(o), chrome_(chrome) {}
    bool open(const std::string &path)
    {
        close();
        file_ = fopen(path.c_str(), "r");
        if (file_ == nullptr) return false;
        struct stat st;
        if (fstat(fileno(file_), &st) == 0) inode_ = st.st_ino;
        return true;
    }
    void close()
    {
        if (file_ != nullptr) fclose(file_);
        file_ = nullptr;
        pending_.clear();
    }
    bool is_open() const { return file_ != nullptr; }
    ino_t inode() const { return inode_; }
    // Prints what is there now; a line still being written waits for its end.
    void drain()
    {
        char buffer[4096];
        clearerr(file_);
        while (fgets(buffer, sizeof buffer, file_) != nullptr) {
            pending_ += buffer;
            if (pending_.back() != '\n') continue;
            pending_.pop_back();
            print(pending_);
            pending_.clear();
        }
        fflush(stdout);
    }
    ~Reader() { close(); }

private:
    void print(const std::string &line)
    {
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded()) {
            fprintf(stderr, "tovanctl: not a trace record: %s\n", line.c_str());
            return;
        }
        if (!tovansim::trace_matches(record, o_.filter)) return;
        if (chrome_ != nullptr) chrome_->add(record);
        else if (o_.json) printf("%s\n", line.c_str());
        else printf("%s\n", tovansim::trace_line(record).c_str());
    }
    const TraceOptions &o_;
    tovansim::ChromeTrace *chrome_;
    FILE *file_ = nullptr;
    ino_t inode_ = 0;
    std::string pending_;
};

ino_t inode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

int show_trace(const TraceOptions &o)
{
    std::string path = o.file;
    if (path.empty()) {
        std::string state = o.state;
        if (state.empty())
            if (const char *dir = getenv("TOVANSIM_STATE")) state = dir;
        if (state.empty()) {
            fprintf(stderr, "tovanctl: trace: no session: give --state DIR or --file FILE, or run under "
                            "tovan-sim --state DIR\n");
            return 2;
        }
        path = state + "/.sim/trace";
    }
    FILE *out = nullptr;
    std::optional<tovansim::ChromeTrace> chrome;
    if (!o.chrome.empty()) {
        if (o.follow) {
            fprintf(stderr, "tovanctl: trace: --chrome exports a whole trace; it does not --follow\n");
            return 2;
        }
        out = o.chrome == "-" ? stdout : fopen(o.chrome.c_str(), "w");
        if (out == nullptr) {
            fprintf(stderr, "tovanctl: trace: %s: %s\n", o.chrome.c_str(), strerror(errno));
            return 1;
        }
        chrome.emplace(out);
    }
    Reader reader(o, chrome ? &*chrome : nullptr);
    // What moved aside first: it is older.
    if (o.file.empty() && reader.open(path + ".1")) reader.drain();
    if (!reader.open(path) && !o.follow) {
        fprintf(stderr, "tovanctl: trace: %s: %s%s\n", path.c_str(), strerror(errno),
                o.file.empty() ? " (a session keeps one from tovan-sim --state DIR --keep-trace on)" : "");
        if (out != nullptr && out != stdout) fclose(out);
        return 1;
    }
    if (chrome) {
        reader.drain();
        chrome->finish();
        bool written = fflush(out) == 0 && !ferror(out);
        if (out != stdout) written = fclose(out) == 0 && written;
        if (!written) {
            fprintf(stderr, "tovanctl: trace: %s: %s\n", o.chrome.c_str(), strerror(errno));
            return 1;
        }
        return 0;
    }
    for (;;) {
        if (reader.is_open()) reader.drain();
        if (!o.follow) return 0;
        usleep(50000);
        // Moved to trace.1: the rest of the old file, then the new one.
        ino_t now = inode_of(path);
        if (now != 0 && (!reader.is_open() || now != reader.inode())) {
            if (reader.is_open()) reader.drain();
            reader.open(path);
        }
    }
}

}  // namespace

void add_trace(CLI::App &app, Output &out)
{
    auto o = std::make_shared<TraceOptions>();
    auto *cmd = app.add_subcommand(
        "trace", "the records of a virtual phone's trace: every access of the phone, platform call, control and "
                 "library log line, in order, one line each");
    cmd->add_option("--state", o->state, "the session's state directory (else that of tovan-sim --state DIR)")
        ->type_name("DIR");
    cmd->add_option("--file", o->file, "a trace that tovan-sim --trace FILE wrote")->type_name("FILE");
    cmd->add_option("--filter", o->filter,
                    "only the records of a phone path (a path starting with '/': it and what lies under it) "
                    "or of a call, control or kind (open, write, ioctl, exec_command, tap, log, ...)")
        ->type_name("PATH|CALL");
    cmd->add_flag("--follow", o->follow, "keep printing records as they are written, also across a rotation");
    cmd->add_flag("--json", o->json, "print the records as they are kept, one JSON object a line");
    cmd->add_option("--chrome", o->chrome,
                    "export the records to FILE (- for standard output) as Chrome trace-event JSON, which "
                    "Perfetto's UI (ui.perfetto.dev) and chrome://tracing open as a timeline: a track per "
                    "thread, the calls that may block as spans")
        ->type_name("FILE");
    cmd->footer("Needs no library. Exit status: 0 done; 1 no trace to read; 2 bad usage.");
    cmd->callback([&out, o] {
        o->json = o->json || out.json;
        out.standalone = [o] { return show_trace(*o); };
    });
}

}  // namespace tovanctl
