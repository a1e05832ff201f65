#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <memory>
#include <mutex>
#include <thread>

#include "call.h"
#include "tovanctl.h"

namespace tovanctl {

// Zero is the one success value. failed is set here and not cleared, so an early failure still
// decides the exit status, while data["error"] keeps the last one.
bool Output::check(int result, const char *function)
{
    if (result == 0) return true;
    failed = true;
    data["error"] = std::string(function) + " failed";
    if (!json) fprintf(stderr, "tovanctl: %s failed\n", function);
    return false;
}

CLI::App *add_command(CLI::App &parent, Output &out, const std::string &name, const std::string &help,
                      const Words &params, std::function<Call(const Words &)> make)
{
    auto *cmd = parent.add_subcommand(name, help);
    // CLI11 writes into these strings through references, so the vector gets its full size before
    // the options are bound. The callback's copy of the pointer keeps it alive as long as the
    // command.
    auto words = std::make_shared<Words>(params.size());
    for (size_t i = 0; i < params.size(); ++i) cmd->add_option(params[i], (*words)[i], params[i])->required();
    // Immediate: the callback runs when this use's words are parsed, and a
    // repeat starts from empty options.
    cmd->immediate_callback();
    cmd->callback([&out, words, make = std::move(make)] { out.calls.push_back(make(*words)); });
    return cmd;
}

uint64_t parse_number(const std::string &text, uint64_t lo, uint64_t hi, const std::string &what)
{
    // By hand: strtoull also takes spaces, a sign and octal, none of which a
    // user typing a port mask or an LED means.
    bool hex = text.rfind("0x", 0) == 0;
    std::string digits = hex ? text.substr(2) : text;
    auto is_digit = [hex](char c) {
        auto u = static_cast<unsigned char>(c);
        return hex ? isxdigit(u) != 0 : isdigit(u) != 0;
    };
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit))
        throw UsageError(what + ": '" + text + "' is not a number");
    // 010 is refused, since it could be read as octal; 0 alone and 0x0f pass.
    if (!hex && digits.size() > 1 && digits[0] == '0')
        throw UsageError(what + ": '" + text + "' has a leading zero (numbers are decimal or 0x hexadecimal)");
    // strtoull sets errno on overflow but does not clear it, and the value it returns then could
    // also be a legal hi.
    errno = 0;
    unsigned long long value = strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno == ERANGE || value < lo || value > hi)
        throw UsageError(what + ": " + text + " is out of range [" + std::to_string(lo) + ", " +
                         std::to_string(hi) + "]");
    return value;
}

Mac parse_mac(const std::string &text, const std::string &what)
{
    // By hand: sscanf's %x also takes a sign, spaces and 0x.
    Mac mac{};
    // 17 characters are six pairs and five colons, the colons at indexes 2, 5, 8, 11 and 14.
    bool ok = text.size() == 17;
    for (size_t i = 0; ok && i < text.size(); ++i)
        ok = i % 3 == 2 ? text[i] == ':' : isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!ok) throw UsageError(what + ": '" + text + "' is not a MAC address (aa:bb:cc:dd:ee:ff)");
    // Pair i starts at 3 * i, so the sixth is characters 15 and 16. The check above leaves stoul
    // two hexadecimal digits to read.
    for (size_t i = 0; i < mac.size(); ++i)
        mac[i] = static_cast<uint8_t>(std::stoul(text.substr(3 * i, 2), nullptr, 16));
    return mac;
}

