// The configuration store: a text file of "NUMBER=VALUE" lines, with '#'
// comments and blank lines, editable by hand so that phone profiles can ship
// one; lines may end in "\r\n" too. Reads and commits go over the file once.
// A duplicate number makes the store damaged; the numbers seen are kept in a
// set to catch one, but only while the file is new to the process: once a
// file has been read whole and found sound, its identity (device, inode, size,
// modification and change times) is kept, and later reads of the same,
// unchanged file skip the set. A commit writes a new file beside the store
// and renames it over the old one, under a lock that serialises writers
// across processes; a store that is a symlink is written through to the file
// it names.
//
// The virtual phone interposes the libc calls that take paths, so the set
// stays small: open, readlink, rename, unlink; the rest work on descriptors
// (read, write, close, fstat, fchmod, fchown, fsync, flock), besides
// clock_gettime, secure_getenv, malloc and string functions.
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
#include <time.h>
#include <unistd.h>

#include <atomic>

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
    line->is_entry = false;
    size_t i = length != 0 && text[0] == '-' ? 1 : 0;
    size_t digits = i;
    int64_t magnitude = 0;
    for (; i < length && static_cast<unsigned char>(text[i] - '0') < 10; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > -static_cast<int64_t>(INT_MIN)) return false;
    }
    if (i == digits) {
        if (length == 0 || text[0] == '#') return true;
        // A line of spaces and tabs looks empty to whoever edits the file.
        for (size_t k = 0; k < length; ++k)
            if (text[k] != ' ' && text[k] != '\t') return false;
        return true;
    }
    if (i == length || text[i] != '=') return false;
    int64_t number = digits != 0 ? -magnitude : magnitude;
    if (number > INT_MAX) return false;
    line->is_entry = true;
    line->number = static_cast<int>(number);
    line->value = text + i + 1;
    line->value_length = length - i - 1;
    return true;
}

// An entry number as it is written without leading zeros, to pick its line
// out of a store known sound without parsing the others.
class Spelling {
public:
    explicit Spelling(int number) : negative_(number < 0)
    {
        uint32_t magnitude = negative_ ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
        char *p = digits_ + sizeof digits_;
        for (; magnitude != 0; magnitude /= 10) *--p = static_cast<char>('0' + magnitude % 10);
        length_ = static_cast<size_t>(digits_ + sizeof digits_ - p);
        memmove(digits_, p, length_);
    }

    // Whether the line of a sound store is this number's entry, however many
    // zeros lead it; zero may have a sign.
    bool names(const char *text, size_t length) const
    {
        bool negative = length != 0 && text[0] == '-';
        size_t start = negative ? 1 : 0;
        size_t i = start;
        while (i < length && text[i] == '0') ++i;
        if (length - i <= length_ || text[i + length_] != '=') return false;
        for (size_t k = 0; k < length_; ++k)
            if (text[i + k] != digits_[k]) return false;
        return i + length_ > start && (length_ == 0 || negative == negative_);
    }

private:
    bool negative_;
    size_t length_;
    char digits_[10];
};

// Hands out the lines of a store file one at a time. A line that lies whole
// in the buffer is handed out in place; only one cut by a refill is copied.
// Every byte read goes on to `pass` as well, in runs as long as the buffer
// allows, except the lines the caller drops.
template <class Pass>
class LineReader {
public:
    LineReader(int fd, Pass pass) : fd_(fd), pass_(pass) {}

