// tovan-sim: runs a program on a virtual phone. The phone is laid out from a
// profile in a state directory, and the program runs with the sim preloaded.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "faults/faults.h"
#include "files.h"
#include "tovansim/profile.h"
#ifdef TOVANSIM_HAVE_PANEL
#include "panel/panel.h"
#endif
#ifdef TOVANSIM_HAVE_SCENARIOS
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "run.h"
#include "tovansim/trace.h"
#endif

namespace {

// The program's pid, for the signals the launcher passes on to it.
volatile sig_atomic_t program = 0;

// A signal another process sent the launcher (kill, a service manager, a
// test's timeout) is meant for the program. One the terminal generated has
// reached the program already, with the rest of its process group.
void pass_on(int signal, siginfo_t *info, void *)
{
    if (program > 0 && info->si_code <= 0) kill(program, signal);
}

void pass_signals_on()
{
    struct sigaction action {};
    action.sa_sigaction = pass_on;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

// Resolves symlinks as well as making the path absolute. realpath needs the path to exist, so one
// that cannot be resolved comes back as given, possibly still relative, and an empty path stays
// empty; main relies on that last case to notice a library that was not found.
std::string absolute(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Where this launcher is: the shipped profiles are found from here, the same
// way in the build tree and wherever the launcher is installed.
std::string own_directory()
{
    return tovansim::detail::parent_of(absolute("/proc/self/exe"));
}

// The libraries were found by the dynamic loader, through this launcher's
// run path, so their own paths say where the sim and the phone's libraries are.
std::string loaded_library(const char *soname, int request)
{
    // RTLD_NOLOAD hands back a library only if it is already in this process, so nothing is loaded
    // here. A successful dlopen still takes a reference, which the dlclose below gives back once
    // the path has been copied into a string.
    void *handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return "";
    std::string path;
    // RTLD_DI_ORIGIN yields the directory that holds the library; the link map yields the path of
    // the library file itself.
    if (request == RTLD_DI_ORIGIN) {
        char origin[PATH_MAX];
        if (dlinfo(handle, RTLD_DI_ORIGIN, origin) == 0) path = origin;
    } else {
        struct link_map *map = nullptr;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) path = map->l_name;
    }
    dlclose(handle);
    return absolute(path);
}

std::string profiles_directory()
{
    const char *dir = getenv("TOVANSIM_PROFILES");
    return dir ? dir : absolute(own_directory() + "/" TOVANSIM_PROFILES_FROM_BIN);
}

std::string profile_manifest(const std::string &profile)
{
    struct stat st;
    if (profile.find('/') != std::string::npos) {
        if (stat(profile.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return profile + "/phone.conf";
        return profile;
    }
    return profiles_directory() + "/" + profile + "/phone.conf";
}

// The names --profile takes: the profiles directory's entries that hold a
// phone.conf, in order.
std::string profile_names()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(profiles_directory(), error))
        if (std::filesystem::is_regular_file(entry.path() / "phone.conf", error))
            names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string &name : names) list += (list.empty() ? "" : ", ") + name;
    return list.empty() ? "none in " + profiles_directory() : list;
}

void prepend_env(const char *name, const std::string &value, char sep)
{
    const char *old = getenv(name);
    std::string joined = old && *old ? value + sep + old : value;
    setenv(name, joined.c_str(), 1);
}

#ifdef TOVANSIM_HAVE_PANEL
tovansim::panel::Options panel_defaults()
{
    tovansim::panel::Options options;
    options.launcher = own_directory() + "/tovan-sim";
    options.tovanctl = own_directory() + "/tovanctl";
    const char *dir = getenv("TOVANSIM_PANEL");
    options.page_dir = dir ? dir : absolute(own_directory() + "/" TOVANSIM_PANEL_FROM_BIN);
    return options;
}

std::atomic<bool> program_ended{false};

// Copies what the program writes to `from` on to the launcher's `to`, and to
// the panel: to its end, or once the program has ended, until nothing more
// comes for 100 ms (a child it left running may hold the pipe).
void pass_output(int from, int to, int stream, tovansim::panel::Server &panel)
{
    char buffer[4096];
    for (;;) {
        struct pollfd p = {from, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready == 0 && program_ended) break;
        if (ready <= 0) continue;
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
        if (n > 0) {
            panel.program_output(stream, buffer, static_cast<size_t>(n));
            for (ssize_t done = 0, w; done < n; done += w > 0 ? w : 0)
                if ((w = write(to, buffer + done, static_cast<size_t>(n - done))) < 0 && errno != EINTR) break;
        }
    }
    close(from);
}
#endif

#ifdef TOVANSIM_HAVE_SCENARIOS
namespace sc = tovansim::scenario;

// The launcher as a scenario's hands: a program of the session, so that the
// phone is live in it, that delivers the control lines read from standard
// input and answers each with a line ("" delivered, else why not).
int control_helper()
{
    for (std::string line; std::getline(std::cin, line);) {
        std::string answer = sc::deliver(line);
        for (char &c : answer)
            if (c == '\n') c = ' ';
        std::cout << answer << std::endl;
    }
    return 0;
}

std::string last_lines(const std::vector<std::string> &lines, size_t count)
{
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) text += "  " + lines[i] + "\n";
    return text.empty() ? "  (none)\n" : text;
}

