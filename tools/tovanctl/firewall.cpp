#include <cstdio>
#include <string>
#include <vector>

#include "call.h"
#include "tovan/firewall.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

// The sizes in this text repeat the numbers given to add_record_call in add_firewall; a change to
// one needs the other.
constexpr const char *kRecordRule =
    "A record is hex digits, two per byte (7765620a...), or @FILE for the bytes of FILE; either at most the "
    "record's size, which the rest fills with zeros: 500 bytes a rule, 728 an IPv6 rule, 16 a variable, 720 "
    "address and port information.";

// Returns 0-15, or -1 for a character that is no hex digit, the NUL included.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A record of `size` bytes as kRecordRule says.
std::vector<uint8_t> parse_record(const std::string &text, size_t size, const std::string &what)
{
    std::vector<uint8_t> bytes;
    // Searching backwards from position 0 can match only the first character, so this tests
    // whether the text starts with '@'.
    if (text.rfind('@', 0) == 0) {
        std::string path = text.substr(1);
        FILE *file = fopen(path.c_str(), "rb");
        if (file == nullptr) throw UsageError(what + ": cannot read " + path);
        // One byte more than fits tells a file that is too long.
        bytes.resize(size + 1);
        size_t n = fread(bytes.data(), 1, bytes.size(), file);
        // The error state has to be read before fclose, after which the stream may no longer be
        // used.
        bool bad = ferror(file) != 0;
        fclose(file);
        if (bad) throw UsageError(what + ": cannot read " + path);
        // Cuts the buffer to what was read. For a 16-byte record up to 17 bytes are read; if n is
        // 17, the size check below refuses the file. An empty file passes and becomes a record of
        // zeros.
        bytes.resize(n);
    } else {
        // Empty text is refused here, and an odd count would leave the last digit without a
        // partner.
        if (text.empty() || text.size() % 2 != 0)
            throw UsageError(what + ": '" + text + "' is not hex bytes");
        for (size_t i = 0; i < text.size(); i += 2) {
            int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
            if (hi < 0 || lo < 0) throw UsageError(what + ": '" + text + "' is not hex bytes");
            // The first digit is the high half: "77" gives 7 * 16 + 7 = 119, or 0x77.
            bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
    }
    if (bytes.size() > size)
        throw UsageError(what + ": more than the record's " + std::to_string(size) + " bytes");
    // Short input is filled up with zeros, so the library gets a pointer to a full record whatever
    // was typed.
    bytes.resize(size, 0);
    return bytes;
}

// A filter function that takes a caller's record, under both its names.
void add_record_call(CLI::App &parent, Output &out, const char *function, LibFn<int(const void *)> fn,
                     const char *eth_name, const char *param, size_t size)
{
    std::string name = param;
    add_command(parent, out, command_name(function), std::string(function) + "(" + param + ")", {param},
                [&out, function, fn, name, size](const Words &words) -> Call {
                    auto record = parse_record(words[0], size, name);
                    return [&out, function, fn, record] { out.check(fn(record.data()), function); };
                })
        ->alias(function)
        ->alias(eth_name);
}

}  // namespace

void add_firewall(CLI::App &app, Output &out)
{
    auto *fw = app.add_subcommand("firewall", "the packet filter: rules, variables, address/port information, DoS protection");
    fw->require_subcommand(1, 0);  // several, in order
    fw->footer(std::string("Each command also takes its function's firewall_ and eth_ names. ") + kRecordRule +
               " " + kNumberRule);
    add_call(*fw, out, TOVANCTL_FN(firewall_enablefilter), "word0", "word1");
    // add_call returns nothing, so the new command is looked up to add the alias. The name must
    // come from the same command_name call, because get_subcommand throws when it finds no match.
    fw->get_subcommand(command_name("firewall_enablefilter"))->alias("eth_enablefilter");
    add_call(*fw, out, TOVANCTL_FN(firewall_CacheIP), "ip");
    fw->get_subcommand(command_name("firewall_CacheIP"))->alias("eth_CacheIP");
    add_call(*fw, out, TOVANCTL_FN(firewall_RemoveRuleByname), "pRuleName");
    fw->get_subcommand(command_name("firewall_RemoveRuleByname"))->alias("eth_RemoveRuleByname");
    add_call(*fw, out, TOVANCTL_FN(firewall_RemoveALLRule));
    fw->get_subcommand(command_name("firewall_RemoveALLRule"))->alias("eth_RemoveALLRule");
    add_record_call(*fw, out, TOVANCTL_FN(firewall_AddRule), "eth_AddRule", "newRule", 500);
    add_record_call(*fw, out, TOVANCTL_FN(firewall_AddRule_V6), "eth_AddRule_V6", "newRule", 728);
    add_record_call(*fw, out, TOVANCTL_FN(firewall_SetFilterVar), "eth_SetFilterVar", "Cmd", 16);
    add_record_call(*fw, out, TOVANCTL_FN(firewall_Set_IP_PortInfo), "eth_Set_IP_PortInfo", "Cmd", 720);
    add_call(*fw, out, TOVANCTL_FN(firewall_PrintARPRequestTable));
    fw->get_subcommand(command_name("firewall_PrintARPRequestTable"))->alias("eth_PrintARPRequestTable");
    add_call(*fw, out, TOVANCTL_FN(firewall_ListAllRule));
    fw->get_subcommand(command_name("firewall_ListAllRule"))->alias("eth_ListAllRule");
    add_call(*fw, out, TOVANCTL_FN(firewall_SetDoSProtection), "dos_mode", "state");
    add_call(*fw, out, TOVANCTL_FN(firewall_GetDoSProtection), "dos_mode", "state");
}

}  // namespace tovanctl
