/*
 * Holds the helpers the command groups share, and the entry point. main lets the add_ functions
 * hang their commands on one CLI::App, then parses the command line; as a command is parsed, the
 * callback set by add_command turns its words into a Call and queues it in Output. The queue runs
 * once the whole line has parsed, so a mistake in a later word stops the run before the first
 * Call. main then prints the collected Output as JSON or text and derives the exit status from it.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <memory>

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

}  // namespace tovanctl

int main(int argc, char **argv)
{
    CLI::App app{"Bring-up and diagnostics over libtovan, on a phone or a virtual phone."};
    app.require_subcommand(1);
    app.footer(tovanctl::kNumberRule);
    tovanctl::Output out;
    app.add_flag("--json", out.json, "print machine-readable JSON");
    tovanctl::add_caps(app, out);
    tovanctl::add_switch(app, out);
    tovanctl::add_eth(app, out);
    tovanctl::add_firewall(app, out);
    tovanctl::add_net(app, out);
    tovanctl::add_led(app, out);
    tovanctl::add_fb(app, out);
    tovanctl::add_backlight(app, out);
    tovanctl::add_lcd(app, out);
    tovanctl::add_keypad(app, out);
    tovanctl::add_usbhid(app, out);
    tovanctl::add_charger(app, out);
    tovanctl::add_power(app, out);
    tovanctl::add_usb(app, out);
    tovanctl::add_media(app, out);
    tovanctl::add_hook(app, out);
    tovanctl::add_bm(app, out);
    tovanctl::add_bmslave(app, out);
    tovanctl::add_eeprom(app, out);
    tovanctl::add_time(app, out);
    tovanctl::add_logs(app, out);
    tovanctl::add_ipv6(app, out);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        // A request for help is a ParseError to CLI11 as well, so it has to be caught before the
        // general handler, which would return 2.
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
    // In the order typed; a failed Call does not stop the ones after it.
    for (const tovanctl::Call &call : out.calls) call();
    fflush(stdout);  // the library's own lines come first
    if (out.json)
        printf("%s\n", out.data.dump(2).c_str());
    else
        fputs(out.text.c_str(), stdout);
    return out.failed ? 1 : 0;
}