// The trace's last records, as strace-like lines.
std::vector<std::string> trace_tail(const std::string &file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_discarded()) lines.push_back(tovansim::trace_line(record));
    }
    return lines;
}

std::string xml(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
        }
    }
    return out;
}

// One test case for the scenario, its steps as its output.
bool write_junit(const std::string &path, const sc::Scenario &scenario, const sc::Outcome &outcome,
                 const std::string &report)
{
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", outcome.seconds);
    bool failed = outcome.result != sc::Outcome::Passed;
    std::string steps;
    for (const std::string &line : outcome.steps) steps += line + "\n";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<testsuites tests=\"1\" failures=\"" << failed << "\" time=\"" << seconds << "\">\n"
        << "  <testsuite name=\"tovan-sim\" tests=\"1\" failures=\"" << failed << "\" time=\"" << seconds << "\">\n"
        << "    <testcase classname=\"scenario\" name=\"" << xml(scenario.name) << "\" file=\"" << xml(scenario.file)
        << "\" time=\"" << seconds << "\">\n";
    if (failed)
        out << "      <failure message=\"" << xml(outcome.message) << "\" type=\""
            << (outcome.result == sc::Outcome::TimedOut ? "timeout" : "step") << "\">" << xml(report)
            << "</failure>\n";
    out << "      <system-out>" << xml(steps) << "</system-out>\n    </testcase>\n  </testsuite>\n</testsuites>\n";
    return static_cast<bool>(out);
}

#endif

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "panel") == 0) {
#ifdef TOVANSIM_HAVE_PANEL
        tovansim::panel::Options options = panel_defaults();
        options.listen = "0";
        CLI::App app{"Serves the front panel of the phone in a state directory, beside the programs running on it."};
        app.add_option("--state", options.state, "state directory of the phone")->required();
        app.add_option("--listen", options.listen,
                       "[ADDR:]PORT to serve on: the loopback address unless ADDR is given; port 0 (the default) "
                       "picks a free one");
        try {
            app.parse(argc - 1, argv + 1);
        } catch (const CLI::CallForHelp &e) {
            return app.exit(e);
        } catch (const CLI::ParseError &e) {
            fprintf(stderr, "tovan-sim panel: %s (tovan-sim panel --help)\n", e.what());
            return 2;
        }
        if (std::string problem = tovansim::panel::address_problem(options.listen); !problem.empty()) {
            fprintf(stderr, "tovan-sim panel: %s\n", problem.c_str());
            return 2;
        }
        return tovansim::panel::serve(options);
#else
        fprintf(stderr, "tovan-sim: this build has no panel (it needs cpp-httplib)\n");
        return 2;
#endif
    }
