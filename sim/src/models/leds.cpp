// The LED panel model: LED-class devices as attribute files in the sandbox.
// The jail already gives them sysfs store semantics and enforces their mode;
// this lays them out and reads them back.
#include "tovansim/leds.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <utility>

#include "files.h"
#include "tovansim/profile.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"
#include "tovan_led_uapi.h"

namespace tovansim {

using namespace detail;

namespace {

// Views of the library's own table: the panel names each LED as the library
// opens it, from one copy of the names.
template <size_t... Led>
constexpr std::array<std::string_view, kLedCount> name_views(std::index_sequence<Led...>)
{
    return {tovan::kLedNames[Led]...};
}
// The index sequence runs to kLedCount, so a longer table would lose its tail without a word; the
// assertion stops the build instead.
static_assert(std::size(tovan::kLedNames) == kLedCount);

}  // namespace

// Constant-initialised, so it is ready however early the sim is used.
constinit const std::array<std::string_view, kLedCount> kLedNames =
    name_views(std::make_index_sequence<kLedCount>{});

namespace {

constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Write access in the write-only mode is the owner's alone, while the two readable modes let
// everyone read. ReadWrite leaves the switch for the final return, which also answers for a value
// outside the enumerators.
mode_t mode_of(LedAccess access)
{
    switch (access) {
    case LedAccess::ReadOnly: return 0444;
    case LedAccess::WriteOnly: return 0200;
    case LedAccess::ReadWrite: break;
    }
    return 0644;
}

// Guards the plain array indexing by LED number; the largest number accepted is kLedCount - 1.
void check_number(unsigned led)
{
    if (led >= kLedCount) fatal("there is no LED " + std::to_string(led));
}

// Does no range check of its own: callers pass a number that went through check_number or
// led_number, or a loop index below kLedCount.
std::string led_dir(unsigned led) { return phone_path(TOVAN_LED_DIR_FORMAT, tovan::kLedNames[led]); }

std::string pattern_text(unsigned pattern) { return std::to_string(pattern) + "\n"; }

// The file operations below run as whoever runs the tests: a mode that sysfs
// enforces even for root must not lock the sim itself out when it is not root.
void chmod_or_die(const std::string &host, mode_t mode)
{
    if (real::chmod(host.c_str(), mode) != 0) fatal("cannot chmod " + host + ": " + strerror(errno));
}

// Rewrites the attribute in place, so that a library instance that holds it
// open sees the new value; `mode` < 0 keeps the mode it has.
void lay_out(const std::string &root, unsigned led, int mode, const std::string *text)
{
    std::string host = root + led_path(led);
    struct stat st;
    bool exists = real::stat(host.c_str(), &st) == 0;
    // An explicit mode wins, then the permission bits the file already has, then 0644 for a new
    // file. The mask drops the file type bits that stat puts in st_mode.
    mode_t final_mode = mode >= 0 ? static_cast<mode_t>(mode) : exists ? st.st_mode & 07777 : 0644;
    // Without `text` a new file still gets pattern 0, while an existing one keeps its content and
    // changes only its mode.
    if (!exists) {
        make_dirs(parent_of(host));
        write_file(host, text ? *text : pattern_text(0), 0600);
    } else if (text) {
        // The file may be read-only at this point, which would refuse the write to a non-root
        // user. It is opened to 0600 first, and the final mode goes on last: a 0444 file goes
        // 0600, is written, and returns to 0444.
        chmod_or_die(host, 0600);
        write_file(host, *text, 0600);
    }
    chmod_or_die(host, final_mode);
}

std::optional<unsigned> number_in(std::string_view text)
{
    // Only one newline is dropped, the one pattern_text adds. "3\n" gives 3, but "3\n\n" fails on
    // the newline that is left.
    if (text.ends_with('\n')) text.remove_suffix(1);
    // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so the loop below cannot
    // overflow.
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

LedState state_at(const std::string &root, unsigned led)
{
    LedState state;
    state.number = led;
    state.name = kLedNames[led];
    std::string host = root + led_path(led);
    struct stat st;
    // A missing path and one that is not a regular file both count as absent: the state keeps its
    // number and name, and the rest stays at its defaults.
    if (real::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return state;
    state.present = true;
    state.readable = (st.st_mode & kReadBits) != 0;
    state.writable = (st.st_mode & kWriteBits) != 0;
    // A write-only attribute refuses the read unless the sim runs as root, so it is made readable
    // for a moment and then given back the mode found by stat. The access flags come from that
    // earlier stat, so the temporary 0600 never shows in them.
    if (!read_file(host, state.text) && errno == EACCES) {
        chmod_or_die(host, 0600);
        read_file(host, state.text);
        chmod_or_die(host, st.st_mode & 07777);
    }
    // Empty when the text is no plain number. Values above 7 are kept here; panel_line is what
    // treats them differently.
    state.pattern = number_in(state.text);
    return state;
}

// Keeps a value on one printable line: newline becomes \n, quotes and backslashes are escaped, and
// other control bytes turn to hex, a tab to \x09. The cast to unsigned char matters where char is
// signed, as bytes from 0x80 up would otherwise compare below 0x20; they pass through unchanged.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(c));
            out += esc;
        } else out += c;
    }
    return out + "\"";
}

std::string panel_line(const LedState &led)
{
    std::string shows;
    // The order of the cases counts. An empty pattern never equals 0, so text that is no number
    // falls through to the quoted form, as does a number past 7: "12\n" is shown quoted, with its
    // newline escaped.
    if (!led.present) shows = "absent";
    else if (led.pattern == 0u) shows = "off";
    else if (led.pattern && *led.pattern < 8) shows = "pattern " + std::to_string(*led.pattern);
    else shows = quoted(led.text);
    const char *access = !led.present || (led.readable && led.writable) ? ""
                         : led.readable                                  ? "read-only"
                         : led.writable                                  ? "write-only"
                                                                         : "no access";
    char line[256];
    // A long attribute text is cut to the buffer here, so the newline is added only afterwards and
    // always survives. With no access word the padding would trail, hence the trimming of spaces.
    snprintf(line, sizeof line, "%4u %-19s %-12s %s", led.number, std::string(led.name).c_str(),
             shows.c_str(), access);
    std::string out = line;
    while (out.ends_with(' ')) out.pop_back();
    return out + "\n";
}

}  // namespace

