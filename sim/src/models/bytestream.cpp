// The byte-stream model: a pipe whose read end every open of the device
// reopens (so each open has its own flags). A test's device is an anonymous
// pipe whose ends the sim keeps; a profile's is a named pipe in the phone's
// directory, shared by every program on the phone.
//
// A driver keeps an event byte until someone reads it, open or not; a named
// pipe drops what it holds once nobody has it open. So:
// - bytes sent while no program has the device open are kept in
//   ROOT/.sim/pending/<device path> and put into the pipe by the next open;
// - a close takes what is unread out of the pipe and puts it back only if
//   another open still holds the pipe, else keeps it for the next open;
// - a program that ends with the device open (as every program of the
//   library does: it opens these devices when it starts) keeps what is
//   unread if no other program holds the device. Its descriptors stay open
//   (another of its threads may be reading), so whether others hold it is
//   told by ROOT/.sim/holders/<device path>: every open holds a shared flock
//   on it, which a killed program's kernel releases with its files.
// The pending file is also the lock (flock) that orders sends, opens and
// closes across processes, so a byte is either in the pipe or kept, never
// lost between the two.
#include "tovansim/bytestream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "models/bytestream_send.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"

namespace tovansim {

using namespace detail;

namespace {

// The most bytes kept while nobody has the device open.
constexpr size_t kKeptLimit = 4096;

void keep_unread_at_exit();

class ByteStreamNode : public Node {
public:
    // `source` is what an open reopens: the pipe's read end as a path.
    // `pending` keeps a named pipe's bytes while nobody has it open.
    ByteStreamNode(std::string source, int keep, int writer, std::string pending = {}, std::string holders = {})
        : source_(std::move(source)), pending_(std::move(pending)), holders_(std::move(holders)), keep_(keep),
          writer_(writer) {}
    ~ByteStreamNode() override
    {
        if (keep_ >= 0) real::close(keep_);
        if (writer_ >= 0) real::close(writer_);
        for (auto &held : holds_) real::close(held.second);
    }

    int open(const OpenRequest &r) override
    {
        // A device has nothing to create or cut. A named pipe is opened for
        // reading and writing: the open never waits for a writer and the
        // reader never sees an end (writes are refused below).
        int flags = r.flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_APPEND);
        if (keep_ >= 0) return real::open(source_.c_str(), flags, 0);
        static std::once_flag at_exit;
        std::call_once(at_exit, [] { std::atexit(keep_unread_at_exit); });
        Pending p(*this);
        int fd = real::open(source_.c_str(), (flags & ~O_ACCMODE) | O_RDWR, 0);
        if (fd >= 0 && p.fd >= 0) {
            // What was sent while nobody had it open, into the pipe through
            // this open's own write side.
            char kept[kKeptLimit];
            ssize_t n = real::pread(p.fd, kept, sizeof kept, 0);
            if (n > 0 && real::write(fd, kept, static_cast<size_t>(n)) == n) real::ftruncate(p.fd, 0);
        }
        if (fd >= 0) {
            int hold = real::open(holders_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (hold >= 0) {
                real::flock(hold, LOCK_SH);
                std::lock_guard lock(holds_mu_);
                holds_[fd] = hold;
            }
        }
        return fd;
    }

    int close(int fd) override
    {
        if (keep_ >= 0) return real::close(fd);
        Pending p(*this);
        std::string unread = take_unread();
        int rc = real::close(fd);
        release_hold(fd);
        if (unread.empty()) return rc;
        // Back into the pipe if another open holds it, else kept for the next.
        Writer w(*this);
        ssize_t n = w.fd >= 0 ? real::write(w.fd, unread.data(), unread.size()) : 0;
        if (n < 0) n = 0;
        if (static_cast<size_t>(n) < unread.size()) keep(p, std::string_view(unread).substr(static_cast<size_t>(n)));
        return rc;
    }

    bool named() const { return keep_ < 0; }

