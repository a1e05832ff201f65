// The configuration store: a text file of "NUMBER=VALUE" lines, with '#'
// comments and blank lines, editable by hand so that phone profiles can ship
// one. Reads stream the file through fixed buffers, whatever its size. A
// commit writes a new file beside the store and renames it over the old one,
// under a lock that serialises writers across processes.
//
// The virtual phone interposes the libc calls used here, so the set stays
// small: open, read, write, close, fsync, flock, rename, unlink,
// secure_getenv and string functions.
#include "configdata.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#define CONFIGDATA_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char kDefaultStore[] = "/TovanDir/config/configdata";
constexpr const char kStoreSetting[] = "TOVAN_CONFIGDATA";
constexpr size_t kMaxValue = 4000;
// The longest line, not counting its '\n'.
constexpr size_t kMaxLine = 4096;

// The setting is read on every call so that a process may move its store.
const char *store_path()
{
    const char *path = secure_getenv(kStoreSetting);
    return path != nullptr && path[0] != '\0' ? path : kDefaultStore;
}

// Owns a file descriptor. Closing on the way out keeps the errno that the
// caller is about to report.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd_ >= 0) {
            int saved = errno;
            ::close(fd_);
            errno = saved;
        }
    }
    int get() const { return fd_; }
    // Closes now: 0, or the negative errno of close.
    int close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : -errno;
    }

private:
    int fd_;
};

// One line of the store, without its '\n'.
struct Line {
    const char *text;
    size_t length;
    bool is_entry;
    int number;
    const char *value;
    size_t value_length;
};

// Splits a line into its entry, if it is one. False when the line has
// neither the entry shape nor is a comment or a blank line.
bool parse_line(const char *text, size_t length, Line *line)
{
    *line = Line{text, length, false, 0, nullptr, 0};
    if (length == 0 || text[0] == '#') return true;
    // A line of spaces and tabs looks empty to whoever edits the file.
    size_t blank = 0;
    while (blank < length && (text[blank] == ' ' || text[blank] == '\t')) ++blank;
    if (blank == length) return true;
    size_t i = 0;
    bool negative = text[0] == '-';
    if (negative) i = 1;
    size_t digits = i;
    int64_t magnitude = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > -static_cast<int64_t>(INT_MIN)) return false;
    }
    if (i == digits || i == length || text[i] != '=') return false;
    int64_t number = negative ? -magnitude : magnitude;
    if (number > INT_MAX) return false;
    line->is_entry = true;
    line->number = static_cast<int>(number);
    line->value = text + i + 1;
    line->value_length = length - i - 1;
    return true;
}

// Hands out the lines of a store file one at a time.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // 1 with a line in text()/length(), 0 at the end of the file, -EBADMSG
    // for a damaged file, or the negative errno of a failed read.
    int next()
    {
        length_ = 0;
        for (;;) {
            if (pos_ == end_) {
                ssize_t n = ::read(fd_, buf_, sizeof buf_);
                if (n < 0) return -errno;
                // A last line without its '\n' is what a torn write leaves.
                if (n == 0) return length_ == 0 ? 0 : -EBADMSG;
                pos_ = 0;
                end_ = static_cast<size_t>(n);
            }
            const char *start = buf_ + pos_;
            size_t avail = end_ - pos_;
            const char *newline = static_cast<const char *>(memchr(start, '\n', avail));
            size_t take = newline != nullptr ? static_cast<size_t>(newline - start) : avail;
            if (length_ + take > kMaxLine) return -EBADMSG;
            memcpy(text_ + length_, start, take);
            length_ += take;
            pos_ += take;
            if (newline != nullptr) {
                ++pos_;
                // A NUL is not text: blocks of zeros are what a crash can leave.
                return memchr(text_, '\0', length_) == nullptr ? 1 : -EBADMSG;
            }
        }
    }
    const char *text() const { return text_; }
    size_t length() const { return length_; }

private:
    int fd_;
    size_t pos_ = 0;
    size_t end_ = 0;
    size_t length_ = 0;
    char buf_[1024];
    char text_[kMaxLine];
};

