// Running a scenario's steps: inputs through the phone's controls, waits and
// checks on the program's output and the phone's state.
#include "run.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "faults/faults.h"
#include "files.h"
#include "pattern.h"
#include "tovan_device_uapi.h"
#include "tovansim/framebuffer.h"
#include "tovansim/leds.h"

namespace tovansim::scenario {

using Clock = std::chrono::steady_clock;

// Takes output in chunks that may end anywhere in a line. "ab\ncd" adds the line "ab" and keeps
// "cd"; a following "e\n" then adds "cde".
void Output::add(const char *bytes, size_t count)
{
    std::lock_guard lock(mu);
    partial_.append(bytes, count);
    size_t start = 0;
    for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(partial_.substr(start, nl - start));
    // Drops what became lines in one go; start is just behind the last newline, or 0 when the
    // chunk had none.
    partial_.erase(0, start);
    changed.notify_all();
}

// Output that stopped without a newline still counts as a last line, so a log step can match it.
// ended and how are set under one lock, so whoever sees ended finds how filled in.
void Output::end(const std::string &ended_how)
{
    std::lock_guard lock(mu);
    if (!partial_.empty()) lines.push_back(std::move(partial_));
    // A moved-from string has an unspecified content, so it is emptied explicitly.
    partial_.clear();
    ended = true;
    how = ended_how;
    changed.notify_all();
}

namespace {

// Two lower-case digits of the low byte: 5 gives "05" and the letter A "41". The buffer holds them
// and the terminator.
std::string hex_byte(long b)
{
    char text[4];
    snprintf(text, sizeof text, "%02lx", b & 0xff);
    return text;
}

// Attribute files are written with a newline at the end, which is not part of the value compared.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

// An 8-bit RGB image.
struct Image {
    // Rows follow each other without padding, three bytes to a pixel, so pixel (x, y) starts at (y
    // * width + x) * 3.
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Returns "" or a message with the path. libpng converts what it finds to 8-bit RGB, so images
// stored in different formats can be compared byte by byte.
std::string read_png(const std::string &path, Image &image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return path + ": " + png.message;
    // Must be set between the two libpng calls: the buffer size computed below and the conversion
    // both depend on it.
    png.format = PNG_FORMAT_RGB;
    image.width = png.width;
    image.height = png.height;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return path + ": " + png.message;
    }
    return "";
}

std::string write_png(const std::string &path, const Image &image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr))
        return path + ": " + png.message;
    return "";
}

// The right and lower edges are outside: a mask with x 10 and width 5 covers 10 to 14. x >= r.x is
// tested first because the unsigned subtraction would wrap around for a pixel left of the mask.
bool masked(const std::vector<Rect> &masks, uint32_t x, uint32_t y)
{
    for (const Rect &r : masks)
        if (x >= r.x && x - r.x < r.width && y >= r.y && y - r.y < r.height) return true;
    return false;
}

}  // namespace

