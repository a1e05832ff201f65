// Loading a scenario file: every step checked before anything runs.
#include <linux/input.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <yaml-cpp/yaml.h>

#include "faults/faults.h"
#include "models/evdev.h"
#include "pattern.h"
#include "scenario.h"
#include "tovansim/leds.h"

namespace tovansim::scenario {

namespace {

// A refusal at a node of the file.
struct Refused : std::runtime_error {
    // Counted from 1 as editors do; the marks of yaml-cpp count from 0.
    int line;
    Refused(const YAML::Node &at, const std::string &what) : std::runtime_error(what), line(at.Mark().line + 1) {}
};

// A step's name as written in the file, and the kind that read_step and the runner switch on.
struct KindName {
    const char *name;
    Kind kind;
};
// read_scenario looks step names up here, so a kind without a row cannot be used in a file, and a
// new kind needs a row as well as its case in read_step.
constexpr KindName kKinds[] = {
    {"press", Kind::Press}, {"release", Kind::Release}, {"tap", Kind::Tap}, {"type", Kind::Type},
    {"hook", Kind::Hook}, {"ehs", Kind::Ehs}, {"usb", Kind::Usb}, {"power", Kind::Power},
    {"charger", Kind::Charger}, {"overcurrent", Kind::Overcurrent}, {"bm", Kind::Bm}, {"hid", Kind::Hid},
    {"set-attribute", Kind::SetAttribute}, {"set-store", Kind::SetStore}, {"fault", Kind::Fault},
    {"delay", Kind::Delay}, {"wait-log", Kind::WaitLog}, {"expect-log", Kind::ExpectLog},
    {"fail-log", Kind::FailLog}, {"wait-led", Kind::WaitLed}, {"expect-led", Kind::ExpectLed},
    {"expect-attribute", Kind::ExpectAttribute}, {"expect-command", Kind::ExpectCommand},
    {"expect-store", Kind::ExpectStore}, {"screenshot", Kind::Screenshot},
};

// Refuses maps, lists and a key with nothing after it, which YAML reads as null. A quoted empty
// string is a scalar and passes, so callers that need text check for that themselves.
std::string scalar(const YAML::Node &n, const std::string &what)
{
    if (!n.IsScalar()) throw Refused(n, what + " needs a single value");
    return n.Scalar();
}

// A whole number in [lo, hi], decimal or 0x hexadecimal.
long number(const YAML::Node &n, const std::string &what, long lo, long hi)
{
    std::string text = scalar(n, what);
    char *end = nullptr;
    // strtol reports overflow through errno and leaves it alone on success, so an old value would
    // look like a failure of this number.
    errno = 0;
    long v = text.empty() || text[0] == '-' || text[0] == '+' ? -1 : strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw Refused(n, what + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                             ", not '" + text + "'");
    return v;
}

// Takes the step's own two words as well as true and false; yes is the word that gives true,
// whichever way round the caller passes them.
bool boolean(const YAML::Node &n, const std::string &what, const char *yes, const char *no)
{
    std::string text = scalar(n, what);
    if (text == yes || text == "true") return true;
    if (text == no || text == "false") return false;
    throw Refused(n, what + " is " + yes + " or " + no + ", not '" + text + "'");
}

// A bare number is refused too, as parse_duration insists on a unit.
Duration duration(const YAML::Node &n, const std::string &what)
{
    std::string text = scalar(n, what);
    auto d = parse_duration(text);
    if (!d) throw Refused(n, what + " must be a duration with its unit (500ms, 5s, 2min), not '" + text + "'");
    return *d;
}

// The name must be known to key_code and also start with KEY_, so a code known under another
// prefix is refused here.
uint16_t key(const YAML::Node &n)
{
    std::string name = scalar(n, "a key");
    int code = detail::key_code(name);
    if (code < 0 || name.rfind("KEY_", 0) != 0) throw Refused(n, "unknown key '" + name + "'");
    return static_cast<uint16_t>(code);
}

// Compiles the expression once just to check it and hands back the text; the runner compiles it
// again when the step runs. The runner does not look at Pattern::error(), and a broken expression
// simply matches nothing, so this is where a mistake gets reported.
std::string regex(const YAML::Node &n, const std::string &what)
{
    std::string text = scalar(n, what);
    if (Pattern check(text); !check.error().empty())
        throw Refused(n, what + " '" + text + "' is not a regular expression: " + check.error());
    return text;
}

// The runner appends this path to the session's state directory, so it has to start with a slash
// and may not climb with "..".
std::string phone_path(const YAML::Node &n)
{
    std::string path = scalar(n, "path");
    // The search finds ".." between two slashes and the compare finds it at the end: "/sys/../etc"
    // and "/sys/.." are refused, while "/sys/a..b" passes.
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
        throw Refused(n, "path must be an absolute phone path, not '" + path + "'");
    return path;
}

// The argument as a map of known keys (a scalar stands for the key `shorthand`).
class Args {
public:
    // Checks the shape and the key names at once, so that get() and need() deal with known keys.
    // With a shorthand, "fault: TEXT" is stored as if it were "fault: {add: TEXT}"; with nullptr a
    // plain value is refused.
    Args(const YAML::Node &arg, const std::string &step, std::set<std::string> keys, const char *shorthand)
        : step_(step)
    {
        if (arg.IsMap()) {
            for (const auto &entry : arg) {
                std::string key = entry.first.Scalar();
                // Refused at the key itself, so the message names its line and not that of the
                // step.
                if (!keys.count(key)) throw Refused(entry.first, "unknown key '" + key + "' of " + step);
                // Should a key come twice, emplace keeps the first value.
                values_.emplace(key, entry.second);
            }
        } else if (shorthand != nullptr && arg.IsScalar()) {
            values_.emplace(shorthand, arg);
        } else {
            throw Refused(arg, step + " needs a map" + (shorthand ? std::string(" or a value") : ""));
        }
        // Kept so that need() can point at the step's argument when a key is absent and has no
        // line of its own.
        at_ = arg;
    }
    // Null when the key was not given. The pointer leads into values_ and is good as long as this
    // object lives.
    const YAML::Node *get(const std::string &key) const
    {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    // As get(), but an absent key is a refusal that names the step.
    const YAML::Node &need(const std::string &key) const
    {
        if (const YAML::Node *n = get(key)) return *n;
        throw Refused(at_, step_ + " needs " + key);
    }
    // Empty when none was given, which the runner reads by kind: some steps then look once, others
    // wait until the scenario's own timeout. A step whose key set lacks "timeout" gets here with
    // none, as the constructor refuses the key.
    std::optional<Duration> timeout() const
    {
        if (const YAML::Node *n = get("timeout")) return duration(*n, "timeout");
        return std::nullopt;
    }

private:
    std::string step_;
    std::map<std::string, YAML::Node> values_;
    YAML::Node at_;
};

unsigned led(const YAML::Node &n)
{
    std::string name = scalar(n, "led");
    auto number = led_number(name);
    if (!number) throw Refused(n, "unknown LED '" + name + "'");
    return *number;
}

// Corners run from 0 and sizes from 1, so a mask covers at least one pixel. It may reach past the
// screen's edge: the runner asks of each pixel whether a mask holds it, and does not walk the
// mask.
Rect rect(const YAML::Node &n)
{
    if (!n.IsSequence() || n.size() != 4) throw Refused(n, "a mask is [x, y, width, height]");
    return {static_cast<uint32_t>(number(n[0], "x", 0, 4095)), static_cast<uint32_t>(number(n[1], "y", 0, 4095)),
            static_cast<uint32_t>(number(n[2], "width", 1, 4096)),
            static_cast<uint32_t>(number(n[3], "height", 1, 4096))};
}

// Fills the fields that the step's kind uses and leaves the others at their defaults; name and
// kind must be set before. Fields are shared between kinds: number is a charger byte, a power
// class, a store entry or a screen, and on is the yes or no of several. Throws Refused at the
// first mistake.
void read_step(Step &s, const YAML::Node &arg)
{
    const std::string &name = s.name;
    switch (s.kind) {
    case Kind::Press:
    case Kind::Release:
    case Kind::Tap:
        s.keys.push_back(key(arg));
        break;
    case Kind::Type:
        for (char c : scalar(arg, name)) {
            // KEY_1 to KEY_9 are consecutive, so '3' is KEY_1 + 2. KEY_0 comes after KEY_9 in that
            // row and needs its own case.
            if (c >= '1' && c <= '9') s.keys.push_back(static_cast<uint16_t>(KEY_1 + (c - '1')));
            else if (c == '0') s.keys.push_back(KEY_0);
            else if (c == '*') s.keys.push_back(KEY_NUMERIC_STAR);
            else if (c == '#') s.keys.push_back(KEY_NUMERIC_POUND);
            else throw Refused(arg, "type takes digits, * and #, not '" + std::string(1, c) + "'");
        }
        // A quoted empty string gets through scalar() and the loop without adding a key.
        if (s.keys.empty()) throw Refused(arg, "type needs at least one key");
        break;
    case Kind::Hook:
        // The words are passed with "off" first, so "off" gives true and is sent as "switch hook
        // 1", and "on" as "switch hook 0".
        s.on = boolean(arg, name, "off", "on");
        break;
    case Kind::Ehs:
        s.number = number(arg, name, 0, UINT32_MAX);
        break;
    case Kind::Charger:
        // Sent as a single byte, hence the limit of 255.
        s.number = number(arg, name, 0, 255);
        break;
    case Kind::Overcurrent:
        // "overcurrent:" with nothing after it is null in YAML; a plain true is let through as
        // well.
        if (!arg.IsNull() && !(arg.IsScalar() && arg.Scalar() == "true"))
            throw Refused(arg, "overcurrent takes no argument");
        break;
    case Kind::Usb: {
        Args a(arg, name, {"plug", "unplug"}, nullptr);
        const YAML::Node *plug = a.get("plug"), *unplug = a.get("unplug");
        // Equal answers mean that both keys were given or neither, and both cases are refused.
        if ((plug != nullptr) == (unplug != nullptr)) throw Refused(arg, "usb needs one of plug and unplug");
        s.on = plug != nullptr;
        s.what = scalar(plug ? *plug : *unplug, "the device");
        if (s.what != "stick" && s.what != "keyboard")
            throw Refused(plug ? *plug : *unplug, "the USB device is stick or keyboard, not '" + s.what + "'");
        break;
    }
    case Kind::Power: {
        Args a(arg, name, {"source", "class"}, nullptr);
        if (const YAML::Node *source = a.get("source")) {
            // For power, what lists the parts that were given: "source", "class" or "source
            // class". control_lines searches it for each word and sends one line for each part
            // found.
            s.what = "source";
            s.on = boolean(*source, "source", "poe", "local");
        }
        if (const YAML::Node *cls = a.get("class")) {
            s.what += s.what.empty() ? "class" : " class";
            s.number = number(*cls, "class", 0, 8);
        }
        if (s.what.empty()) throw Refused(arg, "power needs source or class");
        break;
    }
    case Kind::Bm: {
        Args a(arg, name, {"request", "fault", "slave"}, nullptr);
        // Counts the keys given. The branches write to the same what, so two keys would overwrite
        // each other; the count turns that into a refusal below.
        int given = 0;
        if (const YAML::Node *r = a.get("request")) s.what = "request", s.on = boolean(*r, "request", "on", "off"), ++given;
        if (const YAML::Node *f = a.get("fault")) s.what = "fault", s.number = number(*f, "fault", 0, 255), ++given;
        if (const YAML::Node *e = a.get("slave")) {
            s.what = "slave", ++given;
            s.value = scalar(*e, "slave");
            // A single letter is required because control_lines sends the first character of value
            // as a byte.
            if (s.value != "A" && s.value != "G") throw Refused(*e, "a slave event is A or G, not '" + s.value + "'");
        }
        if (given != 1) throw Refused(arg, "bm needs one of request, fault and slave");
        break;
    }
    case Kind::Hid:
        // An empty map would make a control line without usages.
        if (!arg.IsMap() || arg.size() == 0) throw Refused(arg, "hid needs a map of usages to values");
        // The usages keep the order the map yields them in and go out together as one control
        // line.
        for (const auto &entry : arg)
            s.usages.push_back({static_cast<uint32_t>(number(entry.first, "a usage", 0, UINT32_MAX)),
                                static_cast<int32_t>(number(entry.second, "a value", 0, INT32_MAX))});
        break;
    case Kind::SetAttribute: {
        Args a(arg, name, {"path", "value"}, nullptr);
        s.path = phone_path(a.need("path"));
        // The value may be an empty string in quotes, but not left out.
        s.value = scalar(a.need("value"), "value");
        break;
    }
    case Kind::ExpectAttribute: {
        Args a(arg, name, {"path", "value", "timeout"}, nullptr);
        s.path = phone_path(a.need("path"));
        s.value = scalar(a.need("value"), "value");
        s.timeout = a.timeout();
        break;
    }
    case Kind::SetStore:
    case Kind::ExpectStore: {
        // set-store acts once and has nothing to wait for, so a timeout there is an unknown key.
        std::set<std::string> keys{"entry", "value"};
        if (s.kind == Kind::ExpectStore) keys.insert("timeout");
        Args a(arg, name, keys, nullptr);
        s.number = number(a.need("entry"), "entry", 0, 65535);
        s.value = scalar(a.need("value"), "value");
        s.timeout = a.timeout();
        break;
    }
    case Kind::Fault: {
        Args a(arg, name, {"add", "remove"}, "add");
        const YAML::Node *add = a.get("add"), *remove = a.get("remove");
        // The same test as for usb: exactly one of the two.
        if ((add != nullptr) == (remove != nullptr)) throw Refused(arg, "fault needs one of add and remove");
        s.on = add != nullptr;
        s.value = scalar(add ? *add : *remove, "a fault");
        // The text is checked for remove as well as add, so a misspelt fault stops the file from
        // loading rather than failing halfway through a run.
        if (std::string error = detail::check_fault(s.value); !error.empty())
            throw Refused(add ? *add : *remove, "fault '" + s.value + "': " + error);
        break;
    }
    case Kind::Delay:
        s.duration = duration(arg, name);
        break;
    case Kind::WaitLog:
    case Kind::ExpectLog:
    case Kind::FailLog:
    case Kind::ExpectCommand: {
        std::set<std::string> keys{"match"};
        // fail-log watches from its step until the scenario ends, so it takes no timeout.
        if (s.kind != Kind::FailLog) keys.insert("timeout");
        Args a(arg, name, keys, "match");
        s.match = regex(a.need("match"), "match");
        s.timeout = a.timeout();
        break;
    }
    case Kind::WaitLed:
    case Kind::ExpectLed: {
        Args a(arg, name, {"led", "pattern", "timeout"}, nullptr);
        s.led = led(a.need("led"));
        s.pattern = static_cast<unsigned>(number(a.need("pattern"), "pattern", 0, 7));
        s.timeout = a.timeout();
        break;
    }
    case Kind::Screenshot: {
        Args a(arg, name, {"screen", "save-to", "compare-with", "tolerance", "mask"}, nullptr);
        s.number = number(a.need("screen"), "screen", 0, 1);
        if (const YAML::Node *n = a.get("save-to")) s.save_to = scalar(*n, "save-to");
        if (const YAML::Node *n = a.get("compare-with")) s.compare_with = scalar(*n, "compare-with");
        // The largest difference allowed in each colour channel. At 255 no pixel can differ, as
        // two channel values are at most 255 apart.
        if (const YAML::Node *n = a.get("tolerance")) s.tolerance = static_cast<unsigned>(number(*n, "tolerance", 0, 255));
        if (const YAML::Node *n = a.get("mask")) {
            if (!n->IsSequence()) throw Refused(*n, "mask is a list of [x, y, width, height]");
            for (const auto &r : *n) s.masks.push_back(rect(r));
        }
        // A screenshot that is neither saved nor compared would have no effect.
        if (s.save_to.empty() && s.compare_with.empty()) throw Refused(arg, "screenshot needs save-to or compare-with");
        break;
    }
    }
}

// Stops at the first thing wrong by throwing Refused. The top-level keys are checked before the
// steps, and the steps are read in file order.
Scenario read_scenario(const YAML::Node &root, const std::string &file)
{
    if (!root.IsMap()) throw Refused(root, "a scenario is a map of name, version, steps");
    Scenario sc;
    sc.file = file;
    const std::set<std::string> known{"name", "version", "profile", "timeout", "steps"};
    // Keys are checked by name first, so a misspelt optional one such as "timeout" is refused
    // instead of being quietly ignored.
    for (const auto &entry : root)
        if (!known.count(entry.first.Scalar())) throw Refused(entry.first, "unknown key '" + entry.first.Scalar() + "'");
    if (!root["name"]) throw Refused(root, "the scenario needs a name");
    sc.name = scalar(root["name"], "name");
    if (!root["version"]) throw Refused(root, "the scenario needs a version");
    // The range from 1 to 1 makes 1 the sole version accepted.
    sc.version = static_cast<int>(number(root["version"], "version", 1, 1));
    if (root["profile"]) sc.profile = scalar(root["profile"], "profile");
    if (root["timeout"]) sc.timeout = duration(root["timeout"], "timeout");
    const YAML::Node steps = root["steps"];
    // The test for absence comes first: yaml-cpp throws when an absent node is asked for its type
    // or mark. For the same reason the refusal points at the root when there is no steps key.
    if (!steps || !steps.IsSequence() || steps.size() == 0) throw Refused(steps ? steps : root, "the scenario needs steps, a list");
    for (const auto &node : steps) {
        // A step without an argument still needs its colon: "- overcurrent:" is a map of one key,
        // "- overcurrent" a plain value.
        if (!node.IsMap() || node.size() != 1) throw Refused(node, "a step is a map of one key");
        auto entry = node.begin();
        Step s;
        s.name = entry->first.Scalar();
        // Kept for the runner, whose messages name the line of the step that failed.
        s.line = entry->first.Mark().line + 1;
        bool known_kind = false;
        for (const auto &k : kKinds)
            if (s.name == k.name) s.kind = k.kind, known_kind = true;
        if (!known_kind) throw Refused(entry->first, "unknown step '" + s.name + "'");
        read_step(s, entry->second);
        sc.steps.push_back(std::move(s));
    }
    return sc;
}

}  // namespace

// Digits directly followed by ms, s or min, giving milliseconds: "2min" is 2 * 60000 = 120000.
// Signs, spaces and fractions are not taken: "1.5s" leaves the unit ".5s", which is none of the
// three.
std::optional<Duration> parse_duration(const std::string &text)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // At most nine digits, so that stoll cannot go out of range and the largest value,
    // 999999999min, still fits a long long once multiplied by 60000.
    if (digits == 0 || digits > 9) return std::nullopt;
    long long n = std::stoll(text.substr(0, digits));
    std::string unit = text.substr(digits);
    if (unit == "ms") return Duration(n);
    if (unit == "s") return Duration(n * 1000);
    if (unit == "min") return Duration(n * 60000);
    return std::nullopt;
}

// Picks the largest unit that divides the duration without a rest: 120000 gives "2min", 90000
// "90s" and 1500 "1500ms". parse_duration reads the result back.
std::string format_duration(Duration d)
{
    long long ms = d.count();
    // Zero is divisible by 60000 too; the second test leaves it to the next line, which gives
    // "0s".
    if (ms % 60000 == 0 && ms >= 60000) return std::to_string(ms / 60000) + "min";
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    return std::to_string(ms) + "ms";
}

// The kinds that Runner::preconditions carries out when they stand at the head of the steps. After
// the first step of another kind they run in their place, from Runner::rest.
bool is_precondition(Kind kind)
{
    return kind == Kind::SetAttribute || kind == Kind::SetStore || kind == Kind::Fault || kind == Kind::FailLog;
}

// Depends on the order of the enum: whatever stands up to and including Hid is an input. A new
// kind placed there is sent through control_lines, and one placed after it is not.
bool is_input(Kind kind) { return kind <= Kind::Hid; }

// Turns both kinds of exception into a message of the form "FILE:LINE: what". When one is thrown
// the scenario stays empty, so a result holds either a scenario or an error.
Loaded parse(const std::string &text, const std::string &file)
{
    Loaded out;
    try {
        out.scenario = read_scenario(YAML::Load(text), file);
    } catch (const Refused &e) {
        out.error = file + ":" + std::to_string(e.line) + ": " + e.what();
    } catch (const YAML::Exception &e) {
        // msg is used rather than what(), as what() already has a position of its own in it. The
        // mark counts lines from 0.
        out.error = file + ":" + std::to_string(e.mark.line + 1) + ": " + e.msg;
    }
    return out;
}

// The name is used as given in messages, and the runner later looks for reference images in the
// directory it names.
Loaded load(const std::string &file)
{
    std::ifstream in(file);
    if (!in) return {std::nullopt, file + ": cannot read the scenario: " + std::string(strerror(errno))};
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str(), file);
}

}  // namespace tovansim::scenario