#ifdef TOVANSIM_HAVE_SCENARIOS
    if (const char *helper = getenv("TOVANSIM_SCENARIO_HELPER"); helper != nullptr && strcmp(helper, "1") == 0)
        return control_helper();
#endif
    CLI::App app{"Runs COMMAND on a virtual phone with libtovansim preloaded."};
    std::string profile = "desk-colour";
    std::string state;
    std::vector<std::string> command;
    auto *profile_option = app.add_option(
        "--profile", profile,
        "phone profile: a name of the shipped profiles, or a directory; a new phone is laid out from it "
        "(desk-colour when not given); a --state phone keeps the profile it was laid out with, and another "
        "--profile for it is refused");
    app.add_option("--state", state,
                   "state directory of the phone; reused when it holds a phone already, so that "
                   "several commands, also at the same time, share one phone");
    bool strict = false;
    app.add_flag("--strict", strict,
                 "refuse (EACCES, reported on stderr) every host path that is neither a phone path nor "
                 "on the allow list: temporary directories, system libraries and tools, the program's "
                 "own directory, and the directories of TOVANSIM_ALLOW (separated by ':'); and name on "
                 "stderr each request that no driver of a device answers (ENOTTY)");
    bool virtual_time = false;
    app.add_flag("--virtual-time", virtual_time,
                 "virtual time, for fast and repeatable runs: sleep, usleep, nanosleep and clock_nanosleep return "
                 "at once and move the phone's clock on by what they asked for; without it sleeps sleep and a "
                 "clock set runs on with the host's");
    std::string trace;
    app.add_option("--trace", trace,
                   "write a record of every access of the phone, platform call, control and library log line "
                   "of this run to FILE, one JSON object a line (tovanctl trace --file FILE reads it), or with - "
                   "as strace-like lines to standard error");
    bool keep_trace = false;
    app.add_flag("--keep-trace", keep_trace,
                 "keep the trace of the --state session in DIR/.sim/trace from now on: every program of the "
                 "session, also one started later without it, appends its records; past 4 MiB the file moves "
                 "to DIR/.sim/trace.1 (tovanctl trace reads both)");
    std::vector<std::string> faults;
    app.add_option("--fault", faults,
                   "a fault of the phone, one line of the fault language (e.g. \"open "
                   "/sys/class/hookswitch/hookswitch/state EACCES\"); repeatable. It is added to the phone's "
                   "DIR/.sim/faults, which every program of the session reads when it starts, and stays with a "
                   "--state phone until tovanctl fault clear");
    std::string panel;
    app.add_option("--panel", panel,
                   "serve the phone's front panel in a browser on [ADDR:]PORT (the loopback address unless ADDR "
                   "is given; port 0 picks a free one) while the program runs; the address to open, with its "
                   "token, goes to standard error. tovan-sim panel --state DIR serves it beside programs "
                   "already running")
        ->type_name("[ADDR:]PORT");
    std::string scenario_file, junit, artifacts, timeout;
    int timeout_exit_code = 42;
    app.add_option("--scenario", scenario_file,
                   "run the scenario of FILE (YAML: name, version, optional profile and timeout, steps) beside "
                   "the program: its inputs go to the phone, its checks read the program's output and the "
                   "phone; exit status 0 when every step passed, 1 when one failed (its report on standard "
                   "error), 2 when the scenario or the command line is wrong (nothing runs), 42 when the "
                   "scenario's timeout ran out");
    app.add_option("--junit", junit, "with --scenario: write a JUnit XML report to FILE");
    app.add_option("--artifacts", artifacts,
                   "with --scenario: the directory for saved screens and, on a mismatch, the actual screen and "
                   "the image of its differences (the current directory when not given)");
    app.add_option("--timeout", timeout, "with --scenario: its timeout (e.g. 30s), instead of the file's");
    app.add_option("--timeout-exit-code", timeout_exit_code,
                   "with --scenario: the exit status when its timeout runs out (42 when not given)")
        ->check(CLI::Range(0, 255));
    app.add_option("command", command, "the command and its arguments")->required();
    app.positionals_at_end();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Bad usage is exit status 2, as for every tool of the phone.
        fprintf(stderr, "tovan-sim: %s (tovan-sim --help)\n", e.what());
        return 2;
    }
