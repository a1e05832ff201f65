// A file descriptor owned by one scope, for the platform libraries. Each of
// them is its own shared object, so the class lives here whole, inline.
#pragma once

#include <errno.h>
#include <unistd.h>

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
    void swap(Fd &other)
    {
        int fd = fd_;
        fd_ = other.fd_;
        other.fd_ = fd;
    }
    // Closes now, for a caller that reports the outcome: a file system may
    // give a write's error only here. 0, or the negative errno of close, left
    // in errno too. Never retried, not even after EINTR: Linux has released
    // the descriptor whatever close says, and a second close could take one
    // that another thread has just been given.
    int close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : -errno;
    }

private:
    int fd_;
};
