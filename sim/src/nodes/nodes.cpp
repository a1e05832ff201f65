// The node kinds every phone has: plain files, attributes, ioctl devices and
// event streams.
#include "tovansim/node.h"

#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cerrno>

#include "real.h"

namespace tovansim {

int Node::open(const OpenRequest &r) { return real::open(r.host_path.c_str(), r.flags, r.mode); }
ssize_t Node::read(int fd, void *buf, size_t count) { return real::read(fd, buf, count); }
ssize_t Node::pread(int fd, void *buf, size_t count, int64_t offset)
{
    return real::pread64(fd, buf, count, offset);
}
ssize_t Node::write(int fd, const void *buf, size_t count) { return real::write(fd, buf, count); }
ssize_t Node::pwrite(int fd, const void *buf, size_t count, int64_t offset)
{
    return real::pwrite64(fd, buf, count, offset);
}
int64_t Node::lseek(int fd, int64_t offset, int whence) { return real::lseek64(fd, offset, whence); }
// Reads the argument size encoded in the request number itself, so one built as _IOR('x', 1, int)
// gives 4. DeviceNode falls back here when it has no size function.
size_t Node::record_size(unsigned long request) const { return _IOC_SIZE(request); }
// A file without a driver: FIONREAD as the backing object answers it (what
// is left of a regular file, what a pipe or socket holds), nothing else.
IoctlResult Node::ioctl(int fd, unsigned long request, void *arg)
{
    if (request != FIONREAD) return {-1, ENOTTY};
    int result = real::ioctl(fd, request, arg);
    // errno is read only on failure, as a successful call may leave an old value in it.
    return {result, result < 0 ? errno : 0};
}
void *Node::mmap(void *addr, size_t length, int prot, int flags, int fd, int64_t offset)
{
    return real::mmap64(addr, length, prot, flags, fd, offset);
}
int Node::close(int fd) { return real::close(fd); }

int AttributeNode::open(const OpenRequest &r)
{
    struct stat st;
    // The mode bits are checked here because the kernel lets a privileged process past them: a
    // 0444 file opened O_WRONLY fails with EACCES even for root. One matching bit among owner,
    // group and others is enough to go on to Node::open, which still meets the host's own check.
    if (real::stat(r.host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // O_RDONLY is 0, so the access mode has to be masked out and compared, not tested as a
        // bit.
        int access = r.flags & O_ACCMODE;
        bool wants_read = access == O_RDONLY || access == O_RDWR;
        bool wants_write = access == O_WRONLY || access == O_RDWR;
        if ((wants_read && !(st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH))) ||
            (wants_write && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))) {
            errno = EACCES;
            return -1;
        }
    }
    return Node::open(r);
}

ssize_t AttributeNode::write(int fd, const void *buf, size_t count)
{
    // Each write replaces the whole value, wherever the descriptor's offset stands. Without the
    // cut, "5\n" written over "1000\n" would leave "5\n00\n".
    ssize_t done = real::pwrite(fd, buf, count, 0);
    if (done >= 0 && real::ftruncate(fd, done) != 0) return -1;
    return done;
}

size_t DeviceNode::record_size(unsigned long request) const
{
    return size_ ? size_(request) : Node::record_size(request);
}

IoctlResult DeviceNode::ioctl(int fd, unsigned long request, void *arg)
{
    return handler_ ? handler_(request, arg) : Node::ioctl(fd, request, arg);
}

StreamNode::StreamNode(Reports) : type_(SOCK_STREAM)
{
    int sv[2];
    if (real::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
        device_ = sv[0];
        peer_ = sv[1];
    }
}

StreamNode::~StreamNode()
{
    if (peer_ >= 0) real::close(peer_);
    if (device_ >= 0) real::close(device_);
}

int StreamNode::open(const OpenRequest &r)
{
    if (device_ >= 0) {
        // Reports devices hand out duplicates of one socket end, so what the peer has sent waits
        // there between opens.
        int fd = real::fcntl(device_, (r.flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
        if (fd < 0) return -1;
        int flags = real::fcntl(device_, F_GETFL);
        // Duplicates share their status flags, so the latest open decides blocking for the earlier
        // descriptors too.
        real::fcntl(fd, F_SETFL, (r.flags & O_NONBLOCK) ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
        return fd;
    }
    int sv[2];
    int type = type_ | ((r.flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0);
    if (real::socketpair(AF_UNIX, type, 0, sv) != 0) return -1;
    if (r.flags & O_NONBLOCK) real::fcntl(sv[0], F_SETFL, O_NONBLOCK);
    // A new open gets a fresh pair. Closing the old peer hangs up on the previous opener, and the
    // caller owns sv[0] while the node keeps sv[1].
    if (peer_ >= 0) real::close(peer_);
    peer_ = sv[1];
    return sv[0];
}

}  // namespace tovansim