    // 1 with a line in text()/length()/crlf(), 0 at the end of the file,
    // -EBADMSG for a damaged file, or the negative errno of a failed read.
    // A file known sound has no NUL to look for.
    int next(bool known)
    {
        pass_held();
        length_ = 0;
        text_ = copy_;
        size_t line_start = pos_;
        for (;;) {
            if (pos_ == end_) {
                pass_(buf_ + pending_, line_start - pending_);
                pending_ = line_start;
                ssize_t n;
                do n = ::read(fd_, buf_, sizeof buf_);
                while (n < 0 && errno == EINTR);
                if (n < 0) return -errno;
                // A last line without its '\n' is what a torn write leaves.
                if (n == 0) return length_ == 0 ? 0 : -EBADMSG;
                pos_ = line_start = pending_ = 0;
                end_ = static_cast<size_t>(n);
                // A NUL is not text: blocks of zeros are what a crash can
                // leave. Every byte read belongs to a line.
                if (!known && memchr(buf_, '\0', end_) != nullptr) return -EBADMSG;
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
                held_ = true;  // the copy is passed on by itself
            }
            length_ += take;
            pos_ += take;
            if (newline != nullptr) {
                ++pos_;
                crlf_ = length_ > 0 && text_[length_ - 1] == '\r';
                if (crlf_) --length_;
                return length_ > kMaxLine ? -EBADMSG : 1;
            }
        }
    }

    // In a file known sound: like next(), with the line of `wanted`, passing
    // the others on without looking into them.
    int next_named(const Spelling &wanted)
    {
        for (;;) {
            pass_held();
            const char *p = buf_ + pos_;
            const char *end = buf_ + end_;
            while (const char *newline = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)))) {
                size_t length = static_cast<size_t>(newline - p);
                bool crlf = length > 0 && newline[-1] == '\r';
                if (wanted.names(p, length - crlf)) {
                    pos_ = static_cast<size_t>(newline + 1 - buf_);
                    text_ = p;
                    length_ = length - crlf;
                    crlf_ = crlf;
                    return 1;
                }
                p = newline + 1;
            }
            pos_ = static_cast<size_t>(p - buf_);
            // What is left is a line cut by the end of the buffer, if any.
            int rc = next(true);
            if (rc <= 0 || wanted.names(text_, length_)) return rc;
        }
    }

    // The line just handed out is not passed on.
    void drop()
    {
        if (held_) {
            held_ = false;
        } else {
            pass_(buf_ + pending_, static_cast<size_t>(text_ - buf_) - pending_);
        }
        pending_ = pos_;
    }

    // Passes on what is left, at the end of the file.
    void finish()
    {
        pass_held();
        pass_(buf_ + pending_, pos_ - pending_);
        pending_ = pos_;
    }

    const char *text() const { return text_; }
    size_t length() const { return length_; }
    bool crlf() const { return crlf_; }

private:
    // A copied line goes on once the caller has had it.
    void pass_held()
    {
        if (!held_) return;
        held_ = false;
        pass_(copy_, length_);
        pass_(crlf_ ? "\r\n" : "\n", crlf_ ? 2 : 1);
        pending_ = pos_;
    }

    int fd_;
    Pass pass_;
    size_t pos_ = 0;
    size_t end_ = 0;
    size_t pending_ = 0;  // where the bytes not yet passed on start
    bool held_ = false;
    const char *text_ = copy_;
    size_t length_ = 0;
    bool crlf_ = false;
    char buf_[8192];
    char copy_[kMaxLine + 1];
};

// The entry numbers seen so far, to tell a duplicate. Stores are mostly
// numbered from 0 up, so numbers below kDenseLimit go in a bitmap that grows
// to the largest one seen; the others in an open-addressing hash set that
// doubles as it fills, so that a store is read only once.
class NumberSet {
public:
    NumberSet() = default;
    NumberSet(const NumberSet &) = delete;
    NumberSet &operator=(const NumberSet &) = delete;
    ~NumberSet()
    {
        free(dense_);
        free(slots_);
    }

