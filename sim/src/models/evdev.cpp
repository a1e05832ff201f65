/*
 * Keeps a keypad's shared state in files and delivers its records to the FIFOs of the opens.
 * Sending, changing the repeat settings, grabbing and releasing each hold the device's Lock from
 * first read to last write, so their steps do not interleave across processes. The helpers load,
 * store, fifo_of and grabber take no lock themselves. An EvdevDevice caches nothing that changes:
 * state is reread on each call, so objects in different processes agree.
 */
#include "models/evdev.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "files.h"
#include "input_names.h"
#include "models/registry.h"
#include "real.h"

namespace tovansim::detail {

namespace {

// Numbers repeat across kinds of input name: EV_KEY and KEY_ESC are both 1. A search by value must
// therefore look at the prefix too.
bool is_key_name(const char *name) { return strncmp(name, "KEY_", 4) == 0 || strncmp(name, "BTN_", 4) == 0; }

// A decimal number up to `max`, nothing else.
bool parse_number(const std::string &text, long max, long &out)
{
    // Nine digits at most, so 999999999 is the largest value and stol cannot overflow even where
    // long has 32 bits. Signs and spaces are refused.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stol(text);
    return out <= max;
}

// The leading dot makes fifo_of skip this entry when it looks for FIFOs.
constexpr char kGrab[] = "/.grab";

}  // namespace

// The binary search needs ascending keys; parse sorts them for this.
bool EvdevInfo::has_key(unsigned code) const { return std::binary_search(keys.begin(), keys.end(), code); }

// Keys 2 and 3 with repeat 250 and 33 give "2,3 250,33 tovan-keypad". The name comes last because
// parse takes the whole rest of the line for it, spaces included.
std::string EvdevInfo::words() const
{
    std::string codes;
    for (uint16_t k : keys) codes += (codes.empty() ? "" : ",") + std::to_string(k);
    std::string r = repeat ? std::to_string(rep[0]) + "," + std::to_string(rep[1]) : "-";
    return (codes.empty() ? "-" : codes) + " " + r + " " + name;
}

// Fields are filled in as they are read, so after a false return the object may be partly changed
// and should not be used.
bool EvdevInfo::parse(const std::string &text)
{
    std::string codes = word(text, 0), r = word(text, 1);
    name = rest(text, 2);
    keys.clear();
    if (codes != "-") {
        std::istringstream list(codes);
        for (std::string c; std::getline(list, c, ',');) {
            long code;
            if (!parse_number(c, KEY_MAX, code)) return false;
            keys.push_back(static_cast<uint16_t>(code));
        }
    }
    std::sort(keys.begin(), keys.end());
    repeat = r != "-";
    if (repeat) {
        size_t comma = r.find(',');
        long d, p;
        if (comma == std::string::npos || !parse_number(r.substr(0, comma), INT32_MAX, d) ||
            !parse_number(r.substr(comma + 1), INT32_MAX, p))
            return false;
        rep[0] = static_cast<int>(d);
        rep[1] = static_cast<int>(p);
    }
    return !name.empty();
}

bool phone_keypad(const std::string &root, std::string &device, EvdevInfo &info)
{
    std::istringstream lines(read_file(root + "/.sim/devices"));
    bool found = false;
    for (std::string line; std::getline(lines, line);)
        if (word(line, 0) == "keypad") {
            device = word(line, 1);
            // Starting afresh keeps an earlier keypad line from leaking into this one, as the last
            // line decides. A line with only a path is valid and leaves the defaults: no keys and
            // no repeat.
            info = EvdevInfo{};
            std::string declared = rest(line, 2);
            found = declared.empty() || info.parse(declared);
        }
    return found && !device.empty();
}

int key_code(const std::string &name)
{
    for (const InputName &n : kInputNames)
        if (is_key_name(n.name) && name == n.name) return static_cast<int>(n.value);
    return -1;
}

std::string key_name(unsigned code)
{
    // KEY_MIN_INTERESTING is an alias with the same number as KEY_MUTE, so it is passed over in
    // favour of the real key's name.
    for (const InputName &n : kInputNames)
        if (is_key_name(n.name) && n.value == code && strcmp(n.name, "KEY_MIN_INTERESTING") != 0) return n.name;
    return {};
}

// The device's flock: its listener directory, made if need be.
class EvdevDevice::Lock {
public:
    // Each Lock opens the directory anew, so it also excludes other threads of this process. For
    // the same reason a method holding one must not call another that locks: it would wait for
    // itself forever. O_CLOEXEC keeps an executed program from inheriting the descriptor and the
    // lock with it.
    explicit Lock(const std::string &dir)
    {
        make_dirs(dir);
        fd_ = real::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) real::flock(fd_, LOCK_EX);
    }
    ~Lock()
    {
        if (fd_ >= 0) real::close(fd_);
    }
    // A copy would close the same descriptor twice and drop the lock early.
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    int fd_ = -1;
};

EvdevDevice::EvdevDevice(const std::string &root, const std::string &device, const EvdevInfo &info)
    : listeners_(root, device), info_(info), state_(root + "/.sim/evdev" + device)
{
}