// Tells whether an entry number occurs twice, in fixed memory: numbers go
// into a hash set, and a store with more entries than the set holds is
// checked one group of numbers at a time, reading the file once per group.
class DuplicateCheck {
public:
    // Takes the next entry number of the current pass; false on a duplicate.
    bool add(int number)
    {
        ++entries_;
        uint32_t hash = mix(static_cast<uint32_t>(number));
        if (((hash >> kSlotBits) & (groups_ - 1)) != group_ || overflow_) return true;
        if (size_ == kLimit) {
            overflow_ = true;
            return true;
        }
        for (uint32_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
            uint8_t bit = static_cast<uint8_t>(1u << (i % 8));
            if ((used_[i / 8] & bit) == 0) {
                used_[i / 8] |= bit;
                slots_[i] = number;
                ++size_;
                return true;
            }
            if (slots_[i] == number) return false;
        }
    }

    // Ends a pass; true when the file must be read again for another group.
    bool next_pass()
    {
        bool again = true;
        if (overflow_) {
            // Split into groups small enough for the set, and start over.
            uint32_t wanted = groups_ == 1 ? entries_ / (kLimit / 2) + 1 : groups_ * 2;
            groups_ = 1;
            while (groups_ < wanted) groups_ *= 2;
            group_ = 0;
        } else if (group_ + 1 < groups_) {
            ++group_;
        } else {
            again = false;
        }
        memset(used_, 0, sizeof used_);
        size_ = 0;
        entries_ = 0;
        overflow_ = false;
        return again;
    }

private:
    static constexpr uint32_t kSlotBits = 11;
    static constexpr uint32_t kSlots = 1u << kSlotBits;
    static constexpr uint32_t kLimit = kSlots / 4 * 3;

    // Spreads nearby numbers apart; the low bits pick a slot, the next a group.
    static uint32_t mix(uint32_t x)
    {
        x ^= x >> 16;
        x *= 0x7feb352du;
        x ^= x >> 15;
        x *= 0x846ca68bu;
        x ^= x >> 16;
        return x;
    }

    uint32_t groups_ = 1;
    uint32_t group_ = 0;
    uint32_t entries_ = 0;
    uint32_t size_ = 0;
    bool overflow_ = false;
    uint8_t used_[kSlots / 8] = {};
    int slots_[kSlots];
};

// One pass over the open store at `fd`, handing every line to `on_line`,
// which returns 0 or a negative errno value to stop with.
template <class OnLine>
int scan_pass(int fd, DuplicateCheck &duplicates, OnLine on_line)
{
    LineReader reader(fd);
    for (;;) {
        int rc = reader.next();
        if (rc <= 0) return rc;
        Line line;
        if (!parse_line(reader.text(), reader.length(), &line)) return -EBADMSG;
        if (line.is_entry && !duplicates.add(line.number)) return -EBADMSG;
        rc = on_line(line);
        if (rc < 0) return rc;
    }
}

// Reads the whole store, `fd` open on it at `path`: `on_line` sees the lines
// once; further passes, when the store is large, only look for duplicates.
// 0, -EBADMSG for a damaged store, or a negative errno value.
template <class OnLine>
int scan_store(const char *path, int fd, OnLine on_line)
{
    DuplicateCheck duplicates;
    int rc = scan_pass(fd, duplicates, on_line);
    while (rc == 0 && duplicates.next_pass()) {
        // Reopened by name: a commit in between swaps in a whole store whose
        // numbers were already checked, so the answer stays sound.
        Fd again(::open(path, O_RDONLY | O_CLOEXEC));
        if (again.get() < 0) return -errno;
        rc = scan_pass(again.get(), duplicates, [](const Line &) { return 0; });
    }
    return rc;
}

// Buffers the new store so that it goes out in few writes.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}

    // 0, or the negative errno of the first failed write.
    int put(const char *data, size_t size)
    {
        while (error_ == 0 && size > 0) {
            if (used_ == sizeof buf_) {
                flush();
                continue;
            }
            size_t n = sizeof buf_ - used_ < size ? sizeof buf_ - used_ : size;
            memcpy(buf_ + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
        }
        return error_;
    }

    int put_entry(int number, const char *value, size_t length)
    {
        char digits[12];
        char *p = digits + sizeof digits;
        uint32_t magnitude =
            number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (number < 0) *--p = '-';
        put(p, static_cast<size_t>(digits + sizeof digits - p));
        put("=", 1);
        put(value, length);
        return put("\n", 1);
    }

    int flush()
    {
        size_t done = 0;
        while (error_ == 0 && done < used_) {
            ssize_t n = ::write(fd_, buf_ + done, used_ - done);
            if (n < 0)
                error_ = -errno;
            else if (n == 0)
                error_ = -EIO;
            else
                done += static_cast<size_t>(n);
        }
        used_ = 0;
        return error_;
    }

private:
    int fd_;
    int error_ = 0;
    size_t used_ = 0;
    char buf_[4096];
};