#ifdef TOVANSIM_HAVE_PANEL
    if (std::string problem = panel.empty() ? "" : tovansim::panel::address_problem(panel); !problem.empty()) {
        fprintf(stderr, "tovan-sim: --panel: %s\n", problem.c_str());
        return 2;
    }
#endif
    bool scenario_run = !scenario_file.empty();
    // A scenario's run owns the program's output and its end; a panel watches
    // it from beside, as for any session with a state directory.
    if (scenario_run && !panel.empty()) {
        fprintf(stderr, "tovan-sim: --panel does not go with --scenario; to watch a scenario, run it with "
                        "--state DIR and serve the panel beside it with tovan-sim panel --state DIR\n");
        return 2;
    }
    if (!scenario_run && (!junit.empty() || !artifacts.empty() || !timeout.empty())) {
        fprintf(stderr, "tovan-sim: --junit, --artifacts and --timeout go with --scenario (tovan-sim --help)\n");
        return 2;
    }
    bool profile_from_scenario = false;
#ifdef TOVANSIM_HAVE_SCENARIOS
    sc::Scenario scenario;
    if (scenario_run) {
        sc::Loaded loaded = sc::load(scenario_file);
        if (!loaded.scenario) {
            fprintf(stderr, "tovan-sim: %s\n", loaded.error.c_str());
            return 2;
        }
        scenario = std::move(*loaded.scenario);
        if (!timeout.empty()) {
            auto d = sc::parse_duration(timeout);
            if (!d) {
                fprintf(stderr, "tovan-sim: --timeout '%s' is not a duration with its unit (500ms, 5s, 2min)\n",
                        timeout.c_str());
                return 2;
            }
            scenario.timeout = *d;
        }
        if (profile_option->count() == 0 && !scenario.profile.empty()) {
            profile = scenario.profile;
            profile_from_scenario = true;
        }
    }
#else
    if (scenario_run) {
        fprintf(stderr, "tovan-sim: this build runs no scenarios (it has no yaml-cpp or libpng for its target)\n");
        return 2;
    }
