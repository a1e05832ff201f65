// The phone's LEDs: the fixed table of LED-class devices, direct patterns,
// the nine-slot priority manager and the test mode on top of it.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "core/checks.h"
#include "core/export.h"
#include "core/guard.h"
#include "core/init.h"
#include "core/log.h"
#include "core/probe.h"
#include "tovan/led.h"
#include "tovan_led_uapi.h"

// Turns LED requests into decimal numbers written to one attribute file per LED. drvLED_init has
// to run first: it opens a read and a write descriptor for each LED and clears the slot table.
// After that a caller can write a pattern straight through SetLedPattern or go through the
// manager, where the lowest-numbered slot with a nonzero control decides what an LED shows.
// Manager and test-mode calls change g_ledType under g_ledMutex, and LedMgrApply then rewrites
// every supported LED, so a direct write lasts only until the next such call. Test mode is simply
// slot 0, which outranks the rest.
static_assert(sizeof(LedMgrSlot) == 8);
static_assert(offsetof(LedMgrSlot, control) == 0);
static_assert(offsetof(LedMgrSlot, pattern) == 4);
// With the slot checks above, this pins the layout of the exported table: a record is its slots
// and nothing else, so slot x begins 8 * x bytes into its LED's record.
static_assert(sizeof(LedMgrRecord) == TOVAN_LED_SLOTS * sizeof(LedMgrSlot));
static_assert(offsetof(LedMgrRecord, slot) == 0);

extern "C" {
// Indexed by LED number, then by slot. The manager and test-mode functions touch it only with
// g_ledMutex held.
TOVAN_EXPORT_DATA LedMgrRecord g_ledType[TOVAN_LED_COUNT];
}