// `base` followed by `suffix` into `out` (PATH_MAX bytes); false when too long.
bool join(char *out, const char *base, const char *suffix)
{
    size_t base_len = strlen(base);
    size_t suffix_len = strlen(suffix);
    if (base_len + suffix_len >= PATH_MAX) return false;
    memcpy(out, base, base_len);
    memcpy(out + base_len, suffix, suffix_len + 1);
    return true;
}

// Writes the store with `entry` set into the new file at `temp`, and makes it
// durable. 0 or a negative errno value.
int write_temp(const char *store, const char *temp, int entry, const char *value, size_t length)
{
    Fd old(::open(store, O_RDONLY | O_CLOEXEC));
    if (old.get() < 0 && errno != ENOENT) return -errno;
    Fd out(::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) return -errno;
    Writer writer(out.get());
    bool replaced = false;
    if (old.get() >= 0) {
        int rc = scan_store(store, old.get(), [&](const Line &line) {
            if (line.is_entry && line.number == entry) {
                replaced = true;
                return writer.put_entry(entry, value, length);
            }
            writer.put(line.text, line.length);
            return writer.put("\n", 1);
        });
        if (rc < 0) return rc;
    }
    if (!replaced) writer.put_entry(entry, value, length);
    if (int rc = writer.flush(); rc < 0) return rc;
    if (::fsync(out.get()) != 0) return -errno;
    return out.close();
}

// Makes the rename durable: fsync of the directory that holds `store`.
// `buf` has PATH_MAX bytes.
int sync_directory(const char *store, char *buf)
{
    const char *slash = strrchr(store, '/');
    if (slash == nullptr) {
        memcpy(buf, ".", 2);
    } else {
        size_t len = slash == store ? 1 : static_cast<size_t>(slash - store);
        memcpy(buf, store, len);
        buf[len] = '\0';
    }
    Fd dir(::open(buf, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return -errno;
    if (::fsync(dir.get()) != 0) return -errno;
    return dir.close();
}

}  // namespace

CONFIGDATA_API int ConfigData_Read(int entry, char *value, size_t size)
{
    if (value == nullptr || size == 0) return -EINVAL;
    // Whatever fails, the caller never sees a stale or partial value.
    value[0] = '\0';
    const char *path = store_path();
    Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return -errno;
    bool found = false;
    size_t length = 0;
    int rc = scan_store(path, fd.get(), [&](const Line &line) {
        if (line.is_entry && line.number == entry) {
            found = true;
            length = line.value_length;
            if (length < size) {
                memcpy(value, line.value, length);
                value[length] = '\0';
            }
        }
        return 0;
    });
    if (rc == 0 && !found) rc = -ENODATA;
    if (rc == 0 && length >= size) rc = -ERANGE;
    if (rc < 0) {
        value[0] = '\0';
        return rc;
    }
    return static_cast<int>(length);
}

CONFIGDATA_API int ConfigData_WriteCommit(int entry, const char *value)
{
    if (value == nullptr) return -EINVAL;
    size_t length = strnlen(value, kMaxValue + 1);
    if (length > kMaxValue || memchr(value, '\n', length) != nullptr ||
        memchr(value, '\r', length) != nullptr)
        return -EINVAL;
    const char *store = store_path();
    char path[PATH_MAX];

    // The lock file stays: removing it would let a writer that already
    // opened it and one that creates it anew both hold "the" lock.
    if (!join(path, store, ".lock")) return -ENAMETOOLONG;
    Fd lock(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) return -errno;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return -errno;
    }

    if (!join(path, store, ".tmp")) return -ENAMETOOLONG;
    int rc = write_temp(store, path, entry, value, length);
    if (rc == 0 && ::rename(path, store) != 0) rc = -errno;
    if (rc < 0) {
        ::unlink(path);
        return rc;
    }
    // The new store is in place; a failure here leaves its durability unknown,
    // which the caller still hears about. Closing the lock file releases it.
    return sync_directory(store, path);
}
