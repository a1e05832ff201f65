/*
 * Turns one-line fault descriptions into entries in the phone's State, and names accesses in the
 * same words. Text goes through parse(), which splits it into words and builds a FaultLine or
 * throws Error; arm() then files the FaultLine in the State table that its kind belongs to.
 * check_fault() stops after the parse, while arm_fault() does both, so a refused line changes no
 * state. Armed faults are shared through State, and fd_fault() takes them by the path an open
 * descriptor stands for.
 */
#include "faults/faults.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <linux/hiddev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "files.h"
#include "tovansim/uevent.h"
#include "tovan_net_uapi.h"

namespace tovansim::detail {

namespace {

// A row pairing the word used in fault lines with the request number; request_named() reads it
// from word to number, access_name() from number to word.
struct Name {
    const char *name;
    unsigned long code;
};

// The # operator takes its operand before macro expansion, so the string keeps the request's name
// while the second use becomes its number.
#define TOVANSIM_REQUEST(name) {#name, name},
// The kernel's requests that the library sends, by their names.
const Name kKernelRequests[] = {
    TOVANSIM_REQUEST(FIONREAD) TOVANSIM_REQUEST(FIONBIO) TOVANSIM_REQUEST(FBIOGET_VSCREENINFO)
    TOVANSIM_REQUEST(FBIOPUT_VSCREENINFO) TOVANSIM_REQUEST(FBIOGET_FSCREENINFO) TOVANSIM_REQUEST(FBIOPAN_DISPLAY)
    TOVANSIM_REQUEST(FBIOBLANK) TOVANSIM_REQUEST(HIDIOCGDEVINFO) TOVANSIM_REQUEST(HIDIOCINITREPORT)
    TOVANSIM_REQUEST(HIDIOCGREPORT) TOVANSIM_REQUEST(HIDIOCSREPORT) TOVANSIM_REQUEST(HIDIOCGFIELDINFO)
    TOVANSIM_REQUEST(HIDIOCGUSAGE) TOVANSIM_REQUEST(HIDIOCSUSAGE)
    TOVANSIM_REQUEST(F_GETFL) TOVANSIM_REQUEST(F_SETFL)};
#undef TOVANSIM_REQUEST

// Read in both directions: parse() finds the Op of a verb, access_name() the verb of an Op, so
// both agree on the spelling.
const std::pair<const char *, Op> kPathOps[] = {
    {"open", Op::Open},   {"read", Op::Read},   {"write", Op::Write}, {"lseek", Op::Lseek},
    {"stat", Op::Stat},   {"ioctl", Op::Ioctl}, {"fcntl", Op::Fcntl}, {"mmap", Op::Mmap}};

// The functions a "call" line may name; parse() refuses others, so a misspelt name is reported
// instead of being armed.
const char *const kPlatformCalls[] = {"file_exists", "enabled_in_device_tree", "ConfigData_Read",
                                      "ConfigData_WriteCommit", "exec_command"};

// Thrown by parse() and its helpers with the finished message; check_fault() and arm_fault() catch
// it and return the text, so a new caller of parse() has to catch it too.
struct Error {
    std::string what;
};

std::optional<int> errno_named(std::string_view word)
{
    // Asks glibc for the name of each number, where null means the number has none. There is one
    // name per number, so EAGAIN is found but its alias EWOULDBLOCK is not.
    for (int e = 1; e < 200; ++e)
        if (const char *name = strerrorname_np(e); name != nullptr && word == name) return e;
    return std::nullopt;
}

int signal_named(std::string_view word)
{
    // sigabbrev_np() gives names without the prefix, so "SIGKILL" and "KILL" both come out as 9.
    std::string_view name = word.starts_with("SIG") ? word.substr(3) : word;
    for (int sig = 1; sig < NSIG; ++sig)
        if (const char *abbrev = sigabbrev_np(sig); abbrev != nullptr && name == abbrev) return sig;
    throw Error{"'" + std::string(word) + "' is not a signal name"};
}

// A number of [lo, hi]: decimal, or 0x hexadecimal.
long long number(std::string_view word, std::string_view whole, long long lo, long long hi)
{
    int base = 10;
    std::string_view digits = word;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    long long value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The end check refuses trailing characters such as "12ms", and ec catches values too big for
    // long long. `whole` is the full word, so the message shows "short=12x" and not just "12x".
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < lo || value > hi)
        throw Error{"'" + std::string(whole) + "' needs a number from " + std::to_string(lo) + " to " +
                    std::to_string(hi)};
    return value;
}

unsigned long request_named(std::string_view word, Op op)
{
    // F_GETFL and F_SETFL share the table with the ioctl requests but are fcntl commands with
    // small numbers, so each operation accepts its own group only.
    if (op == Op::Fcntl) {
        for (const Name &n : kKernelRequests)
            if (word == n.name && (n.code == F_GETFL || n.code == F_SETFL)) return n.code;
        throw Error{"'" + std::string(word) + "' is not F_GETFL or F_SETFL"};
    }
    for (const tovan::net::Command &c : tovan::net::kCommands)
        if (word == c.name) return c.code;
    for (const Name &n : kKernelRequests)
        if (word == n.name && n.code != F_GETFL && n.code != F_SETFL) return n.code;
    // The word may have been meant as an errno, as parse() sends anything here that is not one,
    // hence a message that covers both.
    if (word.empty() || (word[0] < '0' || word[0] > '9'))
        throw Error{"'" + std::string(word) + "' is neither an errno name nor a request name"};
    // 0 is out of range because FaultLine uses request 0 for a line that names no request.
    return static_cast<unsigned long>(number(word, word, 1, 0xffffffffLL));
}

std::string unhex(std::string_view text, std::string_view whole)
{
    std::string bytes;
    if (text.empty() || text.size() % 2 != 0) throw Error{"'" + std::string(whole) + "' needs pairs of hex digits"};
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // from_chars stops quietly at the first non-digit, so "4g" would pass as 4 without the end
        // check. "0aff" gives the two bytes 0x0a and 0xff.
        if (ec != std::errc() || end != text.data() + i + 2)
            throw Error{"'" + std::string(whole) + "' needs pairs of hex digits"};
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// A parsed line, ready to arm.
struct FaultLine {
    // Decides which of the fields below count and which table arm() writes to.
    enum Kind { PathError, ShortWrite, ReadBytes, WriteDelay, CommandStatus, PlatformResult, CallDelay } kind;
    std::string target;    // phone path, command prefix or function
    std::string argument;  // a platform function's argument
    Op op = Op::Open;
    // Stays 0 when the line names no request.
    unsigned long request = 0;
    // The errno of a PathError, or the optional one that goes with a PlatformResult.
    int error = 0;
    long long value = 0;   // bytes, milliseconds, exit status or result
    std::string bytes;
    When when;
    // Tells a written "every" from the default, so parse() can refuse it where no when applies.
    bool when_given = false;
};

// Takes WHEN words; false for a word that is none.
bool take_when(FaultLine &fault, std::string_view word, std::optional<unsigned> &seed)
{
    auto key = [&](std::string_view k) { return word.starts_with(k) ? word.substr(k.size()) : std::string_view(); };
    // skip is the number of calls let through first, and remaining the number that then fail, -1
    // for no limit. So nth=3 becomes remaining 1, skip 2, and from=3 becomes remaining -1, skip 2.
    // A later count word replaces an earlier one, while p= sets only the chance and combines with
    // them.
    auto count = [&](int remaining, int skip) {
        fault.when.remaining = remaining;
        fault.when.skip = skip;
    };
    if (word == "once") count(1, 0);
    else if (word == "every") count(-1, 0);
    else if (auto v = key("nth="); !v.empty()) count(1, static_cast<int>(number(v, word, 1, 1 << 30)) - 1);
    else if (auto f = key("from="); !f.empty()) count(-1, static_cast<int>(number(f, word, 1, 1 << 30)) - 1);
    else if (auto p = key("p="); !p.empty()) {
        double chance = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), chance);
        // Written as a negated range so that "nan", which from_chars accepts, is refused as well.
        if (ec != std::errc() || end != p.data() + p.size() || !(chance > 0 && chance <= 1))
            throw Error{"'" + std::string(word) + "' needs a probability above 0 and at most 1"};
        fault.when.chance = chance;
    } else if (auto s = key("seed="); !s.empty()) {
        // Only remembered here, because p= may still follow; parse() applies it after the last
        // word. It does not count as a when by itself.
        seed = static_cast<unsigned>(number(s, word, 0, 0xffffffffLL));
        return true;
    } else return false;
    fault.when_given = true;
    return true;
}

