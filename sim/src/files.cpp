/*
 * Creates, writes, reads and deletes host files and formats phone paths, keeping no state between
 * calls. Failures are handled in two ways: make_dirs, write_file and phone_path end the process
 * through fatal, while write_whole and the two-argument read_file return false and leave the
 * decision to the caller. remove_tree reports nothing.
 */
#include "files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "real.h"

namespace tovansim::detail {

void fatal(const std::string &what)
{
    std::string line = "tovansim: " + what + "\n";
    real::write(2, line.data(), line.size());
    abort();
}

void make_dirs(const std::string &host)
{
    // For /a/b this makes /a, then /a/b: a prefix ends before each later slash and at the end of
    // the string. Starting at 1 skips the leading slash, and EEXIST lets levels that exist pass.
    for (size_t i = 1; i <= host.size(); ++i) {
        if (i != host.size() && host[i] != '/') continue;
        std::string part = host.substr(0, i);
        if (real::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            fatal("cannot make " + part + ": " + strerror(errno));
    }
}

void write_file(const std::string &host, std::string_view contents, unsigned mode)
{
    int fd = real::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) fatal("cannot write " + host + ": " + strerror(errno));
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = real::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) fatal("cannot write " + host);
        done += static_cast<size_t>(n);
    }
    real::close(fd);
}

bool write_whole(const std::string &host, std::string_view contents)
{
    // The temporary lies beside the target, so the rename stays within one directory.
    std::string temporary = host + ".new";
    int fd = real::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = real::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == contents.size() && real::close(fd) == 0;
    if (ok && real::rename(temporary.c_str(), host.c_str()) == 0) return true;
    // unlink may change errno, and the caller needs the earlier error.
    int error = errno;
    real::unlink(temporary.c_str());
    errno = error;
    return false;
}

bool read_file(const std::string &host, std::string &out)
{
    out.clear();
    int fd = real::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n;
    while ((n = real::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    int error = errno;
    real::close(fd);
    errno = error;
    return n == 0;
}

std::string read_file(const std::string &host)
{
    std::string out;
    read_file(host, out);
    return out;
}

void remove_tree(const std::string &host)
{
    struct stat st;
    // lstat does not follow a symlink, so a link is unlinked and the tree it points to stays.
    if (real::lstat(host.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *dir = real::opendir(host.c_str())) {
            while (dirent64 *e = readdir64(dir)) {  // 64-bit inode numbers on 32-bit builds
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                remove_tree(host + "/" + e->d_name);
            }
            real::closedir(dir);
        }
        real::rmdir(host.c_str());
    } else {
        real::unlink(host.c_str());
    }
}

// /a/b gives /a, /a gives an empty string, and a path without a slash comes back whole.
std::string parent_of(const std::string &path) { return path.substr(0, path.rfind('/')); }

std::string phone_path(const char *format, ...)
{
    char path[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(path, sizeof path, format, args);
    va_end(args);
    // vsnprintf returns the length it needed: 255 fits with the terminator, 256 would be cut.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) fatal(std::string("cannot format a path from ") + format);
    return path;
}

}  // namespace tovansim::detail
