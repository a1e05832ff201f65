// The panel's server. One watcher thread notices what changed on the phone and
// bumps a version; each page's event stream waits on that version and sends
// what is new. Screens are program memory written through mmap, which raises
// no inotify event, so they are compared once a frame (33 ms) while a page is
// open and not at all otherwise; LEDs and the trace wait on inotify.
#include "panel/panel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "models/evdev.h"
#include "tovansim/controls.h"
#include "tovansim/framebuffer.h"
#include "tovansim/leds.h"
#include "tovansim/profile.h"
#include "tovansim/trace.h"

// Shows a phone kept in a state directory as a web page: its screens, LEDs and log go out over
// HTTP, and presses on its controls come back in. Server::start() maps the screens, places the
// inotify watches, reads the first state and only then starts two threads, one serving HTTP and
// one watching. Both work on Server::State, whose lock guards the data and whose condition
// variable wakes the event streams when the version rises. Program output enters by
// program_output() and takes the same route as LED, screen and trace changes. serve() wraps all
// this for a command that runs until a signal ends it.
extern char **environ;

namespace tovansim::panel {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Used as the poll timeout in watch(), so it bounds both the delay before a screen change is
// noticed and the time stop() waits for the watcher to leave poll.
constexpr auto kFrame = std::chrono::milliseconds(33);  // about 30 pictures a second
constexpr size_t kLogLines = 2000;                      // the pane's scroll-back

std::string read_whole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives 32 lower-case hex digits from 16 random bytes. Hex needs no escaping in a URL, so the
// token can be pasted into query strings as it is.
std::string random_token()
{
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so this goes on from where it
    // stopped until all 16 are filled.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    // High half first, so a byte 0xa7 becomes "a7".
    for (unsigned char b : bytes) token += {digits[b >> 4], digits[b & 15]};
    return token;
}

// One framebuffer, seen twice: map is the live memory that the phone's program writes, shown is
// the last copy taken from it. The mapping is released by Server::stop(), not by a destructor, so
// a copied or moved Screen leads to the same memory.
struct Screen {
    unsigned index = 0, width = 0, height = 0, bpp = 24;
    const char *map = nullptr;
    size_t size = 0;
    std::string shown;  // the pixels the pages were told about
    // The State version at which shown last changed. It stays 0 until the first difference, which
    // is why the event stream cannot use 0 for "not sent yet".
    uint64_t version = 0;
};

// What the profile gives the page to draw.
struct Hardware {
    std::vector<std::pair<std::string, int>> keys;
    std::vector<std::string> nodes;  // the device-tree nodes that are "okay"
};

// Picks the "keys" and "node" lines out of the laid-out profile text and passes over the rest. A
// key name that key_code() does not know (a negative code) is dropped, so the page gets no button
// for it.
Hardware read_hardware(const std::string &root)
{
    Hardware hw;
    LaidOutProfile profile;
    laid_out_profile(root, profile);
    std::istringstream lines(profile.text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "keys") {
            for (std::string name; words >> name;)
                if (int code = detail::key_code(name); code >= 0) hw.keys.emplace_back(name, code);
        } else if (first == "node") {
            std::string node, status;
            words >> node >> status;
            if (status == "okay") hw.nodes.push_back(node);
        }
    }
    return hw;
}

}  // namespace

struct Server::State {
    Options options;
    std::string token, url;
    httplib::Server http;
    std::thread serving, watching;

    // Once the threads run, compare_screens, read_leds, read_trace, add_log and events_since
    // expect their caller to hold this. They do not take it themselves, and it is not recursive.
    // start() calls some of them without it because its threads do not exist yet.
    std::mutex lock;
    std::condition_variable changed;
    // Rises by one for each batch of changes. It starts at 1 while a page's seen version starts at
    // 0, so a new event stream has something to send at once.
    uint64_t version = 1;
    bool stopping = false;
    // Open event streams. The /events handler adds one and the stream's release callback takes it
    // away; the watcher sleeps while it is 0.
    int pages = 0;
    std::vector<Screen> screens;
    json leds;  // [{number, name, pattern}]
    uint64_t leds_version = 1;
    std::deque<std::pair<uint64_t, json>> log;  // (sequence, {source, text})
    // The sequence number for the next log line. It keeps growing when old lines are dropped, so a
    // page's position in the log stays valid whatever has left the deque.
    uint64_t log_next = 0;
    // Indexed by stream number, 1 for stdout and 2 for stderr, so that half lines of the two do
    // not run together.
    std::string partial[3];  // program output up to its next newline