// Turns a C name into a command name: L2Switch_SetEEEPort loses its prefix and becomes
// set-eee-port.
std::string command_name(const std::string &function)
{
    std::string name = function;
    for (const char *prefix : {"L2Switch_", "L2SW_", "eth_", "firewall_", "net_"})
        if (name.rfind(prefix, 0) == 0) name = name.substr(strlen(prefix));
    // Words written in mixed case read as one word.
    for (auto [word, plain] : {std::pair{"QoS", "Qos"}, {"DoS", "Dos"}, {"BPDUs", "Bpdus"}, {"1G", "1g"},
                                {"BMslave", "Bmslave"}, {"IPv4", "Ipv4"}, {"IPv6", "Ipv6"}}) {
        // Without this step QoSInit would come out as qo-s-init, as the capital S after o opens a
        // word. Just the first occurrence is replaced.
        size_t at = name.find(word);
        if (at != std::string::npos) name.replace(at, strlen(word), plain);
    }
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool upper = isupper(static_cast<unsigned char>(c));
        bool after_lower = i > 0 && (islower(static_cast<unsigned char>(name[i - 1])) ||
                                     isdigit(static_cast<unsigned char>(name[i - 1])));
        bool before_lower = i + 1 < name.size() && islower(static_cast<unsigned char>(name[i + 1]));
        if (c == '_') {
            if (!out.empty() && out.back() != '-') out += '-';
            continue;
        }
        // A word starts at a capital after a lower-case letter or digit, or at the last capital of
        // a run when a lower-case letter follows: in SetEEEPort, the first E and the P.
        if (upper && !out.empty() && out.back() != '-' &&
            (after_lower || (before_lower && isupper(static_cast<unsigned char>(name[i - 1])))))
            out += '-';
        out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

namespace {

// "led test" for that subcommand, "" for the tool itself.
std::string command_path(const CLI::App *app)
{
    std::string path;
    for (; app != nullptr && app->get_parent() != nullptr; app = app->get_parent())
        path = app->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// The (sub)command, in the order of the command line, that was left a word
// it could not take.
const CLI::App *holding_word(const CLI::App *app)
{
    if (app->remaining_size() > 0) return app;
    for (const CLI::App *sub : app->get_subcommands())
        if (const CLI::App *found = holding_word(sub)) return found;
    return nullptr;
}

bool has_commands(const CLI::App *app)
{
    return !app->get_subcommands([](const CLI::App *) { return true; }).empty();
}

// What a user needs to hear of a command line that does not parse: the word
// that is wrong and where a list of the right ones is.
std::string usage_message(const CLI::App &app, const CLI::ParseError &error)
{
    auto see = [](const CLI::App *level) {
        std::string path = command_path(level);
        return " (tovanctl " + (path.empty() ? "" : path + " ") + "--help lists the commands)";
    };
    auto at_level = [](const CLI::App *level) {
        std::string path = command_path(level);
        return path.empty() ? std::string() : path + ": ";
    };
    if (const CLI::App *at = holding_word(&app)) {
        const std::string word = at->remaining().front();
        if (word.size() > 1 && word[0] == '-' && !isdigit(static_cast<unsigned char>(word[1])))
            return at_level(at) + "unknown option '" + word + "'";
        if (has_commands(at)) return at_level(at) + "unknown command '" + word + "'" + see(at);
        // After a command's own words: the next command of a chain, or nothing.
        const CLI::App *chain = at->get_parent();
        std::string words = at->get_name();
        for (const CLI::Option *o : at->get_options([](const CLI::Option *o) { return o->get_positional(); }))
            words += " " + o->get_name();
        if (chain != nullptr && chain->get_require_subcommand_max() != 1)
            return at_level(chain) + "unknown command '" + word + "' after '" + words + "'" + see(chain);
        std::string after = words == at->get_name() ? "" : " after '" + words + "'";
        return at_level(at) + "unexpected word '" + word + "'" + after;
    }
    const CLI::App *last = &app;
    while (!last->get_subcommands().empty()) last = last->get_subcommands().back();
    if (has_commands(last) && last->get_require_subcommand_min() > 0)
        return at_level(last) + "a command is required" + see(last);
    return error.what();
}

// The command line as one would type it again.
std::string shell_words(int argc, char **argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
            return isalnum(static_cast<unsigned char>(c)) || strchr("_-+=.,:/@%", c) != nullptr;
        });
        if (!plain) {
            std::string quoted = "'";
            for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            word = quoted + "'";
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

// With --json, standard output holds the JSON alone: the library's own lines
// (printf to standard output, at load time too) are read from a pipe in its
// place, to go into the JSON.
class LibraryLines {
public:
    // Standard output goes to the pipe; `json` receives the real one.
    bool start()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        fflush(stdout);
        int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved < 0 || dup2(ends[1], STDOUT_FILENO) < 0) return false;
        close(ends[1]);
        pipe_->fd = ends[0];
        json = fdopen(saved, "w");
        return json != nullptr;
    }
    // Reads the pipe from now on, so that no amount of lines fills it. Only
    // once the library is loaded: its load-time lines fit the pipe, and the
    // virtual phone's functions must not be first called on another thread
    // while the loader holds its lock.
    void read_on()
    {
        std::thread([p = pipe_] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(p->fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
                std::lock_guard lock(p->mu);
                if (n > 0) p->text.append(buffer, static_cast<size_t>(n));
            }
            close(p->fd);
            std::lock_guard lock(p->mu);
            p->ended = true;
            p->changed.notify_all();
        }).detach();
    }
    // The lines so far. Standard output then goes to standard error: what a
    // call left running prints later never mixes with the JSON. A process the
    // library started may keep the pipe open, so its end is not waited for long.
    std::vector<std::string> finish()
    {
        fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::unique_lock lock(pipe_->mu);
        pipe_->changed.wait_for(lock, std::chrono::milliseconds(500), [this] { return pipe_->ended; });
        std::vector<std::string> lines;
        const std::string &text = pipe_->text;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    FILE *json = nullptr;

private:
    // Shared with the reading thread, which may outlive the tool's own end.
    struct Pipe {
        int fd = -1;
        std::mutex mu;
        std::condition_variable changed;
        std::string text;
        bool ended = false;
    };
    std::shared_ptr<Pipe> pipe_ = std::make_shared<Pipe>();
};

}  // namespace

}  // namespace tovanctl