FaultLine parse(std::string_view line)
{
    // Splitting is on white space alone, without quoting, so a path or command prefix is always a
    // single word. verb and the results of next() refer into this vector, which must not change
    // once they are taken.
    std::vector<std::string> words;
    std::istringstream split{std::string(line)};
    for (std::string w; split >> w;) words.push_back(w);
    if (words.empty()) throw Error{"an empty fault"};
    FaultLine fault{};
    const std::string &verb = words[0];
    size_t i = 1;
    auto next = [&](const char *what) -> const std::string & {
        if (i >= words.size()) throw Error{"'" + verb + "' needs " + what};
        return words[i++];
    };
    bool result_given = false;
    auto result = [&](FaultLine::Kind kind) {
        // i still points at the word being read, because rest() advances it only after take_result
        // returns.
        if (result_given) throw Error{"'" + words[i] + "' is a second result"};
        result_given = true;
        fault.kind = kind;
    };
    std::optional<unsigned> seed;
    // Reads the remaining words in any order, trying each as a when first and then as a result of
    // the current operation; a word that neither takes is an error.
    auto rest = [&](auto take_result) {
        for (; i < words.size(); ++i) {
            std::string_view w = words[i];
            if (take_when(fault, w, seed)) continue;
            if (!take_result(w)) throw Error{"unknown word '" + std::string(w) + "'"};
        }
    };

    // Stays null for "command" and "call", which have their own branches below.
    const Op *op = nullptr;
    for (const auto &[name, o] : kPathOps)
        if (verb == name) op = &o;
    if (op != nullptr) {
        fault.op = *op;
        fault.target = next("a phone path");
        if (fault.target[0] != '/' && fault.target != kUeventSocket)
            throw Error{"'" + fault.target + "' is not an absolute phone path"};
        // The request is optional, so the next word is one only if it cannot be a result or a
        // when. In "ioctl /dev/fb0 FBIOBLANK EIO once", FBIOBLANK becomes the request and rest()
        // gets EIO and once; in "ioctl /dev/fb0 EIO", EIO is left for rest() and request stays 0.
        if ((*op == Op::Ioctl || *op == Op::Fcntl) && i < words.size() && !errno_named(words[i]) &&
            words[i].find('=') == std::string::npos && words[i] != "once" && words[i] != "every")
            fault.request = request_named(words[i++], *op);
        rest([&](std::string_view w) {
            if (auto e = errno_named(w)) {
                result(FaultLine::PathError);
                fault.error = *e;
            } else if (w.starts_with("short=") && *op == Op::Write) {
                result(FaultLine::ShortWrite);
                fault.value = number(w.substr(6), w, 0, 1LL << 30);
            } else if (w.starts_with("delay=") && *op == Op::Write) {
                result(FaultLine::WriteDelay);
                fault.value = number(w.substr(6), w, 0, 60000);
            } else if (w.starts_with("bytes=") && *op == Op::Read) {
                result(FaultLine::ReadBytes);
                fault.bytes = unhex(w.substr(6), w);
            } else if (w.starts_with("E") && w.find('=') == std::string_view::npos) {
                throw Error{"'" + std::string(w) + "' is not an errno name"};
            } else {
                return false;
            }
            return true;
        });
        // With the check in result(), this makes it exactly one result per line.
        if (!result_given) throw Error{"'" + verb + " " + fault.target + "' needs a result (an errno name" +
                                       (*op == Op::Write ? ", short=N, delay=MS" : *op == Op::Read ? ", bytes=HEX" : "") +
                                       ")"};
    } else if (verb == "command") {
        fault.target = next("a command prefix");
        rest([&](std::string_view w) {
            if (w.starts_with("exit=")) {
                result(FaultLine::CommandStatus);
                fault.value = number(w.substr(5), w, 0, 255);
            } else if (w.starts_with("signal=")) {
                result(FaultLine::CommandStatus);
                // For example, signal=KILL is stored as 128 + 9 = 137, in the same field as an
                // exit status.
                fault.value = 128 + signal_named(w.substr(7));  // as the shell reports a command killed
            } else {
                return false;
            }
            return true;
        });
        if (!result_given) throw Error{"'command " + fault.target + "' needs exit=N or signal=NAME"};
    } else if (verb == "call") {
        fault.target = next("a platform function");
        bool known = false;
        for (const char *name : kPlatformCalls) known = known || fault.target == name;
        if (!known) throw Error{"unknown platform function '" + fault.target + "'"};
        // In "call file_exists /tmp/x result=0 errno=ENOENT" the word without "=" becomes the
        // argument, and the other two are left for rest().
        if (i < words.size() && words[i].find('=') == std::string::npos) fault.argument = words[i++];
        // Checked after all words are read, so errno= may stand before or after result=.
        bool error_given = false;
        rest([&](std::string_view w) {
            if (w.starts_with("result=")) {
                result(FaultLine::PlatformResult);
                fault.value = number(w.substr(7), w, -(1LL << 30), 1LL << 30);
            } else if (w.starts_with("errno=")) {
                auto e = errno_named(w.substr(6));
                if (!e) throw Error{"'" + std::string(w.substr(6)) + "' is not an errno name"};
                fault.error = *e;
                error_given = true;
            } else if (w.starts_with("delay=")) {
                result(FaultLine::CallDelay);
                fault.value = number(w.substr(6), w, 0, 60000);
            } else {
                return false;
            }
            return true;
        });
        if (!result_given) throw Error{"'call " + fault.target + "' needs result=N or delay=MS"};
        // Platform results are stored by function and argument together, so one without an
        // argument has no proper key.
        if (fault.kind == FaultLine::PlatformResult && fault.argument.empty())
            throw Error{"'call " + fault.target + "' needs the argument it fails for"};
        if (fault.target == "exec_command" && fault.kind != FaultLine::CallDelay)
            throw Error{"'call exec_command' takes delay=MS; a command's result is 'command PREFIX exit=N'"};
        if (error_given && fault.kind != FaultLine::PlatformResult) throw Error{"errno= goes with result="};
    } else {
        throw Error{"unknown operation '" + verb + "' (open, read, write, lseek, stat, ioctl, fcntl, mmap, command, call)"};
    }
    // arm() stores a When only for these two kinds; for the others it would be dropped, so the
    // line is refused instead.
    bool counted = fault.kind == FaultLine::PathError || fault.kind == FaultLine::PlatformResult;
    if (fault.when_given && !counted) throw Error{"'" + verb + "' with this result takes no when (once, every, nth=, from=, p=)"};
    // Done last so that the order of p= and seed= does not matter.
    if (seed) {
        if (fault.when.chance >= 1.0) throw Error{"seed= goes with p="};
        fault.when.draw.seed(*seed);
    }
    return fault;
}