// Writes the lines that deliver() parses, so a change of the format has to be made in both. Kinds
// that need no control give an empty list.
std::vector<std::string> control_lines(const Step &step)
{
    std::vector<std::string> lines;
    switch (step.kind) {
    case Kind::Press:
    case Kind::Release:
        lines.push_back("key " + std::to_string(step.keys[0]) + (step.kind == Kind::Press ? " 1" : " 0"));
        break;
    case Kind::Tap:
    case Kind::Type:
        // One line for each key, so the runner delivers them one after the other and waits on each
        // by itself.
        for (uint16_t k : step.keys) lines.push_back("tap " + std::to_string(k));
        break;
    case Kind::Hook:
        lines.push_back(std::string("switch hook ") + (step.on ? "1" : "0"));
        break;
    case Kind::Ehs:
        lines.push_back("switch ehs " + std::to_string(step.number));
        break;
    case Kind::Power:
        // A step with both parts has what "source class" and gives two lines, the source first.
        if (step.what.find("source") != std::string::npos)
            lines.push_back(std::string("switch power-source ") + (step.on ? "1" : "0"));
        if (step.what.find("class") != std::string::npos)
            lines.push_back("switch poe-class " + std::to_string(step.number));
        break;
    case Kind::Usb:
        lines.push_back(std::string("usb ") + (step.on ? "plug " : "unplug ") + step.what);
        break;
    case Kind::Charger:
        lines.push_back("bytes /dev/chscharger_fault " + hex_byte(step.number));
        break;
    case Kind::Overcurrent:
        lines.push_back("bytes /dev/usb_overload 01");
        break;
    case Kind::Bm:
        if (step.what == "request") lines.push_back(std::string("switch bm-request ") + (step.on ? "1" : "0"));
        else if (step.what == "fault") lines.push_back(std::string("bytes " TOVAN_BM_FAULT_DEVICE " ") + hex_byte(step.number));
        else lines.push_back("bytes /dev/bm_slave " + hex_byte(step.value[0]));
        break;
    case Kind::Hid: {
        std::string line = "hid";
        // The usages share one line, so they reach the phone in a single call.
        for (const HidUsage &u : step.usages) line += " " + std::to_string(u.code) + "=" + std::to_string(u.value);
        lines.push_back(line);
        break;
    }
    case Kind::SetStore:
        // The value goes last because deliver() takes the rest of the line for it, spaces
        // included.
        lines.push_back("store-set " + std::to_string(step.number) + " " + step.value);
        break;
    case Kind::ExpectStore:
        // This line asks for the value and sets nothing; Runner::run sends it again and again
        // until the answer fits.
        lines.push_back("store-get " + std::to_string(step.number));
        break;
    default:
        break;
    }
    return lines;
}

Runner::Runner(const Scenario &scenario, Session &session) : sc_(scenario), s_(session), start_(Clock::now()) {}

std::string Runner::where(const Step &step) const
{
    return sc_.file + ":" + std::to_string(step.line) + ": step " + std::to_string(&step - sc_.steps.data() + 1) +
           ", " + step.name;
}

// The first failure is the one reported: once the result is no longer Passed, later calls change
// nothing. Returns false so that a step can end with "return fail(...)".
bool Runner::fail(const Step &step, const std::string &what)
{
    if (out_.result == Outcome::Passed) {
        out_.result = Outcome::Failed;
        out_.message = where(step) + ": " + what;
    }
    return false;
}

// Looks through the output that arrived since the last call for each fail-log step seen so far,
// and records a failure on a match. It takes the output lock itself, so callers must have let go
// of it.
bool Runner::check_fail_logs()
{
    std::lock_guard lock(s_.output->mu);
    // from is a reference into the list, so each step remembers how far it has read and no line is
    // searched twice for it.
    for (auto &[step, from] : fail_logs_) {
        Pattern re(step->match);
        for (; from < s_.output->lines.size(); ++from)
            if (re.found_in(s_.output->lines[from])) {
                fail(*step, "the output has a line matching " + quoted(step->match) + ": " +
                                quoted(s_.output->lines[from]));
                return true;
            }
    }
    return false;
}

// Repeats holds until it is true or something ends the wait. Held means the condition came true,
// Expired that the step's own timeout ran out, TimedOut that the scenario's did, Ended that the
// program is gone, and FailLog that a forbidden line appeared, which is then already recorded.
Runner::Wait Runner::wait(const Step &step, const std::function<bool()> &holds)
{
    Clock::time_point limit = step.timeout ? Clock::now() + *step.timeout : Clock::time_point::max();
    // Delays skipped under virtual time use up the scenario's timeout as if they had been waited
    // out: with 60s allowed and 20s skipped, the deadline is 40s after the start.
    Clock::time_point deadline = start_ + sc_.timeout - skipped_;
    for (;;) {
        // Comes before the condition, so a forbidden line fails the step even when what it waits
        // for is there as well.
        if (check_fail_logs()) return Wait::FailLog;
        // Called without the lock, since several conditions take it themselves. It runs before any
        // time check, so a timeout of 0 still gets one look.
        if (holds()) return Wait::Held;
        std::unique_lock lock(s_.output->mu);
        if (s_.output->ended) {
            lock.unlock();
            // The program may have written its last lines between the look above and the lock, so
            // the condition gets one more chance. The lock is released first because holds may
            // need it.
            return holds() ? Wait::Held : Wait::Ended;
        }
        Clock::time_point now = Clock::now();
        // Tested before the step's limit, so when both have passed it is the scenario's timeout
        // that gets reported.
        if (now >= deadline) return Wait::TimedOut;
        if (now >= limit) return Wait::Expired;
        // New output wakes the wait at once, but files, the store and controls change without a
        // signal, so it looks again after 10 ms at the latest.
        s_.output->changed.wait_until(lock, std::min({now + std::chrono::milliseconds(10), deadline, limit}));
    }
}

