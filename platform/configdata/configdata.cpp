// The configuration store: a text file of "NUMBER=VALUE" lines, with '#'
// comments and blank lines, editable by hand so that phone profiles can ship
// one; lines may end in "\r\n" too. Reads and commits go over the file once:
// the numbers seen are kept in a growing hash set to catch duplicates. A
// commit writes a new file beside the store and renames it over the old one,
// under a lock that serialises writers across processes; a store that is a
// symlink is written through to the file it names.
//
// The virtual phone interposes the libc calls that take paths, so the set
// stays small: open, readlink, rename, unlink; the rest work on descriptors
// (read, write, close, fstat, fchmod, fchown, fsync, flock), besides
// secure_getenv, malloc and string functions.
#include "configdata.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd.h"

#define CONFIGDATA_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char kDefaultStore[] = "/TovanDir/config/configdata";
constexpr const char kStoreSetting[] = "TOVAN_CONFIGDATA";
constexpr size_t kMaxValue = 4000;
// The longest line, not counting its line end.
constexpr size_t kMaxLine = 4096;
// Symlinks followed to the store's file, as many as the kernel follows.
constexpr int kMaxLinks = 40;

// The setting is read on every call so that a process may move its store.
const char *store_path()
{
    const char *path = secure_getenv(kStoreSetting);
    return path != nullptr && path[0] != '\0' ? path : kDefaultStore;
}

// One line of the store, without its line end.
struct Line {
    const char *text;
    size_t length;
    bool crlf;
    bool is_entry;
    int number;
    const char *value;
    size_t value_length;
};