int EvdevDevice::send(const input_event *events, size_t count) const
{
    Lock lock(listeners_.dir());
    Settings s = load();
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        const input_event &ev = events[i];
        // Value 2 repeats a key that is already down, so it changes no bit. Skipped records are
        // still delivered below.
        if (ev.type != EV_KEY || !info_.has_key(ev.code) || ev.value == 2) continue;
        // Code 30 is byte 3, bit 6, so the mask is 0x40. Parsed codes are at most KEY_MAX, which
        // keeps the index inside the bitmap.
        uint8_t bit = static_cast<uint8_t>(1u << (ev.code % 8));
        uint8_t &byte = s.keys[ev.code / 8];
        uint8_t now = ev.value ? byte | bit : byte & ~bit;
        changed |= now != byte;
        byte = now;
    }
    // Stored before delivery, so a reader that wakes and asks for the keys down sees these records
    // applied.
    if (changed) store(s);

    // Counted in whole records, so a split never cuts one in two.
    constexpr size_t kBatch = kListenerBatch / sizeof(input_event);
    // Looked up once under the lock, so all batches take the same route.
    std::string grab = grabber();
    int reached = 0;
    for (size_t at = 0; at < count; at += kBatch) {
        const void *batch = events + at;
        size_t size = std::min(kBatch, count - at) * sizeof(input_event);
        // The count is that of the latest batch, not a sum, which would count one reader several
        // times. A failed send to the grabber counts as 0.
        reached = grab.empty() ? listeners_.send(batch, size) : std::max(listeners_.send_to(grab, batch, size), 0);
    }
    return reached;
}

// Needs no lock, because store replaces the file whole.
EvdevDevice::Settings EvdevDevice::settings() const { return load(); }

void EvdevDevice::set_repeat(const int32_t (&rep)[2]) const
{
    Lock lock(listeners_.dir());
    Settings s = load();
    for (int i = 0; i < 2; ++i)
        if (rep[i] >= 0) s.rep[i] = rep[i];
    store(s);
}

int EvdevDevice::grab(int fd) const
{
    Lock lock(listeners_.dir());
    std::string mine = fifo_of(fd);
    // A descriptor that is not one of this device's FIFOs cannot grab. A live grab gives EBUSY
    // even when the caller itself holds it.
    if (mine.empty()) return EINVAL;
    if (!grabber().empty()) return EBUSY;
    std::string link = listeners_.dir() + kGrab;
    real::unlink(link.c_str());  // a grab nobody holds any more
    return real::symlink(mine.c_str(), link.c_str()) == 0 ? 0 : errno;
}

int EvdevDevice::release(int fd) const
{
    Lock lock(listeners_.dir());
    std::string mine = fifo_of(fd);
    if (mine.empty() || grabber() != mine) return EINVAL;
    real::unlink((listeners_.dir() + kGrab).c_str());
    return 0;
}

// Finds the FIFO by identity, since a descriptor does not carry its name. Inode numbers are unique
// only within a filesystem, so the device number must match too.
std::string EvdevDevice::fifo_of(int fd) const
{
    struct stat64 own;
    if (real::fstatat64(fd, "", &own, AT_EMPTY_PATH) != 0) return {};
    std::string found;
    DIR *dir = real::opendir(listeners_.dir().c_str());
    if (dir == nullptr) return {};
    while (dirent64 *e = readdir64(dir)) {
        struct stat64 st;
        if (e->d_name[0] == '.' || real::fstatat64(AT_FDCWD, (listeners_.dir() + "/" + e->d_name).c_str(), &st, 0) != 0)
            continue;
        if (st.st_ino == own.st_ino && st.st_dev == own.st_dev) found = e->d_name;
    }
    real::closedir(dir);
    return found;
}

std::string EvdevDevice::grabber() const
{
    char target[NAME_MAX + 1];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = real::readlink((listeners_.dir() + kGrab).c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string name(target, static_cast<size_t>(n));
    // Held when a write-only open finds its reader, as a writer probes a FIFO.
    int probe = real::open((listeners_.dir() + "/" + name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // With O_NONBLOCK the open fails at once with ENXIO if nobody reads the FIFO, or ENOENT if it
    // is gone; either way the grab is stale.
    if (probe < 0) return {};
    real::close(probe);
    return name;
}

EvdevDevice::Settings EvdevDevice::load() const
{
    Settings s{};
    s.rep[0] = info_.rep[0];
    s.rep[1] = info_.rep[1];
    std::string bytes = read_file(state_);
    // A missing file or one of another size is ignored, leaving no keys down and the profile's
    // repeat settings.
    if (bytes.size() == sizeof s) memcpy(&s, bytes.data(), sizeof s);
    return s;
}

void EvdevDevice::store(const Settings &s) const
{
    static std::atomic<unsigned> stores{0};
    make_dirs(parent_of(state_));
    std::string temp = state_ + "." + std::to_string(real::getpid()) + "." + std::to_string(++stores);
    int fd = real::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool written = real::write(fd, &s, sizeof s) == static_cast<ssize_t>(sizeof s);
    real::close(fd);
    // On failure the previous state file stays as it was.
    if (!written || real::rename(temp.c_str(), state_.c_str()) != 0) real::unlink(temp.c_str());
}

}  // namespace tovansim::detail