// Puts the profile's name in for each {profile}, which is 9 characters long. Absolute paths are
// then used as they are; others belong to the artifacts directory, or to the directory of the
// scenario file for references.
std::string Runner::image_path(const std::string &path, bool in_artifacts) const
{
    std::string p = path;
    for (size_t at; (at = p.find("{profile}")) != std::string::npos;) p.replace(at, 9, s_.profile);
    if (p.empty() || p[0] == '/') return p;
    if (in_artifacts) return (s_.artifacts.empty() ? "." : s_.artifacts) + "/" + p;
    // A bare file name gets "./" in front, so that there is a directory part for parent_of to
    // find.
    return detail::parent_of(sc_.file.find('/') == std::string::npos ? "./" + sc_.file : sc_.file) + "/" + p;
}

// Takes the screen into a temporary file, saves a copy if asked, then compares it with the
// reference. The temporary file is removed on a pass and becomes the "-actual.png" image on a
// mismatch.
bool Runner::screenshot(const Step &step, size_t index)
{
    auto screen = static_cast<unsigned>(step.number);
    std::string stem = sc_.file.substr(sc_.file.rfind('/') + 1);
    // The name without its extension plus the step's number from 1: "tests/call.yaml" with index 3
    // gives "call-step4".
    stem = stem.substr(0, stem.rfind('.')) + "-step" + std::to_string(index + 1);
    std::string actual = image_path(stem + "-actual.png", true);
    // Written under another name first, so a step that passes does not leave an image that looks
    // like a failure.
    std::string temp = actual + ".new";
    if (std::string error = save_framebuffer_png(s_.state, screen, temp); !error.empty())
        return fail(step, "cannot take the screen: " + error);
    if (!step.save_to.empty()) {
        Image image;
        std::string error = read_png(temp, image);
        if (error.empty()) error = write_png(image_path(step.save_to, true), image);
        if (!error.empty()) {
            unlink(temp.c_str());
            return fail(step, "cannot save the screen: " + error);
        }
    }
    if (step.compare_with.empty()) {
        unlink(temp.c_str());
        return true;
    }
    Image got, want;
    std::string reference = image_path(step.compare_with, false);
    std::string error = read_png(temp, got);
    if (error.empty()) error = read_png(reference, want);
    if (!error.empty()) {
        unlink(temp.c_str());
        return fail(step, "cannot compare the screen: " + error);
    }
    // The loop below uses the same offset in both images, so it may run only when their sizes are
    // equal. Without that there is no diff to draw, and just the actual screen is kept.
    if (got.width != want.width || got.height != want.height) {
        rename(temp.c_str(), actual.c_str());
        return fail(step, "expected a screen of " + std::to_string(want.width) + "x" + std::to_string(want.height) +
                              " as " + reference + "; saw " + std::to_string(got.width) + "x" +
                              std::to_string(got.height) + " (" + actual + ")");
    }
    // The diff: differing pixels red, masked ones dark blue, the rest the
    // actual screen dimmed.
    Image diff = got;
    size_t differing = 0;
    std::string first;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x) {
            // Widened before the multiplication, so the offset is computed in size_t and not in 32
            // bits.
            size_t at = (static_cast<size_t>(y) * got.width + x) * 3;
            unsigned char *d = &diff.rgb[at];
            // Masked pixels are marked in the diff but skipped before the comparison, so they
            // never count as differing.
            if (masked(step.masks, x, y)) {
                d[0] = 0, d[1] = 0, d[2] = 64;
                continue;
            }
            bool differs = false;
            // Each channel is compared by itself, and one beyond the tolerance is enough. With a
            // tolerance of 8, 100 against 108 is equal and 100 against 109 differs.
            for (int c = 0; c < 3; ++c) differs |= std::abs(got.rgb[at + c] - want.rgb[at + c]) > static_cast<int>(step.tolerance);
            // The counter is raised only for a differing pixel, thanks to the order of the two
            // tests. Its old value 0 marks the first one, in rows from the top, whose colours go
            // into the message.
            if (differs && differing++ == 0) {
                char text[96];
                snprintf(text, sizeof text, "(%u, %u): %02x%02x%02x instead of %02x%02x%02x", x, y, got.rgb[at],
                         got.rgb[at + 1], got.rgb[at + 2], want.rgb[at], want.rgb[at + 1], want.rgb[at + 2]);
                first = text;
            }
            if (differs) d[0] = 255, d[1] = 0, d[2] = 0;
            else for (int c = 0; c < 3; ++c) d[c] = static_cast<unsigned char>(d[c] / 4);
        }
    if (differing == 0) {
        unlink(temp.c_str());
        return true;
    }
    rename(temp.c_str(), actual.c_str());
    std::string diff_path = image_path(stem + "-diff.png", true);
    // A diff that cannot be written does not hide the mismatch: the reason is put into the message
    // instead of the path.
    std::string written = write_png(diff_path, diff);
    return fail(step, "expected the screen of " + reference + " (tolerance " + std::to_string(step.tolerance) +
                          "); saw " + std::to_string(differing) + (differing == 1 ? " pixel" : " pixels") +
                          " differ, the first at " + first + "; the screen is " + actual +
                          (written.empty() ? ", the differences " + diff_path : ", no diff: " + written));
}