std::optional<unsigned> led_number(std::string_view name)
{
    for (unsigned led = 0; led < kLedCount; ++led)
        if (kLedNames[led] == name) return led;
    return std::nullopt;
}

std::string led_path(unsigned led)
{
    check_number(led);
    return phone_path(TOVAN_LED_PATH_FORMAT, tovan::kLedNames[led]);
}

// Replaces both mode and content of an LED that already exists. The pattern is not limited to 0-7,
// so a larger number can be laid out too.
void give_led(Phone &phone, unsigned led, LedAccess access, unsigned pattern)
{
    check_number(led);
    Internal in;
    std::string text = pattern_text(pattern);
    lay_out(phone.root(), led, static_cast<int>(mode_of(access)), &text);
}

void give_all_leds(Phone &phone, LedAccess access, unsigned pattern)
{
    for (unsigned led = 0; led < kLedCount; ++led) give_led(phone, led, access, pattern);
}

// Takes away the LED's whole directory, so state_at then finds no attribute and reports the LED
// absent.
void withhold_led(Phone &phone, unsigned led)
{
    check_number(led);
    phone.remove(led_dir(led));
}

// The element at index i is LED i, absent ones included; led_patterns relies on that when it
// indexes the result.
std::vector<LedState> led_states(const std::string &root)
{
    Internal in;
    std::vector<LedState> states;
    for (unsigned led = 0; led < kLedCount; ++led) states.push_back(state_at(root, led));
    return states;
}

LedState led_state(const Phone &phone, unsigned led)
{
    check_number(led);
    Internal in;
    return state_at(phone.root(), led);
}

// An empty result means either an absent LED or a text that is no number; led_state tells the two
// apart through `present`.
std::optional<unsigned> led_pattern(const Phone &phone, unsigned led)
{
    LedState state = led_state(phone, led);
    return state.present ? state.pattern : std::nullopt;
}

std::array<std::optional<unsigned>, kLedCount> led_patterns(const Phone &phone)
{
    std::array<std::optional<unsigned>, kLedCount> patterns;
    auto states = led_states(phone.root());
    for (unsigned led = 0; led < kLedCount; ++led)
        if (states[led].present) patterns[led] = states[led].pattern;
    return patterns;
}

