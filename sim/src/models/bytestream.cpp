// The byte-stream model: a pipe whose read end every open of the device
// reopens (so each open has its own flags). A test's device is an anonymous
// pipe whose ends the sim keeps; a profile's is a named pipe in the phone's
// directory, shared by every program on the phone.
//
// A driver keeps an event byte until someone reads it, open or not; a named
// pipe drops what it holds once nobody has it open. So bytes sent while no
// program has the device open are kept in ROOT/.sim/pending/<device path>
// and put into the pipe by the next open. That file is also the lock (flock)
// that orders sends and opens across processes, so a byte is either in the
// pipe or kept, never lost between the two; a lock of a killed process is
// released with its files.
#include "tovansim/bytestream.h"

#include <cerrno>
#include <cstring>
#include <string>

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

class ByteStreamNode : public Node {
public:
    // `source` is what an open reopens: the pipe's read end as a path.
    // `pending` keeps a named pipe's bytes while nobody has it open.
    ByteStreamNode(std::string source, int keep, int writer, std::string pending = {})
        : source_(std::move(source)), pending_(std::move(pending)), keep_(keep), writer_(writer) {}
    ~ByteStreamNode() override
    {
        if (keep_ >= 0) real::close(keep_);
        if (writer_ >= 0) real::close(writer_);
    }

    int open(const OpenRequest &r) override
    {
        // A device has nothing to create or cut. A named pipe is opened for
        // reading and writing: the open never waits for a writer and the
        // reader never sees an end (writes are refused below).
        int flags = r.flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_APPEND);
        if (keep_ >= 0) return real::open(source_.c_str(), flags, 0);
        Pending p(*this);
        int fd = real::open(source_.c_str(), (flags & ~O_ACCMODE) | O_RDWR, 0);
        if (fd >= 0 && p.fd >= 0) {
            // What was sent while nobody had it open, into the pipe through
            // this open's own write side.
            char kept[kKeptLimit];
            ssize_t n = real::pread(p.fd, kept, sizeof kept, 0);
            if (n > 0 && real::write(fd, kept, static_cast<size_t>(n)) == n) real::ftruncate(p.fd, 0);
        }
        return fd;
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
    int keep_;    // the read end that source_ names, or -1 for a named pipe
    int writer_;  // non-blocking, so a full pipe is an error, not a hang; -1 for a named pipe
};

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
    add(path, std::make_shared<ByteStreamNode>(root + path, -1, -1, root + "/.sim/pending" + path));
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