    int inotify = -1;
    std::map<int, bool> led_watches;  // watch -> a LED directory
    int sim_watch = -1;
    // Lies just after the last complete line taken from the trace, and holds only for the file
    // whose inode is trace_inode.
    off_t trace_offset = 0;
    ino_t trace_inode = 0;

    void map_screens();
    bool compare_screens();
    void read_leds();
    void read_trace();
    void add_log(const char *source, std::string text);
    void watch();
    std::string events_since(uint64_t &seen_version, uint64_t &seen_leds, uint64_t &seen_log,
                             std::map<unsigned, uint64_t> &seen_screens);
    json phone() const;
    json control(const httplib::Request &req);
    json tovanctl(const std::vector<std::string> &words);
    void routes();
};

// Fills screens from the device list. A line that is not a framebuffer, or whose memory cannot be
// opened or mapped, is skipped without an error, so the page simply has one screen fewer. Runs
// once, before the threads start; after that the vector keeps its size and only the contents
// change.
void Server::State::map_screens()
{
    std::istringstream lines(read_whole(options.state + "/.sim/devices"));
    for (std::string line; std::getline(lines, line);) {
        // "framebuffer INDEX XRES YRES BPP"
        Screen s;
        std::istringstream words(line);
        std::string kind;
        words >> kind >> s.index >> s.width >> s.height;
        if (kind != "framebuffer" || !words) continue;
        // The depth may be left out, and a failed read can also leave 0 in the field, so 24 is set
        // again here. An 800 by 480 screen at 24 bits then takes 800 * 480 * 3 = 1152000 bytes.
        if (!(words >> s.bpp)) s.bpp = 24;
        s.size = size_t{s.width} * s.height * (s.bpp / 8);
        int fd = open((options.state + framebuffer_path(s.index)).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // MAP_SHARED makes writes by the phone's program visible here without reading the file
        // again. The mapping outlives the descriptor, which is closed at once.
        void *map = mmap(nullptr, s.size, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (map == MAP_FAILED) continue;
        s.map = static_cast<const char *>(map);
        // Starting from a copy means the first compare_screens() reports only what was drawn after
        // this point.
        s.shown.assign(s.map, s.size);
        screens.push_back(std::move(s));
    }
}

bool Server::State::compare_screens()
{
    bool any = false;
    for (Screen &s : screens)
        if (memcmp(s.map, s.shown.data(), s.size) != 0) {
            s.shown.assign(s.map, s.size);
            // Stamped with the number the version is about to get: watch() does the ++version
            // under the same hold of the lock. read_leds() relies on the same rule.
            s.version = version + 1;
            any = true;
        }
    return any;
}

void Server::State::read_leds()
{
    json now = json::array();
    for (const LedState &led : led_states(options.state))
        if (led.present)
            now.push_back({{"number", led.number}, {"name", led.name},
                           {"pattern", led.pattern ? json(*led.pattern) : json(nullptr)}});
    // Compares content, not events, so a LED file rewritten with the same pattern sends nothing to
    // the pages.
    if (now != leds) {
        leds = std::move(now);
        leds_version = version + 1;
    }
}

// The session's trace (tovan-sim --keep-trace), from where it was last read;
// a trace that moved to trace.1 starts again from its beginning.
void Server::State::read_trace()
{
    std::string path = options.state + "/.sim/trace";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    fstat(fd, &st);
    // Another inode means the trace was replaced, and a size below the offset means it was cut
    // short. In both cases the old offset has no meaning in the file now there.
    if (st.st_ino != trace_inode || st.st_size < trace_offset) trace_offset = 0;
    trace_inode = st.st_ino;
    std::string text(static_cast<size_t>(st.st_size - trace_offset), '\0');
    ssize_t n = pread(fd, text.data(), text.size(), trace_offset);
    close(fd);
    if (n <= 0) return;
    text.resize(static_cast<size_t>(n));
    size_t end = text.rfind('\n');
    if (end == std::string::npos) return;
    // Only whole lines are consumed. With 100 new bytes whose last newline is at index 79, the
    // offset moves on by 80 and the other 20 are read again once their line is complete.
    trace_offset += static_cast<off_t>(end + 1);
    std::istringstream lines(text.substr(0, end + 1));
    for (std::string line; std::getline(lines, line);) {
        // With exceptions turned off, a line that is not JSON comes back as discarded and is
        // skipped, and the lines after it are still read.
        json record = json::parse(line, nullptr, false);
        if (!record.is_discarded()) add_log("trace", trace_line(record));
    }
}

void Server::State::add_log(const char *source, std::string text)
{
    log.emplace_back(log_next++, json{{"source", source}, {"text", std::move(text)}});
    // The 2001st line pushes out the oldest. A page that falls further behind than the scroll-back
    // misses the dropped lines.
    if (log.size() > kLogLines) log.pop_front();
}

void Server::State::watch()
{
    std::unique_lock<std::mutex> held(lock);
    while (!stopping) {
        // Nothing is compared while no page looks.
        changed.wait(held, [&] { return stopping || pages > 0; });
        if (stopping) break;
        // The lock is let go during poll, or each request and each piece of program output would
        // wait up to a frame. Events that arrive while no page is open stay queued in inotify and
        // are handled on the first pass after one opens.
        held.unlock();
        struct pollfd p = {inotify, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(kFrame.count()));
        bool leds_touched = false, trace_touched = false;
        if (ready > 0) {
            alignas(struct inotify_event) char buffer[8192];
            ssize_t n;
            // One read can return several events, and the descriptor is non-blocking, so reading
            // goes on until nothing is left. Flags are set instead of reading files here, so a
            // burst of writes costs one read_leds() or read_trace().
            while ((n = read(inotify, buffer, sizeof buffer)) > 0)
                for (char *at = buffer; at < buffer + n;) {
                    auto *event = reinterpret_cast<struct inotify_event *>(at);
                    if (led_watches.count(event->wd)) leds_touched = true;
                    else if (event->wd == sim_watch && event->len && strncmp(event->name, "trace", 5) == 0)
                        trace_touched = true;
                    // Events vary in length: the name follows the fixed part and len counts its
                    // padding too, so len must be added to land on the next header.
                    at += sizeof *event + event->len;
                }
        }
        held.lock();
        uint64_t before_leds = leds_version;
        size_t before_log = log_next;
        if (leds_touched) read_leds();
        if (trace_touched) read_trace();
        // compare_screens() stands first because || stops at the first true operand; placed later,
        // it would be skipped on passes where a LED or the log had changed.
        if (compare_screens() || leds_version != before_leds || log_next != before_log) {
            ++version;
            changed.notify_all();
        }
    }
}

// One server-sent-events message per kind that changed since the page's last.
std::string Server::State::events_since(uint64_t &seen_version, uint64_t &seen_leds, uint64_t &seen_log,
                                        std::map<unsigned, uint64_t> &seen_screens)
{
    std::string out;
    for (const Screen &s : screens)
        if (seen_screens[s.index] != s.version) {
            seen_screens[s.index] = s.version;
            out += "event: screen\ndata: " + json{{"index", s.index}, {"version", s.version}}.dump() + "\n\n";
        }
    if (seen_leds != leds_version) {
        seen_leds = leds_version;
        out += "event: leds\ndata: " + leds.dump() + "\n\n";
    }
    json lines = json::array();
    for (const auto &[sequence, line] : log)
        if (sequence >= seen_log) lines.push_back(line);
    seen_log = log_next;
    if (!lines.empty()) out += "event: log\ndata: " + lines.dump() + "\n\n";
    seen_version = version;
    return out;
}

// The pattern table: what each pattern number looks like on this phone.
json looks(const std::string &root)
{
    json table = json::array();
    LedLooks looks = led_looks(root);
    for (unsigned p = 0; p < looks.size(); ++p)
        table.push_back({{"pattern", p}, {"name", looks[p].name}, {"on_ms", looks[p].on_ms}, {"off_ms", looks[p].off_ms}});
    return table;
}

// Describes the phone's fixed parts for the page to lay out. The caller holds the lock, since
// screens is read here. LED patterns are left out because the "leds" event brings them.
json Server::State::phone() const
{
    LaidOutProfile profile;
    laid_out_profile(options.state, profile);
    Hardware hw = read_hardware(options.state);
    json out{{"profile", profile.name}, {"screens", json::array()}, {"keys", json::array()},
             {"nodes", hw.nodes},       {"looks", looks(options.state)},          {"leds", json::array()}};
    for (const Screen &s : screens)
        out["screens"].push_back({{"index", s.index}, {"width", s.width}, {"height", s.height}, {"bpp", s.bpp}});
    for (const auto &[name, code] : hw.keys) out["keys"].push_back({{"name", name}, {"code", code}});
    for (const LedState &led : led_states(options.state))
        if (led.present) out["leds"].push_back({{"number", led.number}, {"name", led.name}, {"colour", led_colour(options.state, led.name)}});
    return out;
}

// The controls that need the phone live in the program that gives them run
// as tovanctl on the session, as a person would run it.
json Server::State::tovanctl(const std::vector<std::string> &words)
{
    std::vector<std::string> argv{options.launcher, "--state", options.state, "--", options.tovanctl};
    argv.insert(argv.end(), words.begin(), words.end());
    // These pointers lead into the strings of argv, so argv must not change between here and the
    // spawn. The words go over as separate arguments with no shell between, so spaces or quotes in
    // them keep no special meaning.
    std::vector<char *> args;
    for (auto &w : argv) args.push_back(w.data());
    args.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {{"ok", false}, {"error", strerror(errno)}};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go to one pipe, so error text reaches the page in the order it was
    // written. The duplicates lose close-on-exec, while the pipe's original ends close when the
    // launcher starts.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid;
    int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading; otherwise read would never see the end
    // of the output and this request would hang.
    close(out[1]);
    std::string said;
    char buffer[4096];
    // Reads to the end before waiting for the exit. The other way round, a child with more output
    // than the pipe holds would block on its write while this side waited for it.
    for (ssize_t n; error == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (error != 0) return {{"ok", false}, {"error", strerror(error)}};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {{"ok", ok}, {"output", said}};
}

// Turns one request into one control and answers with at least "ok". It runs without the lock, as
// tovanctl() may take a while; LED and screen changes that follow reach the pages through the
// watcher.
json Server::State::control(const httplib::Request &req)
{
    auto param = [&](const char *name) { return req.get_param_value(name); };
    auto result = [](const ControlResult &r) {
        return json{{"ok", r.ok}, {"readers", r.readers}, {"error", r.error}};
    };
    Controls controls(options.state);
    const std::string what = param("control");
    try {
        if (what == "key") {
            int code = detail::key_code(param("key"));
            if (code < 0) return {{"ok", false}, {"error", "no key " + param("key")}};
            // A key without a value is a whole tap; with a value, only that one key event is sent,
            // so the page can hold a key down.
            if (param("value").empty()) return result(controls.tap(static_cast<uint16_t>(code)));
            return result(controls.key(static_cast<uint16_t>(code), std::stoi(param("value"))));
        }
        if (what == "hook") return result(controls.hook(param("state") == "off"));
        if (what == "ehs") return result(controls.ehs(static_cast<uint32_t>(std::stoul(param("state")))));
        if (what == "power") return result(controls.power_source(param("source") == "poe"));
        if (what == "poe-class") return result(controls.poe_class(static_cast<unsigned>(std::stoul(param("class")))));
        if (what == "usb") {
            std::string action = param("action"), device = param("device");
            if ((action != "plug" && action != "unplug") || (device != "stick" && device != "keyboard"))
                return {{"ok", false}, {"error", "usb takes plug|unplug stick|keyboard"}};
            return tovanctl({"usb", action, device});
        }
        if (what == "over-current") return tovanctl({"usb", "over-current"});
        if (what == "charger") return tovanctl({"charger", "event", param("event")});
        if (what == "bm-request") return tovanctl({"bm", "request-" + param("side"), param("state")});
        if (what == "bm-slave") return tovanctl({"bmslave", "event", param("event")});
    } catch (const std::exception &) {
        return {{"ok", false}, {"error", "bad value for " + what}};
    }
    return {{"ok", false}, {"error", "no control '" + what + "'"}};
}

void Server::State::routes()
{
    // Without the token nothing is served: another local user must not drive the phone.
    http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (req.get_param_value("token") == token) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("this panel needs the token it was started with\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    for (auto [path, file, type] : {std::tuple{"/", "index.html", "text/html; charset=utf-8"},
                                    std::tuple{"/panel.css", "panel.css", "text/css"},
                                    std::tuple{"/panel.js", "panel.js", "text/javascript"}}) {
        std::string where = options.page_dir + "/" + file, content_type = type;
        http.Get(path, [this, where, content_type](const httplib::Request &, httplib::Response &res) {
            // Read afresh for each request, so an edited page file shows on reload without a
            // restart.
            std::string text = read_whole(where);
            // The page's own files carry the token too.
            for (const char *name : {"=\"panel.css\"", "=\"panel.js\""})
                if (size_t at = text.find(name); at != std::string::npos)
                    text.insert(at + strlen(name) - 1, "?token=" + token);
            res.set_content(text, content_type.c_str());
        });
    }
    http.Get("/phone", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> held(lock);
        res.set_content(phone().dump(), "application/json");
    });
    // A screen's pixel memory as the framebuffer holds it.
    http.Get(R"(/screen/(\d+))", [this](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> held(lock);
        for (const Screen &s : screens)
            if (std::to_string(s.index) == req.matches[1].str()) {
                // Version and pixels are taken under one hold of the lock, so the header belongs
                // to exactly these bytes. They come from shown, not from the live memory, which
                // may be half drawn over by now.
                res.set_header("X-Version", std::to_string(s.version));
                res.set_content(s.shown, "application/octet-stream");
                return;
            }
        res.status = 404;
    });
    http.Get(R"(/screen/(\d+)\.png)", [this](const httplib::Request &req, httplib::Response &res) {
        // mkstemps needs a writable array and is told that the last 4 characters, ".png", are a
        // suffix to keep. The name is then handed to the picture writer, and the file is removed
        // whether or not that succeeds.
        char path[] = "/tmp/tovan-panel-XXXXXX.png";
        int fd = mkstemps(path, 4);
        if (fd < 0) {
            res.status = 500;
            return;
        }
        close(fd);
        std::string error = save_framebuffer_png(options.state, std::stoul(req.matches[1].str()), path);
        if (error.empty()) res.set_content(read_whole(path), "image/png");
        else res.status = 404, res.set_content(error + "\n", "text/plain");
        unlink(path);
    });
    http.Post("/control", [this](const httplib::Request &req, httplib::Response &res) {
        json result = control(req);
        if (!result["ok"].get<bool>()) res.status = 409;
        res.set_content(result.dump(), "application/json");
    });
    http.Get("/events", [this](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "no-cache");
        {
            std::lock_guard<std::mutex> held(lock);
            ++pages;
        }
        // Wakes the watcher, which may be asleep because no page was open.
        changed.notify_all();
        struct Seen {
            uint64_t version = 0, leds = 0, log = 0;
            std::map<unsigned, uint64_t> screens;
        };
        auto seen = std::make_shared<Seen>();
        // A value no screen version reaches, so the first message names each screen, even one
        // still at version 0. The zeros for leds and log do the same for the LEDs and the whole
        // scroll-back.
        for (const Screen &s : screens) seen->screens[s.index] = ~uint64_t{0};
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, seen](size_t, httplib::DataSink &sink) {
                std::unique_lock<std::mutex> held(lock);
                // With no change for ten seconds a comment line is sent, which event streams
                // ignore. It gives a closed page a write that can fail, which ends the stream and
                // lets the release callback lower pages.
                changed.wait_for(held, std::chrono::seconds(10),
                                 [&] { return stopping || seen->version != version; });
                if (stopping) return false;
                std::string message = events_since(seen->version, seen->leds, seen->log, seen->screens);
                // Unlocked before the write, so a slow browser holds up only its own stream and
                // not the watcher.
                held.unlock();
                if (message.empty()) message = ": still here\n\n";
                return sink.write(message.data(), message.size());
            },
            [this](bool) {
                std::lock_guard<std::mutex> held(lock);
                --pages;
            });
    });
}

