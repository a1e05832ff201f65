// The readers of an event device, shared by every process of the phone
// without a daemon.
//
// Each open of an event device by a reader creates a named FIFO of its own under
// ROOT/.sim/listeners/<device path>/<pid>.<n> and hands the reader its fd
// (opened read-write, so that a read blocks rather than seeing end of file):
// blocking, O_NONBLOCK and select are the kernel's pipe's. A writer in any
// process lists the directory and writes the whole batch of records to each
// FIFO in one write of at most PIPE_BUF bytes, which the kernel makes atomic:
// a writer killed mid-event delivers all of it or nothing, and since every
// write is whole records and every read is rounded down to whole records, a
// read never splits one. A FIFO that no process holds any more (its reader
// closed it or died) refuses a write-only open with ENXIO, and the writer
// removes it. A full FIFO (64 KiB) refuses the batch: that reader loses the
// event, as a slow evdev client does. With no reader at all the event is
// dropped, as evdev drops events that no client has open.
//
// A FIFO rather than a datagram socket: unconnected sends to a Unix datagram
// socket stop at net.unix.max_dgram_qlen queued records (often 10), and its
// path may not exceed 108 bytes.
#pragma once

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>

#include "files.h"
#include "real.h"

namespace tovansim::detail {

// The most bytes one send delivers atomically.
inline constexpr size_t kListenerBatch = PIPE_BUF;

// The FIFOs a device's readers listen on. A name that starts with '.' is a
// FIFO being made: writers leave it alone until it is renamed into place.
class Listeners {
public:
    Listeners(const std::string &root, const std::string &device) : dir_(root + "/.sim/listeners" + device) {}

    // A new reader's fd, or -1 with errno.
    int open(int flags) const
    {
        static std::atomic<unsigned> opens{0};
        make_dirs(dir_);
        std::string name = std::to_string(real::getpid()) + "." + std::to_string(++opens);
        std::string making = dir_ + "/." + name;
        real::unlink(making.c_str());  // left by a dead process of the same pid
        if (real::mkfifo(making.c_str(), 0600) != 0) return -1;
        int fd = real::open(making.c_str(), O_RDWR | (flags & (O_NONBLOCK | O_CLOEXEC)));
        if (fd < 0 || real::rename(making.c_str(), (dir_ + "/" + name).c_str()) != 0) {
            int error = errno;
            if (fd >= 0) real::close(fd);
            real::unlink(making.c_str());
            errno = error;
            return -1;
        }
        return fd;
    }

    // Writes `bytes` (whole records, at most kListenerBatch) to every reader;
    // returns how many readers it reached.
    int send(const void *bytes, size_t size) const
    {
        int reached = 0;
        DIR *dir = real::opendir(dir_.c_str());
        if (dir == nullptr) return 0;  // nobody ever opened the device
        while (dirent64 *e = readdir64(dir)) {  // 64-bit inode numbers on 32-bit builds
            if (e->d_name[0] == '.') continue;
            if (send_to(e->d_name, bytes, size) > 0) ++reached;
        }
        real::closedir(dir);
        return reached;
    }

    // Writes `bytes` to the reader of the FIFO `name`: 1 when it got them, 0
    // when its FIFO is full (it loses them), -1 when no reader holds the FIFO
    // any more (and it is removed).
    int send_to(const std::string &name, const void *bytes, size_t size) const
    {
        std::string path = dir_ + "/" + name;
        // Whether its reader still holds it; the write goes through a
        // read-write open so that a reader closing in between cannot
        // raise SIGPIPE here.
        int probe = real::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) {
            int error = errno;
            if (error == ENXIO) real::unlink(path.c_str());
            return error == ENXIO || error == ENOENT ? -1 : 0;
        }
        real::close(probe);
        int fd = real::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 0;
        // Full: this reader loses the event.
        bool sent = real::write(fd, bytes, size) == static_cast<ssize_t>(size);
        real::close(fd);
        return sent ? 1 : 0;
    }

    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

}  // namespace tovansim::detail