#endif
    for (const std::string &fault : faults)
        if (std::string error = tovansim::detail::check_fault(fault); !error.empty()) {
            fprintf(stderr, "tovan-sim: --fault '%s': %s\n", fault.c_str(), error.c_str());
            return 2;
        }
    bool profile_given = profile_option->count() > 0 || profile_from_scenario;
    bool named_profile = profile.find('/') == std::string::npos;
    if (profile_given && named_profile && access(profile_manifest(profile).c_str(), F_OK) != 0) {
        fprintf(stderr, "tovan-sim: no profile '%s'; the profiles are %s, or give a profile directory\n",
                profile.c_str(), profile_names().c_str());
        return 2;
    }
    std::string preload = loaded_library("libtovansim.so", RTLD_DI_LINKMAP);
    std::string library_dir = loaded_library("librivevive_vovid.so.1", RTLD_DI_ORIGIN);
    if (preload.empty() || library_dir.empty()) {
        fprintf(stderr, "tovan-sim: cannot find where libtovansim.so and the phone's libraries are\n");
        return 1;
    }

    bool temporary = state.empty();
    if (temporary) {
        char tmpl[] = "/dev/shm/tovan-sim-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            fprintf(stderr, "tovan-sim: cannot make a state directory: %s\n", strerror(errno));
            return 1;
        }
        state = tmpl;
    } else if (mkdir(state.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "tovan-sim: cannot make %s: %s\n", state.c_str(), strerror(errno));
        return 1;
    }
    struct stat st;
    if (stat(state.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "tovan-sim: %s is not a directory\n", state.c_str());
        return 2;
    }
    state = absolute(state);
    std::string manifest = profile_manifest(profile);
    // A profile given as a directory is known by where it is.
    std::string name = profile.find('/') == std::string::npos ? profile : absolute(manifest);
    tovansim::PhoneLayout phone = tovansim::lay_out_phone(name, manifest, state);
    int refused = 0;
    if (phone.outcome == tovansim::PhoneLayout::Reused && profile_given) {
        std::string text;
        if (!tovansim::detail::read_file(manifest, text)) {
            fprintf(stderr, "tovan-sim: %s: %s\n", manifest.c_str(), strerror(errno));
            refused = 2;
        } else if (text != phone.profile.text && name != phone.profile.name) {
            fprintf(stderr,
                    "tovan-sim: %s holds a phone of profile %s, not %s; leave out --profile to use it, "
                    "or give another --state directory\n",
                    state.c_str(), phone.profile.name.c_str(), name.c_str());
            refused = 2;
        } else if (text != phone.profile.text) {
            fprintf(stderr,
                    "tovan-sim: %s holds a phone of profile %s as it was when laid out, and the profile "
                    "has changed since; leave out --profile to use the phone, or give another --state "
                    "directory\n",
                    state.c_str(), name.c_str());
            refused = 2;
        }
    } else if (phone.outcome == tovansim::PhoneLayout::Refused || phone.outcome == tovansim::PhoneLayout::Broken ||
               phone.outcome == tovansim::PhoneLayout::Failed) {
        fprintf(stderr, "tovan-sim: %s\n", phone.error.c_str());
        refused = phone.outcome == tovansim::PhoneLayout::Failed ? 1 : 2;
    }
    if (refused == 0 && !faults.empty()) {
        if (std::string error = tovansim::detail::add_faults(state, faults); !error.empty()) {
            fprintf(stderr, "tovan-sim: %s\n", error.c_str());
            refused = 1;
        }
    }
    if (refused != 0) {
        if (temporary) tovansim::detail::remove_tree(state);
        return refused;
    }

    // A session's trace is on while its lock file is there.
    std::string session_trace = state + "/.sim/trace";
    if (keep_trace) {
        if (temporary) {
            fprintf(stderr, "tovan-sim: --keep-trace keeps the trace of a --state session; use --trace FILE\n");
            tovansim::detail::remove_tree(state);
            return 2;
        }
        int fd = open((session_trace + ".lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    if (trace.empty() && !temporary && access((session_trace + ".lock").c_str(), F_OK) == 0) {
        trace = session_trace;
        setenv("TOVANSIM_TRACE_BOUND", getenv("TOVANSIM_TRACE_BOUND") ? getenv("TOVANSIM_TRACE_BOUND") : "4194304", 1);
    } else if (!trace.empty() && trace != "-") {
        // One run's trace starts empty; the run's programs append to it.
        int fd = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            fprintf(stderr, "tovan-sim: cannot write the trace %s: %s\n", trace.c_str(), strerror(errno));
            if (temporary) tovansim::detail::remove_tree(state);
            return 1;
        }
        close(fd);
        trace = absolute(trace);
        unsetenv("TOVANSIM_TRACE_BOUND");
    }

    if (TOVANSIM_PRELOAD_FIRST[0] != '\0') preload = std::string(TOVANSIM_PRELOAD_FIRST) + ":" + preload;
    // A phone built for another processor runs its programs under an emulator
    // (e.g. "qemu-arm -L /usr/arm-linux-gnueabihf"), which hands the preload
    // to the program only, not to itself.
    std::vector<std::string> words;
    const char *emulator = getenv("TOVANSIM_EMULATOR");
    bool emulated = emulator != nullptr && *emulator != '\0';
    if (emulated) {
        std::istringstream split(emulator);
        for (std::string w; split >> w;) words.push_back(w);
        words.push_back("-E");
        words.push_back("LD_PRELOAD=" + preload);
    }
    words.insert(words.end(), command.begin(), command.end());

#ifndef TOVANSIM_HAVE_PANEL
    if (!panel.empty()) {
        fprintf(stderr, "tovan-sim: this build has no panel (it needs cpp-httplib)\n");
        if (temporary) tovansim::detail::remove_tree(state);
        return 2;
    }
#endif
    // The panel shows the program's output, which passes through the launcher.
    int panel_pipes[2][2] = {{-1, -1}, {-1, -1}};
    if (!panel.empty() && (pipe2(panel_pipes[0], O_CLOEXEC) != 0 || pipe2(panel_pipes[1], O_CLOEXEC) != 0)) {
        fprintf(stderr, "tovan-sim: cannot make the panel's pipes: %s\n", strerror(errno));
        if (temporary) tovansim::detail::remove_tree(state);
        return 1;
    }
    // A scenario's report shows the trace's last records: the run has one.
    bool own_trace = false;
    if (scenario_run && trace.empty()) {
        char tmpl[] = "/dev/shm/tovan-sim-trace-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) {
            close(fd);
            trace = tmpl;
            own_trace = true;
            unsetenv("TOVANSIM_TRACE_BOUND");
        }
    }

    fflush(stdout);
    pid_t launcher = getpid();
    // Starts WORDS on the phone: the program (with the session's settings),
    // or this launcher as a scenario's controls. A pipe's ends, when given,
    // become its standard input and output (and error).
    auto start = [&](std::vector<std::string> argv_words, bool program_itself, int in, int out) {
        pid_t child = fork();
        if (child != 0) return child;
        // The program ends with its phone, also when the launcher is killed.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) _exit(127);
        signal(SIGPIPE, SIG_DFL);  // a scenario's launcher ignores it; the program must not
        if (in >= 0) dup2(in, STDIN_FILENO);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            if (program_itself) dup2(out, STDERR_FILENO);
        }
        setenv("TOVANSIM_STATE", state.c_str(), 1);
        if (strict && program_itself) setenv("TOVANSIM_STRICT", "1", 1);
        if (virtual_time && program_itself) setenv("TOVANSIM_VIRTUAL_TIME", "1", 1);
        if (!program_itself) setenv("TOVANSIM_SCENARIO_HELPER", "1", 1);
        if (!trace.empty()) setenv("TOVANSIM_TRACE", trace.c_str(), 1);
        else unsetenv("TOVANSIM_TRACE");
        if (program_itself && panel_pipes[0][1] >= 0 &&
            (dup2(panel_pipes[0][1], STDOUT_FILENO) < 0 || dup2(panel_pipes[1][1], STDERR_FILENO) < 0))
            _exit(127);
        if (!emulated) prepend_env("LD_PRELOAD", preload, ':');
        prepend_env("LD_LIBRARY_PATH", library_dir, ':');
        std::vector<char *> args;
        for (auto &w : argv_words) args.push_back(w.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        fprintf(stderr, "tovan-sim: cannot run %s: %s\n", args[0], strerror(errno));
        _exit(127);
    };
    auto finish = [&](int code) {
        if (temporary) tovansim::detail::remove_tree(state);
        if (own_trace) unlink(trace.c_str());
        return code;
    };