    // 1 when `number` is new, 0 when it was seen before, or -ENOMEM.
    int add(int number)
    {
        if (number >= 0 && number < kDenseLimit) {
            uint32_t n = static_cast<uint32_t>(number);
            if (n >= dense_bits_ && !grow_dense(n)) return -ENOMEM;
            uint32_t bit = 1u << (n % 32);
            if (dense_[n / 32] & bit) return 0;
            dense_[n / 32] |= bit;
            return 1;
        }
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
    // 128 KiB of bitmap at most.
    static constexpr int kDenseLimit = 1 << 20;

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

    // To the next power of two above `n`, at least kFirstCapacity bits.
    bool grow_dense(uint32_t n)
    {
        uint32_t bits = dense_bits_ == 0 ? kFirstCapacity : dense_bits_;
        while (bits <= n) bits *= 2;
        uint32_t *block = static_cast<uint32_t *>(malloc(bits / 8));
        if (block == nullptr) return false;
        if (dense_bits_ != 0) memcpy(block, dense_, dense_bits_ / 8);
        memset(block + dense_bits_ / 32, 0, (bits - dense_bits_) / 8);
        free(dense_);
        dense_ = block;
        dense_bits_ = bits;
        return true;
    }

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

    uint32_t *dense_ = nullptr;
    uint32_t dense_bits_ = 0;
    int *slots_ = nullptr;
    uint8_t *used_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
};

// What tells one state of a store file from another. A file changed in place
// gets new times, unless the change falls within the file system's timestamp
// granule (a clock tick, or up to two seconds on some flash and FAT file
// systems) of the state read; so only a file whose times are older than that
// when it is opened is taken as known.
struct Stamp {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    struct timespec ctime;