Server::Server(Options options) : state_(std::make_unique<State>())
{
    state_->options = std::move(options);
}

Server::~Server()
{
    stop();
}

// [ADDR:]PORT: the host (the loopback address when left out; [::1] for IPv6) and the port, or -1.
static std::pair<std::string, int> parse_address(const std::string &listen)
{
    std::string host = "127.0.0.1", port = listen;
    if (size_t colon = port.rfind(':'); colon != std::string::npos) {
        host = port.substr(0, colon);
        port = port.substr(colon + 1);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    }
    // The length and digit checks come before std::stoi, which therefore sees at most 99999 and
    // cannot throw.
    if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535)
        return {host, -1};
    return {host, std::stoi(port)};
}

std::string address_problem(const std::string &listen)
{
    return parse_address(listen).second < 0 ? "the panel's address is [ADDR:]PORT, not '" + listen + "'" : "";
}

// Returns an empty string on success and otherwise a message for the user. The failure returns all
// come before the threads are created, and stop() copes with a server that got only part of the
// way.
std::string Server::start()
{
    State &s = *state_;
    auto [host, number] = parse_address(s.options.listen);
    if (number < 0) return address_problem(s.options.listen);
    if (access((s.options.state + "/.sim/devices").c_str(), R_OK) != 0)
        return s.options.state + " holds no phone (start a program on it with tovan-sim --state)";
    s.token = random_token();
    s.map_screens();
    s.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const LedState &led : led_states(s.options.state)) {
        std::string dir = s.options.state + led_path(led.number);
        // The directory is watched, not the file, so that a file created or moved into place there
        // is noticed as well. The watches are placed before the first read_leds() and
        // read_trace(), so a change in between still leaves an event behind.
        dir = dir.substr(0, dir.rfind('/'));
        int wd = inotify_add_watch(s.inotify, dir.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB);
        if (wd >= 0) s.led_watches[wd] = true;
    }
    s.sim_watch = inotify_add_watch(s.inotify, (s.options.state + "/.sim").c_str(), IN_MODIFY | IN_MOVED_TO | IN_CREATE);
    s.read_leds();
    s.read_trace();
    s.routes();
    // A page's event stream holds one of the server's threads.
    s.http.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Port 0 asks for any free port, and number then takes the one given, so that the address
    // printed for the user is the real one.
    bool bound = number == 0 ? (number = s.http.bind_to_any_port(host)) > 0 : s.http.bind_to_port(host, number);
    if (!bound) return "cannot serve the panel on " + s.options.listen + ": " + strerror(errno);
    std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
    s.url = "http://" + shown + ":" + std::to_string(number) + "/?token=" + s.token;
    s.serving = std::thread([&s] { s.http.listen_after_bind(); });
    s.watching = std::thread([&s] { s.watch(); });
    return {};
}