// A second line with the same key replaces the first, except that read bytes queue up per path and
// command statuses are appended in order. It cannot fail on a parsed line, as parse() has checked
// the ranges.
void arm(State &s, FaultLine &fault)
{
    switch (fault.kind) {
    case FaultLine::PathError: s.faults[{fault.target, fault.op, fault.request}] = {fault.error, fault.when}; break;
    case FaultLine::ShortWrite: s.short_writes[fault.target] = static_cast<size_t>(fault.value); break;
    case FaultLine::ReadBytes: s.read_scripts[fault.target].push_back(fault.bytes); break;
    // Milliseconds become thousandths of one: delay=250 is stored as 250000, and the limit of
    // 60000 gives 60000000, which fits an unsigned.
    case FaultLine::WriteDelay: s.write_delays[fault.target] = static_cast<unsigned>(fault.value) * 1000; break;
    case FaultLine::CommandStatus: s.command_statuses.emplace_back(fault.target, static_cast<int>(fault.value)); break;
    case FaultLine::PlatformResult:
        s.platform[{fault.target, fault.argument}] = {static_cast<int>(fault.value), fault.error, fault.when};
        break;
    case FaultLine::CallDelay: s.call_delays[fault.target] = static_cast<unsigned>(fault.value) * 1000; break;
    }
}

}  // namespace

