// libFuzzer target of tovanctl's command line: the input is its words, one
// a line, after the words of TOVANCTL_FUZZ_COMMAND (the kind of text a
// target aims at: numbers, MAC addresses, records, calendar times). Every
// line must end in a parse, help or a usage message (status -1, 0 or 2),
// never in an exception the tool does not catch. Nothing runs: the calls a
// line queues are dropped, and no library is loaded. One set of commands
// takes every input, as CLI11 allows (a parse clears what the last one
// left), since making them takes far longer than a parse.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tovanctl.h"

namespace tovanctl {

bool load_library(const std::string &) { return false; }
void *library_symbol(const char *) { abort(); }

}  // namespace tovanctl

namespace {

std::vector<std::string> g_prefix;
CLI::App *g_app;
tovanctl::Output *g_out;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::istringstream command(getenv("TOVANCTL_FUZZ_COMMAND") ? getenv("TOVANCTL_FUZZ_COMMAND") : "");
    for (std::string w; command >> w;) g_prefix.push_back(w);
    g_app = new CLI::App{"tovanctl"};
    g_out = new tovanctl::Output;
    tovanctl::add_commands(*g_app, *g_out);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words{"tovanctl"};
    words.insert(words.end(), g_prefix.begin(), g_prefix.end());
    std::string text(reinterpret_cast<const char *>(data), size);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    for (size_t at = 0; !text.empty() && at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string &w : words)
        // A record from a file ("@FILE") would read the host's files.
        if (!w.empty() && w[0] == '@') return 0;
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    tovanctl::Output &out = *g_out;  // bound to the commands: emptied, not replaced
    out.json = out.failed = false;
    out.data = nlohmann::ordered_json::object();
    out.text.clear();
    out.calls.clear();
    out.standalone = nullptr;
    int status = tovanctl::parse_command_line(*g_app, static_cast<int>(words.size()), argv.data());
    if (status != -1 && status != 0 && status != 2) abort();
    return 0;
}