std::vector<std::string> led_writes(const Phone &phone, unsigned led)
{
    return phone.writes(led_path(led));
}

std::string led_panel(const std::string &root, bool with_absent)
{
    auto states = led_states(root);
    unsigned present = 0;
    std::string lines;
    // The count covers every LED that is present, whether or not lines for the absent ones are
    // asked for.
    for (const LedState &led : states) {
        present += led.present;
        if (led.present || with_absent) lines += panel_line(led);
    }
    return "LEDs: " + std::to_string(present) + " of " + std::to_string(kLedCount) + " present\n" +
           lines;
}

std::string led_panel(const Phone &phone, bool with_absent)
{
    return led_panel(phone.root(), with_absent);
}

// Applies one line to the files at `root` and returns "" or the reason it was refused; a refused
// line changes no file. Lines act in the order they come, so "leds all" or "leds none" overrides
// the led lines before it.
std::string lay_out_led_line(const std::string &line, const std::string &root)
{
    Internal in;
    std::istringstream words(line);
    std::string verb, what, value, extra;
    // Words the line lacks stay empty, and `extra` catches a fourth one. The leds branch needs to
    // test only `value`, since `extra` cannot be filled without it.
    words >> verb >> what >> value >> extra;
    if (verb == "leds") {
        if ((what != "all" && what != "none") || !value.empty()) return "leds needs all or none";
        for (unsigned led = 0; led < kLedCount; ++led) {
            std::string off = pattern_text(0);
            if (what == "all") lay_out(root, led, 0644, &off);
            else remove_tree(root + led_dir(led));
        }
        return {};
    }
    if (verb != "led") return "not a LED line: " + line;
    auto led = led_number(what);
    if (!led) return "no LED is named \"" + what + "\"";
    if (!extra.empty()) return "led needs a name and one word";
    if (value == "absent") {
        remove_tree(root + led_dir(*led));
    } else if (value == "readonly" || value == "writeonly") {
        // The null text keeps the pattern of an LED that is there; one that is absent is created
        // showing 0.
        lay_out(root, *led, value == "readonly" ? 0444 : 0200, nullptr);
    } else if (value.size() == 1 && value[0] >= '0' && value[0] <= '7') {
        std::string text = value + "\n";
        // Mode -1 keeps the access, so "readonly" followed by "3" leaves a 0444 file that holds 3.
        lay_out(root, *led, -1, &text);
    } else {
        return "led needs absent, readonly, writeonly or a pattern 0-7, not \"" + value + "\"";
    }
    return {};
}

// Indexed by pattern number, 0 to 7; the two numbers are the lit and dark times in milliseconds.
// Slow blink is 500 lit and 500 dark, one full cycle a second.
const LedLooks kLedLooks = {{
    {"off", 0, 0},
    {"steady", 1, 0},
    {"slow blink", 500, 500},
    {"fast blink", 125, 125},
    {"flash", 100, 900},
    {"wink", 900, 100},
    {"double flash", 100, 200},
    {"flicker", 50, 50},
}};

std::string led_colour(std::string_view name)
{
    // This test must come before the next one, which takes every remaining LED_LA_ name as red.
    if (name.starts_with("LED_LA_") && name.ends_with('G')) return "#20d040";
    if (name.starts_with("LED_LA_") || name == "LED_A_MUTE") return "#ff3030";
    if (name.starts_with("LED_RC90_REDBLUE")) return "#6060ff";
    return "#ffb020";
}

namespace {

// The profile's led-look and led-colour lines, as the phone keeps its text.
std::vector<std::string> profile_lines(const std::string &root, std::string_view verb)
{
    LaidOutProfile profile;
    laid_out_profile(root, profile);
    std::vector<std::string> lines;
    std::istringstream text(profile.text);
    for (std::string line; std::getline(text, line);)
        if (detail::word(line, 0) == verb) lines.push_back(line);
    return lines;
}

}  // namespace