namespace tovanctl {

void add_commands(CLI::App &app, Output &out)
{
    app.require_subcommand(1);
    app.footer(std::string(kNumberRule) + " " + kStatusRule);
    app.add_flag("--json", out.json, "print machine-readable JSON, and nothing else, on standard output");
    add_caps(app, out);
    add_switch(app, out);
    add_eth(app, out);
    add_firewall(app, out);
    add_net(app, out);
    add_led(app, out);
    add_fb(app, out);
    add_backlight(app, out);
    add_lcd(app, out);
    add_keypad(app, out);
    add_usbhid(app, out);
    add_charger(app, out);
    add_power(app, out);
    add_usb(app, out);
    add_media(app, out);
    add_hook(app, out);
    add_bm(app, out);
    add_bmslave(app, out);
    add_eeprom(app, out);
    add_time(app, out);
    add_logs(app, out);
    add_ipv6(app, out);
    add_trace(app, out);
    add_fault(app, out);
}

int parse_command_line(CLI::App &app, int argc, char **argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "tovanctl: %s\n", usage_message(app, e).c_str());
        return 2;
    } catch (const UsageError &e) {
        fprintf(stderr, "tovanctl: %s\n", e.what());
        return 2;
    }
    return -1;
}

}  // namespace tovanctl

int main(int argc, char **argv)
{
    CLI::App app{"Bring-up and diagnostics over libtovan, on a phone or a virtual phone."};
    tovanctl::Output out;
    tovanctl::add_commands(app, out);
    if (int status = tovanctl::parse_command_line(app, argc, argv); status >= 0) return status;
    if (out.standalone) return out.standalone();
    tovanctl::LibraryLines lines;
    if (out.json && !lines.start()) {
        fprintf(stderr, "tovanctl: cannot take the library's lines apart from the JSON: %s\n", strerror(errno));
        return 1;
    }
    if (!tovanctl::load_library(tovanctl::shell_words(argc, argv))) return 1;
    if (out.json) lines.read_on();
    for (const tovanctl::Call &call : out.calls) call();
    if (!out.json) {
        fflush(stdout);  // the library's own lines come first
        fputs(out.text.c_str(), stdout);
        return out.failed ? 1 : 0;
    }
    std::vector<std::string> log = lines.finish();
    if (!log.empty()) out.data["log"] = log;
    fprintf(lines.json, "%s\n", out.data.dump(2).c_str());
    fflush(lines.json);
    return out.failed ? 1 : 0;
}
