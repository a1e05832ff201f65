// A device node of the virtual phone: what an fd handed out by the jail
// stands for, with the operations a kernel file has. Every open file of a
// node is backed by a real kernel object (the sandbox file, a socketpair, ...)
// whose fd the caller holds, so select/poll readiness is that object's own:
// a node that must become readable makes its backing object readable.
//
// The fd-family interposers apply the phone's faults, scripted reads and
// records around these operations; a node only does what its kind of file
// does. Duplicated fds share their node.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tovansim/phone.h"

namespace tovansim {

// One open of a node.
struct OpenRequest {
    std::string phone_path;
    std::string host_path;  // the file in the sandbox that stands for the node
    int flags;              // as the caller gave them (O_LARGEFILE added where due)
    mode_t mode;
};

class Node {
public:
    virtual ~Node() = default;

    // Returns the backing fd of a new open, or -1 with errno.
    virtual int open(const OpenRequest &request);
    virtual ssize_t read(int fd, void *buf, size_t count);
    // Offsets are 64-bit whatever the caller's off_t is.
    virtual ssize_t pread(int fd, void *buf, size_t count, int64_t offset);
    virtual ssize_t write(int fd, const void *buf, size_t count);
    virtual ssize_t pwrite(int fd, const void *buf, size_t count, int64_t offset);
    virtual int64_t lseek(int fd, int64_t offset, int whence);
    // How many record bytes `request` carries, for the request log.
    virtual size_t record_size(unsigned long request) const;
    // Whether a driver answers the device's requests. The file's own
    // (FIONBIO, FIOASYNC, FIOCLEX, FIONCLEX) never reach ioctl: the backing object
    // answers them. A request nobody knows is ENOTTY, as from the kernel,
    // and recorded; only tovan-sim --strict reports it on stderr.
    virtual bool has_driver() const { return false; }
    // Without a driver: FIONREAD as the backing object answers it, ENOTTY
    // for anything else.
    virtual IoctlResult ioctl(int fd, unsigned long request, void *arg);
    virtual void *mmap(void *addr, size_t length, int prot, int flags, int fd, int64_t offset);
    virtual int close(int fd);
    // Whether a write can block the caller (the sim's lock is released around it).
    virtual bool blocking() const { return false; }
};

// A regular file or directory of the sandbox.
class FileNode : public Node {};

// A sysfs or procfs attribute: each write replaces the value, and the
// attribute's mode decides which opens it allows, even for root.
class AttributeNode : public Node {
public:
    int open(const OpenRequest &request) override;
    ssize_t write(int fd, const void *buf, size_t count) override;
};

// An ioctl device: requests go to the handler.
class DeviceNode : public Node {
public:
    DeviceNode(IoctlHandler handler, RecordSize size)
        : handler_(std::move(handler)), size_(std::move(size)) {}
    size_t record_size(unsigned long request) const override;
    bool has_driver() const override { return static_cast<bool>(handler_); }
    IoctlResult ioctl(int fd, unsigned long request, void *arg) override;

private:
    IoctlHandler handler_;
    RecordSize size_;
};

// An event device: each open gets one end of a fresh socketpair; the other
// end (the peer of the latest open) is the test's. A report device instead
// has one byte-stream pair for its whole life, as a driver keeps its reports
// until someone reads them: every open gets a duplicate of the device's end
// (so they share its file status flags), and the peer exists from the start.
class StreamNode : public Node {
public:
    explicit StreamNode(int type) : type_(type) {}
    struct Reports {};
    explicit StreamNode(Reports);
    ~StreamNode() override;
    int open(const OpenRequest &request) override;
    bool blocking() const override { return true; }
    int peer() const { return peer_; }

private:
    int type_;
    int peer_ = -1;
    int device_ = -1;  // a report device's own end
};

}  // namespace tovansim