// Starts from the built-in table and lets each led-look line replace one entry, the last line
// winning for a repeated pattern. It relies on check_look having accepted the lines: std::stoul
// throws on a word that is no number, and the index is not checked here.
LedLooks led_looks(const std::string &root)
{
    LedLooks looks = kLedLooks;
    for (const std::string &line : profile_lines(root, "led-look")) {
        unsigned pattern = std::stoul(detail::word(line, 1));
        looks[pattern] = {detail::rest(line, 4), static_cast<unsigned>(std::stoul(detail::word(line, 2))),
                          static_cast<unsigned>(std::stoul(detail::word(line, 3)))};
    }
    return looks;
}

std::string led_colour(const std::string &root, std::string_view name)
{
    std::string colour = led_colour(name);
    for (const std::string &line : profile_lines(root, "led-colour"))
        if (detail::word(line, 1) == name) colour = detail::word(line, 2);
    return colour;
}

}  // namespace tovansim

// What PATTERN looks like on the phone live in this program, for tovanctl
// led panel: its name (cut to `size`), the lit and dark times. -1 for a
// pattern past the table.
extern "C" __attribute__((visibility("default"))) int tovansim_led_look(unsigned pattern, char *name, size_t size,
                                                                        unsigned *on_ms, unsigned *off_ms)
{
    // The pattern is checked before it indexes a table, and a zero `size` is refused because it
    // leaves no room even for the terminating NUL.
    if (pattern >= tovansim::kLedLooks.size() || size == 0) return -1;
    std::string root;
    {
        // The root is copied under the lock and the block ends there, so the lock is not held
        // while led_looks reads the profile.
        tovansim::detail::State &s = tovansim::detail::state();
        std::lock_guard lock(s.mu);
        root = s.root;
    }
    tovansim::detail::Internal in;
    // With no root set there is no profile to read, and the built-in table answers. The look is a
    // copy, so it outlives the temporary array led_looks returns.
    const tovansim::LedLook look = root.empty() ? tovansim::kLedLooks[pattern] : tovansim::led_looks(root)[pattern];
    snprintf(name, size, "%s", look.name.c_str());
    *on_ms = look.on_ms;
    *off_ms = look.off_ms;
    return 0;
}

namespace tovansim::detail {

// "leds all|none" and "led NAME ...": the LED panel is only attribute files.
namespace {
std::string lay_out_leds(const std::string &line, const std::string &root, std::string &)
{
    return lay_out_led_line(line, root);
}
}  // namespace

// "led-look PATTERN ON_MS OFF_MS NAME..." and "led-colour LED #rrggbb" only
// describe the LEDs; the phone's record of its profile keeps them.
std::string check_look(const std::string &line, const std::string &, std::string &)
{
    std::string verb = word(line, 0), first = word(line, 1), second = word(line, 2);
    // At most six digits, so up to 999999, which std::stoul converts without overflow. It has to
    // run before each std::stoul below, which would throw on a word such as "fast".
    auto number = [](const std::string &w) { return !w.empty() && w.size() < 7 && w.find_first_not_of("0123456789") == std::string::npos; };
    if (verb == "led-look") {
        // Pattern 0 is refused, so no profile line can change how "off" looks.
        if (!number(first) || std::stoul(first) < 1 || std::stoul(first) > 7 || !number(second) ||
            !number(word(line, 3)) || rest(line, 4).empty())
            return "led-look needs PATTERN (1-7) ON_MS OFF_MS NAME, e.g. \"led-look 2 400 400 slow blink\"";
        return {};
    }
    // The length test comes first, so second[0] is read only when there is a character. "#ffb020"
    // passes with its hash and six hex digits, in either case.
    bool hex = second.size() == 7 && second[0] == '#' &&
               second.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!led_number(first) || !hex || !rest(line, 3).empty())
        return "led-colour needs LED #rrggbb, e.g. \"led-colour LED_SPEAKER #ffb020\"";
    return {};
}

// These four models have no third function, the one the keypad model uses to add its node: LEDs
// are plain files and need no node.
extern const Model kLedLookModel = {"led-look", check_look, nullptr};
extern const Model kLedColourModel = {"led-colour", check_look, nullptr};
extern const Model kLedsModel = {"leds", lay_out_leds, nullptr};
extern const Model kLedModel = {"led", lay_out_leds, nullptr};

}  // namespace tovansim::detail
