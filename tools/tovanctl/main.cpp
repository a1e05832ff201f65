#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tovanctl.h"

namespace tovanctl {

bool Output::check(int result, const char *function)
{
    if (result == 0) return true;
    failed = true;
    data["error"] = std::string(function) + " failed";
    line(std::string(function) + " failed");
    return false;
}

uint64_t parse_number(const std::string &text, uint64_t lo, uint64_t hi, const std::string &what)
{
    errno = 0;
    char *end = nullptr;
    unsigned long long value = text.empty() || text[0] == '-' ? 0 : strtoull(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || errno != 0)
        throw UsageError(what + ": '" + text + "' is not a number");
    if (value < lo || value > hi)
        throw UsageError(what + ": " + text + " is out of range [" + std::to_string(lo) + ", " +
                         std::to_string(hi) + "]");
    return value;
}

}  // namespace tovanctl

int main(int argc, char **argv)
{
    CLI::App app{"Bring-up and diagnostics over libtovan, on a phone or a virtual phone."};
    app.require_subcommand(1);
    tovanctl::Output out;
    app.add_flag("--json", out.json, "print machine-readable JSON");
    tovanctl::add_caps(app, out);
    tovanctl::add_switch(app, out);
    tovanctl::add_led(app, out);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "tovanctl: %s\n", e.what());
        return 2;
    } catch (const tovanctl::UsageError &e) {
        fprintf(stderr, "tovanctl: %s\n", e.what());
        return 2;
    }
    fflush(stdout);  // the library's own lines come first
    if (out.json)
        printf("%s\n", out.data.dump(2).c_str());
    else
        fputs(out.text.c_str(), stdout);
    return out.failed ? 1 : 0;
}