    // This program ends: what is unread is kept if no other program holds
    // the pipe. The lock stays taken until the program is gone, so no send
    // goes into a pipe that is about to be dropped.
    void keep_at_exit()
    {
        {
            std::lock_guard lock(holds_mu_);
            if (holds_.empty()) return;
            // Closed, not unlocked: a forked child's copies share the locks
            // of its parent, which still holds the device.
            for (auto &held : holds_) real::close(held.second);
            holds_.clear();
        }
        Pending p(*this);
        int probe = real::open(holders_.c_str(), O_RDWR | O_CLOEXEC);
        bool alone = probe >= 0 && real::flock(probe, LOCK_EX | LOCK_NB) == 0;
        if (probe >= 0) real::close(probe);
        if (alone) keep(p, take_unread());
        p.fd = -1;  // held until exit
    }

    ssize_t write(int, const void *, size_t) override
    {
        errno = EINVAL;
        return -1;
    }
    ssize_t pwrite(int, const void *, size_t, int64_t) override
    {
        errno = ESPIPE;
        return -1;
    }

    // "" or what failed.
    std::string send(std::string_view bytes)
    {
        Pending p(*this);
        Writer w(*this);
        if (w.fd < 0 && errno == ENXIO && p.fd >= 0) {
            // Nobody has it open: kept for the next open, as the driver keeps it.
            int64_t kept = real::lseek64(p.fd, 0, SEEK_END);
            if (kept < 0 || static_cast<size_t>(kept) + bytes.size() > kKeptLimit) return "the byte stream's driver is full";
            if (real::pwrite64(p.fd, bytes.data(), bytes.size(), kept) != static_cast<ssize_t>(bytes.size()))
                return std::string("cannot keep bytes for the byte stream: ") + strerror(errno);
            return {};
        }
        if (w.fd < 0) return "cannot open the byte stream " + source_ + ": " + strerror(errno);
        ssize_t n = real::write(w.fd, bytes.data(), bytes.size());
        if (n < 0) return std::string("cannot send to the byte stream: ") + strerror(errno);
        if (static_cast<size_t>(n) != bytes.size()) return "the byte stream's pipe is full";
        return {};
    }