    static Stamp of(const struct stat &st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
    bool operator==(const Stamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && same(mtime, o.mtime) && same(ctime, o.ctime);
    }
    static bool same(const struct timespec &a, const struct timespec &b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

constexpr time_t kSettled = 2;  // seconds, past the coarsest granule

bool settled(const struct timespec &t, const struct timespec &now)
{
    return t.tv_sec < now.tv_sec - kSettled;
}

// The last settled store file found sound, in this process: a sequence
// lock, so that the platform's locks stay the caller's (a reader that meets a
// writer checks the store, a writer that meets another leaves it to it).
// The count is odd while the stamp is written, 0 before there is one.
constexpr size_t kStampWords = (sizeof(Stamp) + 3) / 4;
std::atomic<uint32_t> g_sound_count{0};
std::atomic<uint32_t> g_sound[kStampWords];

bool is_sound(const Stamp &stamp)
{
    uint32_t count = g_sound_count.load(std::memory_order_acquire);
    if (count == 0 || (count & 1) != 0) return false;
    uint32_t words[kStampWords];
    // Acquire loads pair with the writer's release stores and keep the
    // count's second load after them (no fences: ThreadSanitizer knows the
    // ordering of atomics, not of fences).
    for (size_t i = 0; i < kStampWords; ++i) words[i] = g_sound[i].load(std::memory_order_acquire);
    if (g_sound_count.load(std::memory_order_relaxed) != count) return false;
    Stamp kept;
    memcpy(&kept, words, sizeof kept);
    return kept == stamp;
}

// The state of an open store: whether it is the one found sound, and the
// time before it was opened, which a sound result is weighed against.
struct Seen {
    Stamp stamp;
    struct timespec opened;
    bool known;
};

void remember_sound(const Seen &seen)
{
    if (seen.known || !settled(seen.stamp.mtime, seen.opened) || !settled(seen.stamp.ctime, seen.opened))
        return;
    uint32_t count = g_sound_count.load(std::memory_order_relaxed);
    if ((count & 1) != 0 || !g_sound_count.compare_exchange_strong(count, count + 1, std::memory_order_relaxed))
        return;
    uint32_t words[kStampWords] = {};
    memcpy(words, &seen.stamp, sizeof seen.stamp);
    // Release stores: a reader whose acquire load sees one of them sees the
    // count turned odd before it.
    for (size_t i = 0; i < kStampWords; ++i) g_sound[i].store(words[i], std::memory_order_release);
    g_sound_count.store(count + 2 == 0 ? 2 : count + 2, std::memory_order_release);
}

// Reads the open store at `fd` once, handing the line of `entry` to
// `on_entry` and every other byte, line ends included, to `on_other`, in
// order; `on_entry` returns 0 or a negative errno value to stop with. 0,
// -EBADMSG for a damaged store, or a negative errno value. In a store known
// sound only the line of `entry` is parsed and no line is checked again; a
// store found sound is remembered.
template <class OnEntry, class OnOther>
int scan_store(int fd, const Seen &seen, int entry, OnEntry on_entry, OnOther on_other)
{
    LineReader<OnOther> reader(fd, on_other);
    Line line;
    NumberSet numbers;
    Spelling wanted(entry);
    for (;;) {
        int rc = seen.known ? reader.next_named(wanted) : reader.next(false);
        if (rc == 0) {
            reader.finish();
            remember_sound(seen);
        }
        if (rc <= 0) return rc;
        line.text = reader.text();
        line.length = reader.length();
        line.crlf = reader.crlf();
        if (!parse_line(line.text, line.length, &line)) return -EBADMSG;
        if (line.is_entry && !seen.known) {
            rc = numbers.add(line.number);
            if (rc < 0) return rc;
            if (rc == 0) return -EBADMSG;
        }
        if (line.is_entry && line.number == entry) {
            reader.drop();
            if (rc = on_entry(line); rc < 0) return rc;
        }
    }
}

// Opens the store's file at `path` for reading into `fd`, with its metadata
// in `st`. Only a regular file is a store: a FIFO would block the open (hence
// O_NONBLOCK, which reads of a regular file ignore) and a device be read
// without end. 0, -EISDIR or -EINVAL for a file of another kind, or the
// negative errno of the open. `seen` says whether it is the file last found
// sound.
int open_store(const char *path, Fd *fd, struct stat *st, Seen *seen)
{
    // The coarse clock is the one file times are taken from.
    clock_gettime(CLOCK_REALTIME_COARSE, &seen->opened);
    Fd opened(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (opened.get() < 0) return -errno;
    if (::fstat(opened.get(), st) != 0) return -errno;
    if (S_ISDIR(st->st_mode)) return -EISDIR;
    if (!S_ISREG(st->st_mode)) return -EINVAL;
    seen->stamp = Stamp::of(*st);
    seen->known = is_sound(seen->stamp);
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
        if (size <= sizeof buf_ - used_) {
            memcpy(buf_ + used_, data, size);
            used_ += size;
            return error_;
        }
        // A run as long as the buffer goes out as it is.
        if (size >= sizeof buf_ && flush() == 0) return write_all(data, size);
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
        write_all(buf_, used_);
        used_ = 0;
        return error_;
    }

private:
    int write_all(const char *data, size_t size)
    {
        size_t done = 0;
        while (error_ == 0 && done < size) {
            ssize_t n = ::write(fd_, data + done, size - done);
            if (n < 0)
                error_ = -errno;
            else if (n == 0)
                error_ = -EIO;
            else
                done += static_cast<size_t>(n);
        }
        return error_;
    }

    int fd_;
    int error_ = 0;
    size_t used_ = 0;
    char buf_[16384];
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
    Seen seen{};
    int rc = open_store(store, &old, &st, &seen);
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
        rc = scan_store(
            old.get(), seen, entry,
            [&](const Line &line) {
                replaced = true;
                return writer.put_entry(entry, value, length, line.crlf);
            },
            [&](const char *bytes, size_t n) { writer.put(bytes, n); });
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
    Seen seen{};
    int rc = open_store(store_path(), &fd, &st, &seen);
    if (rc < 0) return rc;
    bool found = false;
    size_t length = 0;
    rc = scan_store(
        fd.get(), seen, entry,
        [&](const Line &line) {
            found = true;
            length = line.value_length;
            if (length < size) {
                memcpy(value, line.value, length);
                value[length] = '\0';
            }
            return 0;
        },
        [](const char *, size_t) {});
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