namespace {

constexpr uint32_t kLeds = TOVAN_LED_COUNT;
constexpr uint32_t kPatterns = TOVAN_LED_PATTERNS;
constexpr uint32_t kSlots = TOVAN_LED_SLOTS;

// By LED number; shared with the tools, which name LEDs as the phone does.
constexpr const auto &g_ledName = tovan::kLedNames;
// A name added or dropped without changing the LED count stops the build here, before any number
// can point at the wrong name.
static_assert(std::size(g_ledName) == kLeds);

constexpr size_t kPathBuffer = 60;

// The format's "%s" is two characters that the name replaces, hence the 2 taken off.
// "LED_RC90_REDBLUE_1" has 18 characters, so a path of 45 means 27 fixed ones.
constexpr size_t path_length(uint32_t led)
{
    return std::string_view(TOVAN_LED_PATH_FORMAT).size() - 2 +
           std::string_view(g_ledName[led]).size();
}

// Compares text, not addresses. Two LED numbers with one name would open the same attribute and
// overwrite each other's pattern.
constexpr bool names_are_distinct()
{
    for (uint32_t a = 0; a < kLeds; ++a)
        for (uint32_t b = a + 1; b < kLeds; ++b)
            if (std::string_view(g_ledName[a]) == g_ledName[b]) return false;
    return true;
}

constexpr size_t longest_path()
{
    size_t longest = 0;
    for (uint32_t led = 0; led < kLeds; ++led)
        if (path_length(led) > longest) longest = path_length(led);
    return longest;
}

// `name` is prefix, the number n in decimal, suffix.
constexpr bool is_numbered(std::string_view name, std::string_view prefix, unsigned n,
                           std::string_view suffix)
{
    // The <= demands at least one character between prefix and suffix, which keeps digits[0] below
    // in range.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Refusing a leading zero leaves each number one spelling: "LED_LA_08" does not count as 8.
    if (digits[0] == '0') return false;
    unsigned value = 0;
    for (char c : digits) {
        // Also catches a leftover suffix: "LED_LA_3G" tested with an empty suffix fails on the G.
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value == n;
}

// The line-appearance LEDs are numbered in two runs each: 1-8 and 9-24.
constexpr uint32_t la_number(unsigned n) { return n <= 8 ? n - 1 : 34 + (n - 9); }
// Green 1 to 8 are LEDs 24 to 31 and green 9 to 24 are LEDs 50 to 65; the plain ones are 0 to 7
// and 34 to 49.
constexpr uint32_t la_green_number(unsigned n) { return n <= 8 ? 24 + (n - 1) : 50 + (n - 9); }

// Ties both formulas to the name table, so reordering the names without adjusting the formulas
// fails to compile.
constexpr bool la_numbering_holds()
{
    for (unsigned n = 1; n <= 24; ++n)
        if (!is_numbered(g_ledName[la_number(n)], "LED_LA_", n, "") ||
            !is_numbered(g_ledName[la_green_number(n)], "LED_LA_", n, "G"))
            return false;
    return true;
}

static_assert(names_are_distinct());
static_assert(longest_path() == 45);  // "LED_RC90_REDBLUE_1"
// Strictly less, because snprintf also needs a byte for the terminator: 45 characters take 46 of
// the 60 bytes.
static_assert(longest_path() < kPathBuffer);
static_assert(la_numbering_holds());

// The names as the library keeps them at run time: one string and an offset
// per LED, where a table of pointers would need a relocation per name at load.
constexpr size_t names_size()
{
    // Counts each name with its terminating null, which makes the total exactly the bytes that
    // pack_names writes.
    size_t size = 0;
    for (const char *name : g_ledName) size += std::string_view(name).size() + 1;
    return size;
}
// `text` holds the names end to end and `at` the offset where each begins. The offsets are 16 bits
// wide, so the text has to stay within 65536 bytes.
struct PackedNames {
    char text[names_size()];
    uint16_t at[kLeds];
};
// LED 0 is "LED_LA_1", eight characters and a null in bytes 0 to 8, so LED 1 begins at offset 9
// and LED 2 at 18.
constexpr PackedNames pack_names()
{
    PackedNames packed{};
    size_t at = 0;
    for (uint32_t led = 0; led < kLeds; ++led) {
        packed.at[led] = static_cast<uint16_t>(at);
        for (char c : std::string_view(g_ledName[led])) packed.text[at++] = c;
        packed.text[at++] = '\0';
    }
    return packed;
}
constexpr PackedNames kPackedNames = pack_names();
// Entry 69 lies behind all the lower-numbered names, so a slip in any earlier offset would show up
// here.
static_assert(std::string_view(kPackedNames.text + kPackedNames.at[69]) == "LED_RC90_REDBLUE_1");

// The caller must pass a number below kLeds; nothing is checked. The text is null-terminated and
// lives as long as the library is loaded.
const char *led_name(uint32_t led) { return kPackedNames.text + kPackedNames.at[led]; }

// The manager's and the test mode's fixed LED groups, by LED number.
constexpr uint8_t kLaGroup[] = {0, 1, 2, 3, 4, 5, 6, 7, 34, 35};
// The eight partner LEDs with LED_RC90_REDBLUE_1 as a ninth member.
constexpr uint8_t kPartnerGroup[] = {10, 11, 12, 13, 14, 15, 16, 17, 69};
constexpr uint8_t kFirstTestGroup[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 34, 35};
// LEDs 23, 36 to 49 and 52 to 68 are in neither test group, so test mode leaves them to whatever
// their slots say.
constexpr uint8_t kSecondTestGroup[] = {9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                        24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 50, 51, 69};

template <size_t N>
constexpr bool in_group(const uint8_t (&group)[N], uint32_t led)
{
    for (uint8_t member : group)
        if (member == led) return true;
    return false;
}

// Increasing order rules out duplicates, and the bound lets set_control and set_test_pattern index
// g_ledType with a member unchecked.
template <size_t N>
constexpr bool strictly_increasing(const uint8_t (&group)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (group[i] >= kLeds || (i > 0 && group[i] <= group[i - 1])) return false;
    return true;
}

constexpr bool groups_hold()
{
    for (unsigned n = 1; n <= 10; ++n)
        if (!is_numbered(g_ledName[kLaGroup[n - 1]], "LED_LA_", n, "")) return false;
    for (unsigned n = 1; n <= 8; ++n)
        if (!is_numbered(g_ledName[kPartnerGroup[n - 1]], "LED_PARTNER_", n, "")) return false;
    if (std::string_view(g_ledName[kPartnerGroup[8]]) != "LED_RC90_REDBLUE_1") return false;
    // The first test group is the LA group and the message LED.
    for (uint32_t led = 0; led < kLeds; ++led) {
        bool message = std::string_view(g_ledName[led]) == "LED_MSG_A";
        // The inequality works both ways: it catches an LED missing from the test group as well as
        // one too many in it.
        if (in_group(kFirstTestGroup, led) != (in_group(kLaGroup, led) || message)) return false;
        // The groups must not overlap: LedTestModeGroup writes the first and then the second, so a
        // shared LED would lose the pattern chosen for the first group.
        if (in_group(kFirstTestGroup, led) && in_group(kSecondTestGroup, led)) return false;
    }
    return true;
}

static_assert(std::size(kLaGroup) == 10 && strictly_increasing(kLaGroup));
static_assert(std::size(kPartnerGroup) == 9 && strictly_increasing(kPartnerGroup));
static_assert(std::size(kFirstTestGroup) == 11 && strictly_increasing(kFirstTestGroup));
static_assert(std::size(kSecondTestGroup) == 27 && strictly_increasing(kSecondTestGroup));
static_assert(groups_hold());

// Opened once at load (drvLED_init sets every entry), never closed; -1 where
// the model lacks the LED or the attribute refused that direction.
std::array<int, kLeds> g_ledFdRead;
// Until drvLED_init has run both arrays hold 0, a real descriptor number and not the -1 that marks
// an unsupported LED.
std::array<int, kLeds> g_ledFdWrite;

// Covers the table change and the writes that follow it. SetLedPattern does not take it, which is
// what allows LedMgrApply to call it with the lock held.
pthread_mutex_t g_ledMutex = PTHREAD_MUTEX_INITIALIZER;

int open_attribute(const char *path, int access, TOVAN_SITE_PARAMS)
{
    // The descriptors stay open for the life of the process, and O_CLOEXEC keeps them out of
    // programs it executes.
    int fd = open(path, access | O_CLOEXEC);
    // A model without the LED has no attribute: that is not worth a line.
    if (fd < 0 && errno != ENOENT)
        TOVAN_LOG_AT(TOVAN_HERE, "Call to open(\"%s\") failed, errno=%d\n", path, errno);
    return fd;
}

// Strictly `atoi`, except that text beyond the range of int saturates instead
// of being undefined.
int decimal_value(const char *text)
{
    // strtoll skips leading blanks and stops at the first character that is no digit, so a
    // trailing newline does no harm. Text without digits gives 0.
    long long value = strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The first controlling slot wins. With slot 2 holding pattern 3 and slot 5 pattern 1, the LED
// shows 3, and 1 once slot 2 is released. With no controlling slot it shows 0.
uint32_t shown_pattern(const LedMgrRecord &record)
{
    for (const LedMgrSlot &slot : record.slot)
        if (slot.control != 0) return slot.pattern;
    return 0;
}

// Writes what the table says to every supported LED. Runs with g_ledMutex held.
int LedMgrApply()
{
    int result = 0;
    for (uint32_t led = 0; led < kLeds; ++led) {
        // Skipped quietly: SetLedPattern would log and fail for an LED the model lacks, and every
        // manager call would then return -1.
        if (g_ledFdWrite[led] == -1) continue;
        // A failed write does not end the pass. The remaining LEDs are still updated, and the
        // table keeps its change even when the result is -1.
        if (SetLedPattern(led, shown_pattern(g_ledType[led])) < 0) result = -1;
    }
    return result;
}

template <size_t N>
void set_control(const uint8_t (&group)[N], uint32_t x, uint32_t control)
{
    // The slot number is used unchecked, so callers test it against kSlots first.
    for (uint8_t led : group) g_ledType[led].slot[x].control = control;
}

template <size_t N>
void set_test_pattern(const uint8_t (&group)[N], uint32_t pattern)
{
    for (uint8_t led : group) g_ledType[led].slot[0].pattern = pattern;
}

}  // namespace

// Tries both opens for every LED, whatever happened to the one before, so a missing LED costs only
// its own two entries.
extern "C" void drvLED_init(void)
{
    for (uint32_t led = 0; led < kLeds; ++led) {
        char path[kPathBuffer];
        int n = snprintf(path, sizeof path, TOVAN_LED_PATH_FORMAT, led_name(led));
        if (n < 0) {
            TOVAN_LOG("call to snprintf() failed, errno=%d\n", errno);
            path[sizeof path - 1] = '\0';
        } else if (static_cast<size_t>(n) >= sizeof path) {
            TOVAN_LOG("buffer too small, must be at least %d bytes\n", n + 1);
        }
        // Opening each direction on its own keeps an attribute that refuses reading usable for
        // writing, and the reverse.
        g_ledFdRead[led] = open_attribute(path, O_RDONLY, TOVAN_SITE);
        g_ledFdWrite[led] = open_attribute(path, O_WRONLY, TOVAN_SITE);
        // Clears control and pattern in every slot, so the manager shows pattern 0 until somebody
        // takes a slot.
        g_ledType[led] = {};
    }
}

// Reports success and touches nothing; drvLED_init does the setting up.
TOVAN_EXPORT int LedInit(void) { return 0; }

TOVAN_EXPORT int SetLedPattern(uint32_t eLED, uint32_t ePattern)
{
    if (!tovan::check::below(TOVAN_SITE, eLED, kLeds, "eLED")) return -1;
    int fd = g_ledFdWrite[eLED];
    if (fd == -1) {
        TOVAN_LOG("LED %u is not supported on this model\n", eLED);
        return -1;
    }
    if (!tovan::check::below(TOVAN_SITE, ePattern, kPatterns, "ePattern")) return -1;
    // Room for nine digits and the terminator. The range check above has to come first, since an
    // arbitrary 32-bit value can need ten digits.
    char text[10];
    int length = snprintf(text, sizeof text, "%u", ePattern);
    // One write and no seek: the attribute takes each write as a new value.
    ssize_t rc = write(fd, text, static_cast<size_t>(length));
    if (rc < 0) {
        TOVAN_LOG("Call to write for LED %d failed, errno=%d\n", static_cast<int>(eLED), errno);
        return -1;
    }
    // A partial write counts as failure because the attribute would have got a different number,
    // such as 1 from "12".
    if (rc < length) {
        TOVAN_LOG("Short write for LED %d, rc=%d\n", static_cast<int>(eLED), static_cast<int>(rc));
        return -1;
    }
    return 0;
}

TOVAN_EXPORT int GetLedPattern(uint32_t eLED, uint32_t *pePattern)
{
    if (!tovan::check::below(TOVAN_SITE, eLED, kLeds, "eLED")) return -1;
    // Uses the read descriptor, so an LED that can be set may still be refused here.
    int fd = g_ledFdRead[eLED];
    if (fd == -1) {
        TOVAN_LOG("LED %u is not supported on this model\n", eLED);
        return -1;
    }
    if (!tovan::check::not_null(TOVAN_SITE, pePattern, "pePattern")) return -1;
    if (lseek(fd, 0, SEEK_SET) == static_cast<off_t>(-1)) {
        TOVAN_LOG("Call to lseek for LED %d failed, errno=%d\n", static_cast<int>(eLED), errno);
        return -1;
    }
    // Every caller shares this handle and its position: a positioned read
    // keeps another thread's read between our seek and our read from moving
    // where this one starts.
    char text[11];
    ssize_t n = pread(fd, text, 10, 0);
    if (n < 0) {
        TOVAN_LOG("Call to read for LED %d failed, errno=%d\n", static_cast<int>(eLED), errno);
        return -1;
    }
    // n is between 0 and 10, so the terminator fits in the 11 bytes. An empty read leaves empty
    // text, which decimal_value turns into 0.
    text[n] = '\0';
    *pePattern = static_cast<uint32_t>(decimal_value(text));
    return 0;
}

TOVAN_EXPORT int SetLedAll(uint32_t ePattern)
{
    // Checked once up front, so a bad pattern is refused before the loop instead of once per LED.
    if (!tovan::check::below(TOVAN_SITE, ePattern, kPatterns, "ePattern")) return -1;
    int set = 0;
    int failed = 0;
    for (uint32_t led = 0; led < kLeds; ++led) {
        if (g_ledFdWrite[led] == -1) continue;
        if (SetLedPattern(led, ePattern) >= 0) ++set;
        else ++failed;
    }
    // Three outcomes: 0 when every supported LED took the pattern, 1 when only some did, and -1
    // when none did, which includes a model without writable LEDs.
    if (set == 0) return -1;
    return failed > 0 ? 1 : 0;
}

// Judges by the read descriptor, the one GetLedPattern needs; SetLedPattern and the manager go by
// the write descriptor.
TOVAN_EXPORT int Led_IsSupported(uint32_t eLED, uint32_t *supported)
{
    if (!tovan::check::below(TOVAN_SITE, eLED, kLeds, "eLED")) return -1;
    if (!tovan::check::not_null(TOVAN_SITE, supported, "supported")) return -1;
    *supported = g_ledFdRead[eLED] != -1 ? 1 : 0;
    return 0;
}

// Here and in the calls below, x is the slot and y the LED. Taking slot 3 while slot 1 controls
// the LED leaves the light unchanged until slot 1 lets go.
TOVAN_EXPORT int LedMgrControl(uint32_t x, uint32_t y)
{
    if (!tovan::check::below(TOVAN_SITE, x, kSlots, "x") || !tovan::check::below(TOVAN_SITE, y, kLeds, "y")) return -1;
    TOVAN_MODULE_GUARD(g_ledMutex);
    g_ledType[y].slot[x].control = 1;
    return LedMgrApply();
}

TOVAN_EXPORT int LedMgrRelease(uint32_t x, uint32_t y)
{
    if (!tovan::check::below(TOVAN_SITE, x, kSlots, "x") || !tovan::check::below(TOVAN_SITE, y, kLeds, "y")) return -1;
    TOVAN_MODULE_GUARD(g_ledMutex);
    // The slot's pattern stays stored, so taking the slot again brings it back.
    g_ledType[y].slot[x].control = 0;
    return LedMgrApply();
}

TOVAN_EXPORT int LedMgrPattern(uint32_t x, uint32_t y, uint32_t z)
{
    if (!tovan::check::below(TOVAN_SITE, x, kSlots, "x") || !tovan::check::below(TOVAN_SITE, y, kLeds, "y") ||
        !tovan::check::below(TOVAN_SITE, z, kPatterns, "z"))
        return -1;
    TOVAN_MODULE_GUARD(g_ledMutex);
    // Stored whether or not the slot controls the LED. Setting the pattern before taking control
    // avoids showing the slot's old one in between.
    g_ledType[y].slot[x].pattern = z;
    return LedMgrApply();
}

TOVAN_EXPORT int LedMgrControlLa(uint32_t x)
{
    if (!tovan::check::below(TOVAN_SITE, x, kSlots, "x")) return -1;
    TOVAN_MODULE_GUARD(g_ledMutex);
    // Changes all ten LEDs before a single apply pass, so the group costs one round of writes, not
    // ten.
    set_control(kLaGroup, x, 1);
    return LedMgrApply();
}

TOVAN_EXPORT int LedMgrReleaseLa(uint32_t x)
{
    if (!tovan::check::below(TOVAN_SITE, x, kSlots, "x")) return -1;
    TOVAN_MODULE_GUARD(g_ledMutex);
    set_control(kLaGroup, x, 0);
    return LedMgrApply();
}

TOVAN_EXPORT int LedMgrControlPn(uint32_t x)
{
    if (!tovan::check::below(TOVAN_SITE, x, kSlots, "x")) return -1;
    TOVAN_MODULE_GUARD(g_ledMutex);
    set_control(kPartnerGroup, x, 1);
    return LedMgrApply();
}

TOVAN_EXPORT int LedMgrReleasePn(uint32_t x)
{
    if (!tovan::check::below(TOVAN_SITE, x, kSlots, "x")) return -1;
    TOVAN_MODULE_GUARD(g_ledMutex);
    set_control(kPartnerGroup, x, 0);
    return LedMgrApply();
}

// Gives up slot x on every LED at once; what other slots hold stays and may now show.
TOVAN_EXPORT int LedMgrReleaseAll(uint32_t x)
{
    if (!tovan::check::below(TOVAN_SITE, x, kSlots, "x")) return -1;
    TOVAN_MODULE_GUARD(g_ledMutex);
    for (LedMgrRecord &record : g_ledType) record.slot[x].control = 0;
    return LedMgrApply();
}

TOVAN_EXPORT int LedTestModeEnter(void)
{
    TOVAN_MODULE_GUARD(g_ledMutex);
    // Both groups start dark at pattern 0 until LedTestModeGroup picks one. Whatever pattern slot
    // 0 held for these LEDs is overwritten.
    set_test_pattern(kFirstTestGroup, 0);
    set_test_pattern(kSecondTestGroup, 0);
    set_control(kFirstTestGroup, 0, 1);
    set_control(kSecondTestGroup, 0, 1);
    return LedMgrApply();
}

// Drops slot 0's control so lower-ranked slots show again. A caller that held slot 0 before test
// mode does not get it back.
TOVAN_EXPORT int LedTestModeExit(void)
{
    TOVAN_MODULE_GUARD(g_ledMutex);
    set_control(kFirstTestGroup, 0, 0);
    set_control(kSecondTestGroup, 0, 0);
    return LedMgrApply();
}

// Group 0 selects the first group and any other number the second; the group not selected goes to
// pattern 0. Control is left alone, so without LedTestModeEnter the patterns are stored but may
// not show.
TOVAN_EXPORT int LedTestModeGroup(uint32_t group, uint32_t groupPattern)
{
    if (!tovan::check::below(TOVAN_SITE, groupPattern, kPatterns, "groupPattern")) return -1;
    TOVAN_MODULE_GUARD(g_ledMutex);
    set_test_pattern(kFirstTestGroup, group == 0 ? groupPattern : 0);
    set_test_pattern(kSecondTestGroup, group == 0 ? 0 : groupPattern);
    return LedMgrApply();
}