#ifdef TOVANSIM_HAVE_SCENARIOS
    if (scenario_run) {
        if (!artifacts.empty()) {
            std::error_code error;
            std::filesystem::create_directories(artifacts, error);
        }
        // The scenario's hands: this launcher as a program of the session.
        std::vector<std::string> helper_words(words.begin(), words.end() - static_cast<long>(command.size()));
        helper_words.push_back(absolute("/proc/self/exe"));
        int to_helper[2], from_helper[2], output_pipe[2];
        if (pipe2(to_helper, O_CLOEXEC) != 0 || pipe2(from_helper, O_CLOEXEC) != 0 || pipe2(output_pipe, O_CLOEXEC) != 0) {
            fprintf(stderr, "tovan-sim: cannot make pipes: %s\n", strerror(errno));
            return finish(1);
        }
        signal(SIGPIPE, SIG_IGN);
        pid_t helper = start(helper_words, false, to_helper[0], from_helper[1]);
        close(to_helper[0]);
        close(from_helper[1]);
        FILE *answers = fdopen(from_helper[0], "r");
        auto control = [&](const std::string &line) -> std::string {
            std::string request = line + "\n";
            char answer[1024];
            if (helper < 0 || write(to_helper[1], request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
                fgets(answer, sizeof answer, answers) == nullptr)
                return "the phone's controls are gone";
            std::string text = answer;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        };

        sc::Output output;
        std::string shown = phone.profile.name;
        if (shown.find('/') != std::string::npos) shown = tovansim::detail::parent_of(shown).substr(tovansim::detail::parent_of(shown).rfind('/') + 1);
        sc::Session session{state, shown, artifacts, virtual_time, &output, control};
        sc::Runner runner(scenario, session);
        runner.preconditions();

        // A failed precondition leaves the program unstarted.
        pid_t pid = runner.passing() ? start(words, true, -1, output_pipe[1]) : -1;
        close(output_pipe[1]);
        program = pid;
        pass_signals_on();
        // The program's output goes on to ours, and to the scenario.
        std::thread reader([&, fd = output_pipe[0]] {
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
                if (n < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                fwrite(buffer, 1, static_cast<size_t>(n), stdout);
                fflush(stdout);
                output.add(buffer, static_cast<size_t>(n));
            }
            close(fd);
            int status = 0;
            while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            output.end(pid < 0 ? "not started" : WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                             : "signal " + std::to_string(WTERMSIG(status)));
        });
        sc::Outcome outcome = runner.rest();
        // A program still running when the scenario is over is ended.
        {
            std::unique_lock lock(output.mu);
            if (!output.ended && pid > 0) {
                kill(pid, SIGTERM);
                if (!output.changed.wait_for(lock, std::chrono::seconds(2), [&] { return output.ended; }))
                    kill(pid, SIGKILL);
            }
        }
        reader.join();
        close(to_helper[1]);
        fclose(answers);
        if (helper > 0) waitpid(helper, nullptr, 0);

        std::string report;
        if (outcome.result == sc::Outcome::Passed) {
            fprintf(stderr, "tovan-sim: scenario \"%s\" passed: %zu steps in %.2f s\n", scenario.name.c_str(),
                    scenario.steps.size(), outcome.seconds);
        } else {
            report = outcome.message + "\n--- the program's last lines\n" + last_lines(output.lines, 10) +
                     "--- the trace's last records\n" + last_lines(trace_tail(trace), 10);
            fprintf(stderr, "tovan-sim: scenario \"%s\" %s: %s", scenario.name.c_str(),
                    outcome.result == sc::Outcome::TimedOut ? "timed out" : "failed", report.c_str());
        }
        if (!junit.empty() && !write_junit(junit, scenario, outcome, report))
            fprintf(stderr, "tovan-sim: cannot write %s\n", junit.c_str());
        return finish(outcome.result == sc::Outcome::Passed ? 0
                      : outcome.result == sc::Outcome::Failed ? 1
                                                             : timeout_exit_code);
    }
#endif
    pid_t pid = start(words, true, -1, -1);
    program = pid;
    pass_signals_on();
#ifdef TOVANSIM_HAVE_PANEL
    std::unique_ptr<tovansim::panel::Server> server;
    std::thread tees[2];
    if (!panel.empty()) {
        tovansim::panel::Options options = panel_defaults();
        options.state = state;
        options.listen = panel;
        server = std::make_unique<tovansim::panel::Server>(options);
        close(panel_pipes[0][1]);
        close(panel_pipes[1][1]);
        for (int i = 0; i < 2; ++i)
            tees[i] = std::thread(pass_output, panel_pipes[i][0], i + 1, i + 1, std::ref(*server));
        if (std::string error = server->start(); !error.empty())
            fprintf(stderr, "tovan-sim: %s\n", error.c_str());
        else
            fprintf(stderr, "tovan-sim: the panel is at %s\n", server->url().c_str());
    }
#endif
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
#ifdef TOVANSIM_HAVE_PANEL
    program_ended = true;
    for (std::thread &t : tees)
        if (t.joinable()) t.join();
    if (server) server->stop();
#endif
    finish(0);
    if (pid < 0) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