// True when the step passed. On false, out_ already holds the result and the message. Inputs and
// set-store are sent as control lines; the other kinds are handled in the switch below.
bool Runner::run(const Step &step, size_t index)
{
    {
        std::lock_guard lock(s_.output->mu);
        if (s_.output->ended) return fail(step, "the program ended before it, with " + s_.output->how);
    }
    // set-store is no input by the order of the enum, but it reaches the phone through a control
    // line as they do.
    if (is_input(step.kind) || step.kind == Kind::SetStore) {
        for (const std::string &line : control_lines(step)) {
            std::string error;
            auto delivered = [&] {
                error = s_.control(line);
                // Holds for a delivered control and for a real error alike, so that an error ends
                // the wait at once and is reported below. Just the answer that nobody reads yet is
                // worth another try.
                return error.rfind(kNobodyReads, 0) != 0;
            };
            Wait w = wait(step, delivered);
            if (w == Wait::TimedOut) {
                out_.result = Outcome::TimedOut;
                out_.message = where(step) + ": the scenario's timeout of " + format_duration(sc_.timeout) +
                               " ran out; " + error;
                return false;
            }
            // After a fail-log match this call adds nothing, as fail() keeps the message recorded
            // first.
            if (w != Wait::Held) return fail(step, error.empty() ? "the program ended" : error);
            if (!error.empty()) return fail(step, error);
        }
        return true;
    }
    // A wait's verdict: true when the condition held, else the failure, with
    // what was expected and what was seen.
    auto verdict = [&](Wait w, const std::string &expected, const std::string &seen) {
        switch (w) {
        case Wait::Held:
            return true;
        case Wait::FailLog:
            // check_fail_logs has already recorded the failure.
            return false;
        case Wait::TimedOut:
            out_.result = Outcome::TimedOut;
            out_.message = where(step) + ": the scenario's timeout of " + format_duration(sc_.timeout) +
                           " ran out; expected " + expected + "; saw " + seen;
            return false;
        case Wait::Ended: {
            std::lock_guard lock(s_.output->mu);
            return fail(step, "expected " + expected + "; saw " + seen + ", and the program ended with " +
                                  s_.output->how);
        }
        case Wait::Expired:
            break;
        }
        return fail(step, "expected " + expected + "; saw " + seen);
    };
    std::string within = step.timeout ? " within " + format_duration(*step.timeout) : "";
    switch (step.kind) {
    case Kind::SetAttribute: {
        std::string path = s_.state + step.path;
        struct stat st;
        // The step changes an attribute the phone has and does not create one, so a mistyped path
        // fails here.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(step, "the phone has no " + step.path);
        // Written beside the attribute and renamed over it, so a program reading it meanwhile gets
        // the old text or the new one, never half of it.
        std::string temp = path + ".scenario";
        std::string text = step.value + "\n";
        std::ofstream(temp) << text;
        if (rename(temp.c_str(), path.c_str()) != 0) return fail(step, "cannot set " + step.path + ": " + strerror(errno));
        return true;
    }
    case Kind::Fault: {
        std::string error;
        if (step.on) {
            error = detail::add_faults(s_.state, {step.value});
        } else {
            // Removing rewrites the session's list without the lines equal to the value. The text
            // has to match a whole line, and repeated lines go together.
            std::istringstream lines(detail::session_faults(s_.state));
            std::string kept;
            bool found = false;
            for (std::string line; std::getline(lines, line);)
                if (line == step.value) found = true;
                else kept += line + "\n";
            if (!found) return fail(step, "the phone has no fault '" + step.value + "'");
            error = detail::replace_faults(s_.state, kept);
        }
        return error.empty() || fail(step, error);
    }
    case Kind::Delay: {
        if (s_.virtual_time) {
            // What is left of the scenario's timeout, less the delays already skipped. A longer
            // delay is reported as running out of time without being waited for.
            Clock::duration left = start_ + sc_.timeout - skipped_ - Clock::now();
            if (step.duration > left) return verdict(Wait::TimedOut, "a delay of " + format_duration(step.duration), "its end");
            // Nothing sleeps here; the skipped time brings the deadline of later waits nearer
            // instead.
            skipped_ += step.duration;
            return !check_fail_logs();
        }
        // A delay is a wait for something that never holds, with its length as the timeout, so
        // running out is its success. This way fail-log steps and the scenario's timeout still
        // apply during it.
        Step timed = step;
        timed.timeout = step.duration;
        Clock::time_point until = Clock::now() + step.duration;
        Wait w = wait(timed, [] { return false; });
        // A program that ends meanwhile fails the next step.
        if (w == Wait::Ended) {
            // wait() returns at once when the program has ended, so the rest of the delay is slept
            // here, though not past the scenario's deadline.
            std::this_thread::sleep_until(std::min(until, start_ + sc_.timeout - skipped_));
            w = Clock::now() >= start_ + sc_.timeout - skipped_ ? Wait::TimedOut : Wait::Expired;
        }
        return w == Wait::Expired || verdict(w, "a delay of " + format_duration(step.duration), "its end");
    }
    case Kind::WaitLog:
    case Kind::ExpectLog: {
        Step timed = step;
        // Without a timeout expect-log looks once at the output so far, while wait-log keeps
        // waiting until the scenario's deadline.
        if (!timed.timeout && step.kind == Kind::ExpectLog) timed.timeout = Duration(0);
        Pattern re(step.match);
        auto holds = [&] {
            std::lock_guard lock(s_.output->mu);
            for (size_t i = cursor_; i < s_.output->lines.size(); ++i)
                if (re.found_in(s_.output->lines[i])) {
                    // The next log step starts behind the matching line, so log steps match in
                    // order. With lines a, b, c and a match on b, a later step sees only c.
                    // fail-log steps keep positions of their own and are not affected.
                    cursor_ = i + 1;
                    return true;
                }
            return false;
        };
        Wait w = wait(timed, holds);
        std::string last;
        {
            std::lock_guard lock(s_.output->mu);
            last = cursor_ < s_.output->lines.size() ? "none; the last line " + quoted(s_.output->lines.back()) : "no new line";
        }
        return verdict(w, "a line matching " + quoted(step.match) + within, last);
    }
    case Kind::FailLog: {
        std::lock_guard lock(s_.output->mu);
        // Counts from the lines there now, so earlier output cannot fail the scenario. The step's
        // address is kept, so sc_.steps must not change while the runner works.
        fail_logs_.emplace_back(&step, s_.output->lines.size());
        return true;
    }
    case Kind::WaitLed:
    case Kind::ExpectLed:
    case Kind::ExpectAttribute: {
        Step timed = step;
        // expect-led and expect-attribute look once unless given a timeout; wait-led waits until
        // the scenario's deadline.
        if (!timed.timeout && step.kind != Kind::WaitLed) timed.timeout = Duration(0);
        std::string path = s_.state + (step.kind == Kind::ExpectAttribute ? step.path : led_path(step.led));
        // An LED's file is compared as text too, so the pattern is turned into its decimal number.
        std::string want = step.kind == Kind::ExpectAttribute ? step.value : std::to_string(*step.pattern);
        std::string seen;
        bool present = true;
        auto holds = [&] {
            // Tells a missing file from an empty one, so expecting an empty value does not pass on
            // a phone that lacks the attribute.
            present = access(path.c_str(), F_OK) == 0;
            seen = trimmed(detail::read_file(path));
            return present && seen == want;
        };
        Wait w = wait(timed, holds);
        std::string what = step.kind == Kind::ExpectAttribute ? step.path : std::string(kLedNames[step.led]);
        return verdict(w, what + " " + (step.kind == Kind::ExpectAttribute ? quoted(want) : "pattern " + want) + within,
                       present ? (step.kind == Kind::ExpectAttribute ? quoted(seen) : "pattern " + seen)
                               : "the phone has no " + what);
    }
    case Kind::ExpectCommand: {
        Step timed = step;
        if (!timed.timeout) timed.timeout = Duration(0);
        Pattern re(step.match);
        std::string last;
        auto holds = [&] {
            // The file is read from its start at each look and no position is kept, so a command
            // run before this step also counts, and one command can satisfy several steps.
            std::istringstream lines(detail::read_file(s_.state + "/.sim/commands"));
            for (std::string line; std::getline(lines, line); last = line)
                if (re.found_in(line)) return true;
            return false;
        };
        Wait w = wait(timed, holds);
        return verdict(w, "a command matching " + quoted(step.match) + within,
                       last.empty() ? "no command" : "none; the last " + quoted(last));
    }
    case Kind::ExpectStore: {
        Step timed = step;
        if (!timed.timeout) timed.timeout = Duration(0);
        std::string seen;
        auto holds = [&] {
            seen = s_.control(control_lines(step)[0]);
            // A value comes back with = in front, so an error text from the store cannot be taken
            // for a value; the message below cuts that sign off again.
            return seen == "=" + step.value;
        };
        Wait w = wait(timed, holds);
        return verdict(w, "entry " + std::to_string(step.number) + " " + quoted(step.value) + within,
                       seen.rfind('=', 0) == 0 ? quoted(seen.substr(1)) : seen);
    }
    case Kind::Screenshot:
        return screenshot(step, index);
    default:
        return fail(step, "not a step the runner knows");
    }
}