const std::string &Server::url() const
{
    return state_->url;
}

// Takes output in whatever pieces it arrives and logs whole lines. "ab" followed by "c\nde" logs
// "abc" and keeps "de" for the next call.
void Server::program_output(int stream, const char *data, size_t size)
{
    State &s = *state_;
    std::lock_guard<std::mutex> held(s.lock);
    std::string &partial = s.partial[stream == 2 ? 2 : 1];
    partial.append(data, size);
    size_t start = 0;
    for (size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1)
        s.add_log(stream == 2 ? "stderr" : "stdout", partial.substr(start, end - start));
    partial.erase(0, start);
    ++s.version;
    s.changed.notify_all();
}

// Can be called more than once, and the destructor calls it again: joined threads, unmapped
// screens and the closed inotify descriptor are each marked as done.
void Server::stop()
{
    State &s = *state_;
    {
        std::lock_guard<std::mutex> held(s.lock);
        // Set under the lock so that a thread between testing its condition and going to sleep
        // cannot miss the wake-up. Event streams then end by themselves; otherwise their pool
        // threads would keep the serving thread from finishing.
        s.stopping = true;
    }
    s.changed.notify_all();
    s.http.stop();
    if (s.serving.joinable()) s.serving.join();
    if (s.watching.joinable()) s.watching.join();
    // Only after both joins, since the watcher compares against this memory and polls the inotify
    // descriptor until it ends.
    for (Screen &screen : s.screens)
        if (screen.map) munmap(const_cast<char *>(screen.map), screen.size), screen.map = nullptr;
    if (s.inotify >= 0) close(s.inotify), s.inotify = -1;
}

int serve(Options options)
{
    char resolved[PATH_MAX];
    if (realpath(options.state.c_str(), resolved)) options.state = resolved;
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask
    Server server(options);
    if (std::string error = server.start(); !error.empty()) {
        fprintf(stderr, "tovan-sim panel: %s\n", error.c_str());
        return 1;
    }
    printf("%s\n", server.url().c_str());
    // When stdout is a pipe it is fully buffered, and without the flush a program waiting for the
    // address would not get it while the server runs.
    fflush(stdout);
    int signal = 0;
    // sigwait takes a signal only if it is blocked, so the mask above is needed here too. Shutdown
    // then runs as ordinary code on this thread, where joining and locking are allowed, unlike in
    // a signal handler.
    sigwait(&signals, &signal);
    server.stop();
    return 0;
}

}  // namespace tovansim::panel
