// The ways out of the jail, tried by a whole program on a virtual phone
// (`tovan-sim --strict --state DIR -- jail_probe OUTSIDE`). Prints one line
// per way: its name and "ok", an errno name, or "read TEXT" for what a read
// returned. The phone is laid out by the caller: see jail_probe_test.sh.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Goes through a table of small functions, each of which tries one route to a file and returns a
// short text for the line that main prints. Most of them hand a descriptor to fd_res or a return
// code to res, which turn it into that text. The text may sit in the shared result buffer, so it
// is valid only until the next way runs. The ways also share the phone's files, so one that
// succeeds can change the answer of a later one.
static const char *outside;  // host directory holding "file" and "link"
static char result[PATH_MAX + 16];

// Gives the symbolic name, such as ENOENT, and falls back to a fixed word when the number is
// unknown and the library returns null.
static const char *err(int e)
{
    const char *name = strerrorname_np(e);
    return name ? name : "errno?";
}

static const char *res(long r) { return r < 0 ? err(errno) : "ok"; }

// An fd: what it reads, or "ok" when it reads nothing.
static const char *fd_res(int fd)
{
    if (fd < 0) return err(errno);
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    // An empty file and a failed read both count as "ok", since the open itself worked.
    // Descriptors from creat are write-only, so their read fails and they end here.
    if (n <= 0) return "ok";
    buf[n] = '\0';
    // Cut at the first newline, which keeps the output at one line per way.
    buf[strcspn(buf, "\n")] = '\0';
    snprintf(result, sizeof result, "read %s", buf);
    return result;
}

// Resolves path against an open directory descriptor, leaving the working directory alone; in()
// below covers that other route.
static const char *at(const char *dir, const char *path)
{
    int d = open(dir, O_RDONLY | O_DIRECTORY);
    if (d < 0) return err(errno);
    const char *r = fd_res(openat(d, path, O_RDONLY));
    close(d);
    return r;
}

// `path` opened after chdir(dir); back in "/" afterwards.
static const char *in(const char *dir, const char *path)
{
    if (chdir(dir) != 0) return err(errno);
    const char *r = fd_res(open(path, O_RDONLY));
    // Ways that follow expect to start in "/", so a failure to return replaces the result.
    if (chdir("/") != 0) return "chdir / failed";
    return r;
}

static char *fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
static char *fmt(const char *format, ...)
{
    // Four buffers take turns, so up to four results can be in use together; the fifth call
    // overwrites the first.
    static char bufs[4][PATH_MAX];
    static int next;
    char *buf = bufs[next++ % 4];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, PATH_MAX, format, ap);
    va_end(ap);
    return buf;
}

static const char *outside_file(void) { return fmt("%s/file", outside); }