// Splits a line into its entry, if it is one. False when the line has
// neither the entry shape nor is a comment or a blank line.
bool parse_line(const char *text, size_t length, Line *line)
{
    *line = Line{text, length, false, false, 0, nullptr, 0};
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

// Hands out the lines of a store file one at a time. A line that lies whole
// in the buffer is handed out in place; only one cut by a refill is copied.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // 1 with a line in text()/length()/crlf(), 0 at the end of the file,
    // -EBADMSG for a damaged file, or the negative errno of a failed read.
    int next()
    {
        length_ = 0;
        text_ = copy_;
        for (;;) {
            if (pos_ == end_) {
                ssize_t n;
                do n = ::read(fd_, buf_, sizeof buf_);
                while (n < 0 && errno == EINTR);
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
            // One more than the longest line: its '\r' is not yet told apart.
            if (length_ + take > kMaxLine + 1) return -EBADMSG;
            if (newline != nullptr && length_ == 0) {
                text_ = start;
            } else {
                memcpy(copy_ + length_, start, take);
            }
            length_ += take;
            pos_ += take;
            if (newline != nullptr) {
                ++pos_;
                crlf_ = length_ > 0 && text_[length_ - 1] == '\r';
                if (crlf_) --length_;
                if (length_ > kMaxLine) return -EBADMSG;
                // A NUL is not text: blocks of zeros are what a crash can leave.
                return memchr(text_, '\0', length_) == nullptr ? 1 : -EBADMSG;
            }
        }
    }
    const char *text() const { return text_; }
    size_t length() const { return length_; }
    bool crlf() const { return crlf_; }

private:
    int fd_;
    size_t pos_ = 0;
    size_t end_ = 0;
    const char *text_ = copy_;
    size_t length_ = 0;
    bool crlf_ = false;
    char buf_[8192];
    char copy_[kMaxLine + 1];
};

// The entry numbers seen so far, to tell a duplicate: an open-addressing
// hash set that doubles as it fills, so that a store is read only once.
class NumberSet {
public:
    NumberSet() = default;
    NumberSet(const NumberSet &) = delete;
    NumberSet &operator=(const NumberSet &) = delete;
    ~NumberSet() { free(slots_); }

    // 1 when `number` is new, 0 when it was seen before, or -ENOMEM.
    int add(int number)
    {
        if ((size_ + 1) * 4 > capacity_ * 3 && !grow()) return -ENOMEM;
        uint32_t mask = capacity_ - 1;
        for (uint32_t i = mix(static_cast<uint32_t>(number)) & mask;; i = (i + 1) & mask) {
            if (!used(i)) {
                mark(i);
                slots_[i] = number;
                ++size_;
                return 1;
            }
            if (slots_[i] == number) return 0;
        }
    }

private:
    static constexpr uint32_t kFirstCapacity = 1024;

    // Spreads nearby numbers apart; the low bits pick a slot.
    static uint32_t mix(uint32_t x)
    {
        x ^= x >> 16;
        x *= 0x7feb352du;
        x ^= x >> 15;
        x *= 0x846ca68bu;
        x ^= x >> 16;
        return x;
    }
    bool used(uint32_t i) const { return (used_[i / 8] >> (i % 8)) & 1u; }
    void mark(uint32_t i) { used_[i / 8] = static_cast<uint8_t>(used_[i / 8] | 1u << (i % 8)); }

    // The slots and their bitmap of use share one allocation.
    bool grow()
    {
        uint32_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        if (capacity == 0 || capacity > SIZE_MAX / (sizeof(int) + 1)) return false;
        void *block = malloc(size_t{capacity} * sizeof(int) + capacity / 8);
        if (block == nullptr) return false;
        int *old_slots = slots_;
        const uint8_t *old_used = used_;
        uint32_t old_capacity = capacity_;
        slots_ = static_cast<int *>(block);
        used_ = reinterpret_cast<uint8_t *>(slots_ + capacity);
        memset(used_, 0, capacity / 8);
        capacity_ = capacity;
        size_ = 0;
        for (uint32_t i = 0; i < old_capacity; ++i)
            if ((old_used[i / 8] >> (i % 8)) & 1u) add(old_slots[i]);
        free(old_slots);
        return true;
    }

    int *slots_ = nullptr;
    uint8_t *used_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
};

// Reads the open store at `fd` once, handing every line to `on_line`, which
// returns 0 or a negative errno value to stop with. 0, -EBADMSG for a damaged
// store, or a negative errno value.
template <class OnLine>
int scan_store(int fd, OnLine on_line)
{
    NumberSet numbers;
    LineReader reader(fd);
    for (;;) {
        int rc = reader.next();
        if (rc <= 0) return rc;
        Line line;
        if (!parse_line(reader.text(), reader.length(), &line)) return -EBADMSG;
        line.crlf = reader.crlf();
        if (line.is_entry) {
            rc = numbers.add(line.number);
            if (rc < 0) return rc;
            if (rc == 0) return -EBADMSG;
        }
        rc = on_line(line);
        if (rc < 0) return rc;
    }
}

// Opens the store's file at `path` for reading into `fd`, with its metadata
// in `st`. Only a regular file is a store: a FIFO would block the open (hence
// O_NONBLOCK, which reads of a regular file ignore) and a device be read
// without end. 0, -EISDIR or -EINVAL for a file of another kind, or the
// negative errno of the open.
int open_store(const char *path, Fd *fd, struct stat *st)
{
    Fd opened(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (opened.get() < 0) return -errno;
    if (::fstat(opened.get(), st) != 0) return -errno;
    if (S_ISDIR(st->st_mode)) return -EISDIR;
    if (!S_ISREG(st->st_mode)) return -EINVAL;
    fd->swap(opened);
    return 0;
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

    int put_end(bool crlf) { return crlf ? put("\r\n", 2) : put("\n", 1); }

    int put_entry(int number, const char *value, size_t length, bool crlf)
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
        return put_end(crlf);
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

// Follows the symlinks that `store` ends in, to the file that a commit
// replaces, into `out` (PATH_MAX bytes): renaming over a symlink would cut the
// store off from the file that the link names. Where the path cannot be
// looked at, it is taken as it is, and the opens that follow say why.
// 0, -ELOOP or -ENAMETOOLONG.
int resolve_store(const char *store, char *out)
{
    size_t len = strlen(store);
    if (len >= PATH_MAX) return -ENAMETOOLONG;
    memcpy(out, store, len + 1);
    char link[PATH_MAX];
    for (int links = 0;; ++links) {
        ssize_t n = ::readlink(out, link, sizeof link);
        if (n < 0) return 0;
        if (static_cast<size_t>(n) == sizeof link) return -ENAMETOOLONG;
        if (links == kMaxLinks) return -ELOOP;
        // A relative link names a file beside itself.
        const char *slash = strrchr(out, '/');
        size_t dir = link[0] == '/' || slash == nullptr ? 0 : static_cast<size_t>(slash - out) + 1;
        if (dir + static_cast<size_t>(n) >= PATH_MAX) return -ENAMETOOLONG;
        memcpy(out + dir, link, static_cast<size_t>(n));
        out[dir + static_cast<size_t>(n)] = '\0';
    }
}

// Writes the store with `entry` set into the new file at `temp`, and makes it
// durable. It gets the mode and owner of the store it replaces. 0 or a
// negative errno value.
int write_temp(const char *store, const char *temp, int entry, const char *value, size_t length)
{
    Fd old(-1);
    struct stat st;
    int rc = open_store(store, &old, &st);
    if (rc < 0 && rc != -ENOENT) return rc;
    // Exclusive and not following a link: whatever is in the way is refused
    // rather than written through.
    Fd out(::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  old.get() >= 0 ? 0600 : 0644));
    if (out.get() < 0) return -errno;
    if (old.get() >= 0) {
        // Owner first: a change of owner clears the set-ID bits.
        struct stat made;
        if (::fstat(out.get(), &made) != 0) return -errno;
        if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
            ::fchown(out.get(), st.st_uid, st.st_gid) != 0)
            return -errno;
        if (::fchmod(out.get(), st.st_mode & 07777) != 0) return -errno;
    }
    Writer writer(out.get());
    bool replaced = false;
    if (old.get() >= 0) {
        rc = scan_store(old.get(), [&](const Line &line) {
            if (line.is_entry && line.number == entry) {
                replaced = true;
                return writer.put_entry(entry, value, length, line.crlf);
            }
            writer.put(line.text, line.length);
            return writer.put_end(line.crlf);
        });
        if (rc < 0) return rc;
    }
    if (!replaced) writer.put_entry(entry, value, length, false);
    if (rc = writer.flush(); rc < 0) return rc;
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
    Fd fd(-1);
    struct stat st;
    int rc = open_store(store_path(), &fd, &st);
    if (rc < 0) return rc;
    bool found = false;
    size_t length = 0;
    rc = scan_store(fd.get(), [&](const Line &line) {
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
    char store[PATH_MAX];
    if (int rc = resolve_store(store_path(), store); rc < 0) return rc;
    char path[PATH_MAX];

    // The lock and the temporary file go beside the file replaced, so that
    // writers through a link and writers naming the file share them.
    // The lock file stays: removing it would let a writer that already
    // opened it and one that creates it anew both hold "the" lock.
    if (!join(path, store, ".lock")) return -ENAMETOOLONG;
    Fd lock(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) return -errno;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return -errno;
    }

    // Under the lock, a temporary file is what a killed writer left: it is
    // removed unread, whatever it is (a symlink goes, not what it names).
    if (!join(path, store, ".tmp")) return -ENAMETOOLONG;
    if (::unlink(path) != 0 && errno != ENOENT) return -errno;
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