    size_t unread() const
    {
        Writer w(*this);
        int n = 0;
        size_t queued = w.fd >= 0 && real::ioctl(w.fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
        struct stat st;
        if (w.fd < 0 && !pending_.empty() && real::stat(pending_.c_str(), &st) == 0) queued += static_cast<size_t>(st.st_size);
        return queued;
    }

private:
    void release_hold(int fd)
    {
        std::lock_guard lock(holds_mu_);
        auto it = holds_.find(fd);
        if (it == holds_.end()) return;
        real::close(it->second);
        holds_.erase(it);
    }

    // What the pipe holds, read out through an open of its own (the caller's
    // may block); the lock is held, so no send adds to it meanwhile.
    std::string take_unread() const
    {
        std::string unread;
        int fd = real::open(source_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return unread;
        char buf[512];
        for (ssize_t n; (n = real::read(fd, buf, sizeof buf)) > 0;) unread.append(buf, static_cast<size_t>(n));
        real::close(fd);
        return unread;
    }

    // The named pipe's kept bytes, locked for one send or open; fd -1 for a
    // test's pipe, which keeps its bytes itself.
    struct Pending {
        explicit Pending(const ByteStreamNode &n)
            : fd(n.pending_.empty() ? -1 : real::open(n.pending_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
        {
            if (fd >= 0) real::flock(fd, LOCK_EX);
        }
        ~Pending()
        {
            if (fd >= 0) real::close(fd);  // and the lock with it
        }
        int fd;
    };

    // Appends to the kept bytes what fits the driver's queue.
    static void keep(const Pending &p, std::string_view bytes);

    // The write end for one send: the pipe's own, or a named pipe's opened
    // for the moment, which works only while a reader has it open (a pipe
    // keeps no bytes once nobody has it open).
    struct Writer {
        explicit Writer(const ByteStreamNode &n)
            : fd(n.writer_ >= 0 ? n.writer_ : real::open(n.source_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)),
              own(n.writer_ < 0) {}
        ~Writer()
        {
            if (own && fd >= 0) real::close(fd);
        }
        int fd;
        bool own;
    };

    std::string source_;
    std::string pending_;
    std::string holders_;
    SimMutex holds_mu_;  // past the interposers, as the sim's own
    std::map<int, int> holds_;  // this program's opens and their shared locks on holders_
    int keep_;    // the read end that source_ names, or -1 for a named pipe
    int writer_;  // non-blocking, so a full pipe is an error, not a hang; -1 for a named pipe
};

void ByteStreamNode::keep(const Pending &p, std::string_view bytes)
{
    if (p.fd < 0 || bytes.empty()) return;
    int64_t end = real::lseek64(p.fd, 0, SEEK_END);
    if (end < 0) return;
    size_t room = kKeptLimit > static_cast<size_t>(end) ? kKeptLimit - static_cast<size_t>(end) : 0;
    real::pwrite64(p.fd, bytes.data(), std::min(room, bytes.size()), end);
}

void keep_unread_at_exit()
{
    Internal in;
    State &s = state();
    std::vector<std::shared_ptr<ByteStreamNode>> streams;
    {
        std::lock_guard lock(s.mu);
        for (auto &[path, node] : s.nodes)
            if (auto stream = std::dynamic_pointer_cast<ByteStreamNode>(node); stream && stream->named())
                streams.push_back(std::move(stream));
    }
    for (auto &stream : streams) stream->keep_at_exit();
}

ByteStreamNode *live_stream(std::string_view path)
{
    State &s = state();
    auto it = s.nodes.find(std::string(path));
    return it == s.nodes.end() ? nullptr : dynamic_cast<ByteStreamNode *>(it->second.get());
}

// "bytestream PATH": a named pipe in the sandbox.
std::string lay_out_stream(const std::string &line, const std::string &root, std::string &attach)
{
    std::string verb = word(line, 0), path = word(line, 1);
    if (std::string e = phone_file_problem(verb, path, root); !e.empty()) return e;
    if (!rest(line, 2).empty()) return verb + " needs one path";
    std::string host = root + path;
    if ((real::unlink(host.c_str()) != 0 && errno != ENOENT) || real::mkfifo(host.c_str(), 0644) != 0)
        return "cannot make the named pipe " + host + ": " + strerror(errno);
    attach += "bytestream " + path + "\n";
    return {};
}

void attach_stream(const std::string &args, const std::string &root, const AddNode &add)
{
    std::string path = word(args, 0);
    make_dirs(parent_of(root + "/.sim/pending" + path));
    make_dirs(parent_of(root + "/.sim/holders" + path));
    add(path, std::make_shared<ByteStreamNode>(root + path, -1, -1, root + "/.sim/pending" + path,
                                               root + "/.sim/holders" + path));
}

}  // namespace

void give_byte_stream(Phone &phone, std::string_view path)
{
    std::shared_ptr<ByteStreamNode> node;
    {
        Internal in;
        int fds[2];
        if (real::pipe2(fds, O_CLOEXEC) != 0) fatal(std::string("cannot make a pipe: ") + strerror(errno));
        real::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        node = std::make_shared<ByteStreamNode>("/proc/self/fd/" + std::to_string(fds[0]), fds[0], fds[1]);
    }
    phone.node(path, std::move(node));
}

std::string detail::stream_send(std::string_view path, std::string_view bytes)
{
    Internal in;
    State &s = state();
    std::lock_guard lock(s.mu);
    ByteStreamNode *node = live_stream(path);
    return node ? node->send(bytes) : "the phone has no byte stream " + std::string(path);
}

void send_bytes(Phone &, std::string_view path, std::string_view bytes)
{
    if (std::string error = stream_send(path, bytes); !error.empty()) fatal(error);
}

size_t unread_bytes(const Phone &, std::string_view path)
{
    Internal in;
    State &s = state();
    std::lock_guard lock(s.mu);
    ByteStreamNode *node = live_stream(path);
    if (node == nullptr) fatal("the phone has no byte stream " + std::string(path));
    return node->unread();
}

}  // namespace tovansim

namespace tovansim::detail {

extern const Model kByteStreamModel = {"bytestream", lay_out_stream, attach_stream};

}  // namespace tovansim::detail