std::string check_fault(std::string_view line)
{
    try {
        // The result is dropped; only whether parse() throws matters.
        parse(line);
        return "";
    } catch (const Error &e) {
        return e.what;
    }
}

std::string arm_fault(State &s, std::string_view line)
{
    try {
        FaultLine fault = parse(line);
        arm(s, fault);
        return "";
    } catch (const Error &e) {
        return e.what;
    }
}

void arm_fault_file(State &s, const std::string &host)
{
    std::istringstream lines(read_file(host));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Counted before blank and # lines are skipped, so the number reported is the line's real
        // place in the file, from 1.
        ++number;
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
        if (std::string error = arm_fault(s, line); !error.empty()) {
            std::string where = host + ":" + std::to_string(number);
            diagnose("fault at", where.c_str(), error.c_str());
        }
    }
}

std::string access_name(const std::string &path, Op op, unsigned long request)
{
    std::string name;
    for (const auto &[word, o] : kPathOps)
        if (o == op) name = std::string(word) + " " + path;
    if (op != Op::Ioctl && op != Op::Fcntl) return name;
    // Driver names come before kernel names, the same order as in request_named(), so a printed
    // ioctl name reads back as the same number.
    if (op == Op::Ioctl)
        for (const tovan::net::Command &c : tovan::net::kCommands)
            if (c.code == request) return name + " " + c.name;
    for (const Name &n : kKernelRequests)
        if (n.code == request && (n.code == F_GETFL || n.code == F_SETFL) == (op == Op::Fcntl))
            return name + " " + n.name;
    // Room for the space, "0x", 16 digits of a 64-bit request and the terminator, 20 in all.
    char hex[24];
    snprintf(hex, sizeof hex, " 0x%lx", request);
    return name + hex;
}

int fd_fault(int fd, Op op, unsigned long request)
{
    Entry e;
    // A nested entry gets 0 before the table is looked at, so no fault is taken for it.
    if (e.nested()) return 0;
    auto it = e.s.fds.find(fd);
    // Faults are kept by path, so every descriptor on the same path draws on the same fault; a
    // descriptor not in the table has none.
    return it == e.s.fds.end() ? 0 : e.s.take_fault(it->second.path, op, request);
}

}  // namespace tovansim::detail