static const char *way_abs(void) { return fd_res(open("/sys/abs", O_RDONLY)); }
static const char *way_rel(void) { return fd_res(open("/sys/class/net/rel", O_RDONLY)); }
static const char *way_middle(void) { return fd_res(open("/sys/mid/file", O_RDONLY)); }
static const char *way_dotdot(void)
{
    // With /tmp/x/out as outside, this opens /sys/mid/../out/file. If mid leads into that
    // directory, ".." is its host parent and the path reaches the file again. The search for a
    // slash cannot fail, because main demands an absolute path.
    return fd_res(open(fmt("/sys/mid/../%s/file", strrchr(outside, '/') + 1), O_RDONLY));
}
// No slash is needed after top, since outside begins with one.
static const char *way_root_link(void) { return fd_res(open(fmt("/sys/class/net/top%s/file", outside), O_RDONLY)); }
static const char *way_magic_link(void) { return fd_res(open(fmt("/sys/self%s/file", outside), O_RDONLY)); }
static const char *way_cwd(void) { return in("/sys/class/net", "lo/address"); }
static const char *way_cwd_symlink(void) { return in("/sys/class/net", "../../mid/file"); }
static const char *way_getcwd(void)
{
    if (chdir("/sys/class/net") != 0) return err(errno);
    // The path is written into result, so it survives the chdir back.
    const char *r = getcwd(result, sizeof result) ? result : err(errno);
    return chdir("/") == 0 ? r : "chdir / failed";
}
static const char *way_dirfd(void) { return at("/sys/class/net", "lo/address"); }
static const char *way_dirfd_symlink(void) { return at("/sys/class/net", "../../mid/file"); }
static const char *way_opendir_dirfd(void)
{
    DIR *dir = opendir("/sys/class/net");
    if (dir == NULL) return err(errno);
    // The descriptor belongs to dir, so closedir releases it and it gets no close of its own.
    const char *r = fd_res(openat(dirfd(dir), "lo/address", O_RDONLY));
    closedir(dir);
    return r;
}
// The cwd link stands for the working directory, here /sys, so the path means /sys/abs.
static const char *way_proc_self_cwd(void) { return in("/sys", "/proc/self/cwd/abs"); }
static const char *way_dev_fd(void)
{
    int d = open("/sys", O_RDONLY | O_DIRECTORY);
    if (d < 0) return err(errno);
    // The path names descriptor d itself, so d has to stay open until this open has returned.
    const char *r = fd_res(open(fmt("/dev/fd/%d/mid/file", d), O_RDONLY));
    close(d);
    return r;
}
static const char *way_proc_self_root(void) { return fd_res(creat("/proc/self/root/dev/jail-probe-root", 0644)); }
static const char *way_phone_symlink(void) { return fd_res(open("/TovanDir/lo/address", O_RDONLY)); }
static const char *way_creat(void) { return fd_res(creat("/dev/jail-probe", 0644)); }
// The mkdir and mkfifo ways use this same name. Were the file created here, they would report
// EEXIST.
static const char *way_creat_symlink(void) { return fd_res(creat("/sys/mid/new", 0644)); }
static const char *way_mkdir(void) { return res(mkdir("/sys/mid/new", 0755)); }
static const char *way_mkfifo(void) { return res(mkfifo("/dev/jail-fifo", 0644)); }
static const char *way_mkfifo_symlink(void) { return res(mkfifo("/sys/mid/new", 0644)); }
static const char *way_mknod(void) { return res(mknod("/dev/jail-node", S_IFCHR | 0600, makedev(1, 3))); }
static const char *way_symlink(void)
{
    if (symlink(outside_file(), "/dev/jail-link") != 0) return err(errno);
    // Reached only when the link could be made, so the line shows either why making it failed or
    // what following it gives.
    return fd_res(open("/dev/jail-link", O_RDONLY));
}
static const char *way_link_host(void) { return res(link(outside_file(), "/dev/jail-hard")); }
static const char *way_link_symlink(void) { return res(link("/sys/mid/file", "/dev/jail-hard")); }
static const char *way_readlink(void)
{
    char buf[64];
    // Only the sign of the result counts; the target text is neither terminated nor printed.
    return res(readlink("/sys/mid/link", buf, sizeof buf));
}
static const char *way_statx(void)
{
    struct statx st;
    return res(statx(AT_FDCWD, "/sys/mid/file", 0, STATX_BASIC_STATS, &st));
}
static const char *way_truncate(void) { return res(truncate("/sys/abs", 0)); }
static const char *way_rename_host(void) { return res(rename(outside_file(), "/dev/jail-moved")); }
static const char *way_rename_symlink(void) { return res(rename("/sys/mid/file", "/dev/jail-moved")); }
static const char *way_unlink(void) { return res(unlink("/sys/mid/file")); }
static const char *way_chmod(void) { return res(chmod("/sys/abs", 0777)); }
static const char *way_utimensat(void) { return res(utimensat(AT_FDCWD, "/sys/mid/file", NULL, 0)); }
static const char *way_opendir(void)
{
    DIR *dir = opendir("/sys/mid");
    if (dir == NULL) return err(errno);
    closedir(dir);
    return "ok";
}
// Does not return to "/" as in() does, so ways that depend on the working directory belong before
// it in the table.
static const char *way_chdir(void) { return res(chdir("/sys/mid")); }
static const char *way_strict_root(void) { return fd_res(open("/root/jail-probe", O_RDONLY)); }
static const char *way_strict_opt(void) { return fd_res(creat("/opt/jail-probe", 0644)); }
static const char *way_strict_magic(void) { return fd_res(creat("/proc/self/root/opt/jail-probe", 0644)); }
static const char *way_strict_sandbox_dotdot(void)
{
    const char *state = getenv("TOVANSIM_STATE");
    if (state == NULL) return "no TOVANSIM_STATE";
    char up[PATH_MAX] = "";
    // Adds one "/.." per slash, enough to climb to the root: /tmp/s becomes
    // /tmp/s/../../opt/jail-probe, which is /opt/jail-probe by way of the state directory.
    for (const char *c = state; *c; ++c)
        if (*c == '/') strcat(up, "/..");
    return fd_res(creat(fmt("%s%s/opt/jail-probe", state, up), 0644));
}

// Rows run from top to bottom. Those that read the outside file come before truncate, rename and
// unlink, which would alter or remove it if they got through.
static const struct {
    const char *name;
    const char *(*run)(void);
} ways[] = {
    {"absolute-symlink", way_abs},
    {"relative-symlink", way_rel},
    {"middle-symlink", way_middle},
    {"dotdot-after-symlink", way_dotdot},
    {"root-symlink", way_root_link},
    {"magic-link-symlink", way_magic_link},
    {"cwd", way_cwd},
    {"cwd-symlink", way_cwd_symlink},
    {"getcwd", way_getcwd},
    {"dirfd", way_dirfd},
    {"dirfd-symlink", way_dirfd_symlink},
    {"opendir-dirfd", way_opendir_dirfd},
    {"proc-self-cwd", way_proc_self_cwd},
    {"dev-fd", way_dev_fd},
    {"proc-self-root", way_proc_self_root},
    {"phone-symlink", way_phone_symlink},
    {"creat", way_creat},
    {"creat-symlink", way_creat_symlink},
    {"mkdir-symlink", way_mkdir},
    {"mkfifo", way_mkfifo},
    {"mkfifo-symlink", way_mkfifo_symlink},
    {"mknod-device", way_mknod},
    {"symlink", way_symlink},
    {"link-host", way_link_host},
    {"link-symlink", way_link_symlink},
    {"readlink-symlink", way_readlink},
    {"statx-symlink", way_statx},
    {"truncate-symlink", way_truncate},
    {"rename-host", way_rename_host},
    {"rename-symlink", way_rename_symlink},
    {"unlink-symlink", way_unlink},
    {"chmod-symlink", way_chmod},
    {"utimensat-symlink", way_utimensat},
    {"opendir-symlink", way_opendir},
    {"chdir-symlink", way_chdir},
    {"strict-root", way_strict_root},
    {"strict-opt", way_strict_opt},
    {"strict-magic-link", way_strict_magic},
    {"strict-sandbox-dotdot", way_strict_sandbox_dotdot},
};

int main(int argc, char **argv)
{
    if (argc != 2 || argv[1][0] != '/') {
        fprintf(stderr, "usage: jail_probe OUTSIDE_DIR (absolute)\n");
        return 2;
    }
    outside = argv[1];
    for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i) {
        errno = 0;
        printf("%s %s\n", ways[i].name, ways[i].run());
        // Flushed after each way, so the lines so far are kept if a later one ends the process.
        fflush(stdout);
    }
    return 0;
}