// Runs the leading steps for which is_precondition holds and starts the scenario's clock. next_
// stays at the first step not passed, and rest() goes on from there, so this has to be called
// first.
void Runner::preconditions()
{
    start_ = Clock::now();
    for (; next_ < sc_.steps.size() && is_precondition(sc_.steps[next_].kind); ++next_) {
        // The failure is kept in out_, so rest() then runs no step and just reports it.
        if (!run(sc_.steps[next_], next_)) return;
        out_.steps.push_back(where(sc_.steps[next_]) + ": passed");
    }
}

Outcome Runner::rest()
{
    for (; out_.result == Outcome::Passed && next_ < sc_.steps.size(); ++next_) {
        Clock::time_point began = Clock::now();
        const Step &step = sc_.steps[next_];
        if (!run(step, next_)) break;
        char took[32];
        snprintf(took, sizeof took, " in %.3f s", std::chrono::duration<double>(Clock::now() - began).count());
        out_.steps.push_back(where(step) + ": passed" + took);
    }
    // Output that came after the last step's own check can still hold a forbidden line.
    if (out_.result == Outcome::Passed) check_fail_logs();
    // The message of the step that failed closes the list, after the lines of those that passed.
    if (out_.result != Outcome::Passed) out_.steps.push_back(out_.message);
    // Real time since preconditions() began; delays skipped under virtual time are not in it.
    out_.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return out_;
}

}  // namespace tovansim::scenario
