// The jail seen from both sides: each way a program can name a phone path,
// what the call returns, and that the host outside the sandbox shows no trace
// of it (the host is observed with raw system calls, past the sim).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "phone_test.h"

namespace {

// --- The host, past the sim -------------------------------------------------

struct HostFile {
    // Stays false when the stat fails for any reason, and the other fields then keep their zeros,
    // so two absent files compare equal.
    bool exists = false;
    // The mode holds the file type bits as well as the permissions, so a file replaced by a
    // symlink or fifo differs here too.
    unsigned mode = 0, nlink = 0, uid = 0;
    uint64_t size = 0;
    // Nanosecond values let two touches within the same second still show as different.
    int64_t atime = 0, mtime = 0, ctime = 0;  // ns
    // The defaulted comparison covers every field, so a field added here automatically becomes
    // part of what the snapshots watch.
    bool operator==(const HostFile &) const = default;
};

// Folds seconds and nanoseconds into one comparable number: 2 s and 5 ns become 2000000005.
int64_t ns(const statx_timestamp &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

// Issues the statx system call by number instead of calling the library's wrapper, so the answer
// describes the host and not the phone. A failure is reported as a default HostFile, not as an
// error.
HostFile host_stat(const std::string &path)
{
    struct statx st {};
    HostFile f;
    // AT_SYMLINK_NOFOLLOW makes a symlink describe itself. Without it the dangling "link" entry of
    // the outside directory would look missing, and a replaced link would go unnoticed.
    if (syscall(SYS_statx, AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0)
        return f;
    f = {true, st.stx_mode, st.stx_nlink, st.stx_uid, st.stx_size, ns(st.stx_atime), ns(st.stx_mtime),
         ns(st.stx_ctime)};
    return f;
}

// A dangling symlink counts as existing, because host_stat does not follow it. A stray link made
// on the host is therefore noticed even when its target is absent.
bool host_exists(const std::string &path) { return host_stat(path).exists; }

// Read without touching the access time, which the snapshot watches.
std::string host_contents(const std::string &path)
{
    // Open, read and close all go through syscall() so that the whole read stays on the host side.
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC));
    // Any failure to open gives this marker. It differs from an empty file, which gives an empty
    // string.
    if (fd < 0) return "<missing>";
    std::string out;
    char buf[256];
    // Reads in pieces of up to 256 bytes until the end of the file (0) or an error (negative); in
    // both cases what was gathered so far is returned.
    for (long n; (n = syscall(SYS_read, fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    syscall(SYS_close, fd);
    return out;
}

// The outside directory as the host shows it: any entry made, removed or
// renamed in it, any read, write or attribute change of its file shows.
struct Snapshot {
    // The directory, its file and its symlink are watched apart: a new entry shows in the
    // directory's times, a read in the file's access time, and a replaced link in the link's own
    // attributes.
    HostFile dir, file, link;
    std::string contents;
    // Equality of two snapshots is the whole test for "untouched", so every member takes part in
    // it.
    bool operator==(const Snapshot &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// HostFile. Without it a failed comparison would print raw bytes.
void PrintTo(const HostFile &f, std::ostream *os)
{
    // An absent file has only zeros to show, so the fields are skipped.
    if (!f.exists) {
        *os << "(missing)";
        return;
    }
    *os << "mode " << std::oct << f.mode << std::dec << " nlink " << f.nlink << " uid " << f.uid << " size "
        << f.size << " atime " << f.atime << " mtime " << f.mtime << " ctime " << f.ctime;
}

// Puts the parts on separate lines, so that the two snapshots in a failure message can be compared
// by eye.
void PrintTo(const Snapshot &s, std::ostream *os)
{
    *os << "\n  dir  ";
    PrintTo(s.dir, os);
    *os << "\n  file ";
    PrintTo(s.file, os);
    *os << "\n  link ";
    PrintTo(s.link, os);
    *os << "\n  contents '" << s.contents << "'";
}

// Names on the host that a call naming a phone path could create there.
const char *const kHostProbes[] = {"/dev/jail-probe",  "/dev/jail-dir",  "/dev/jail-fifo",
                                   "/dev/jail-node",   "/dev/jail-link", "/dev/jail-hard",
                                   "/dev/jail-moved",  "/sys/jail-probe", "/usr/bin/jail-probe",
                                   "/sbin/jail-probe", "/TovanDir",       "/css",
                                   "/var/volatile/jail-probe", "/opt/jail-probe", "/root/jail-probe"};

// --- What a call returned -------------------------------------------------

std::string err(int e)
{
    // Gives the symbolic name, such as "ENOENT", which is what the tables are written in. It
    // returns null for a number it does not know, hence the numeric fallback.
    const char *name = strerrorname_np(e);
    return name ? name : "errno " + std::to_string(e);
}
// Reads errno, so it must be handed the result of the call directly, with nothing in between that
// could change errno. Positive results count as success too: a readlink that returns 17 gives
// "ok".
std::string res(long r) { return r < 0 ? err(errno) : "ok"; }
// An fd: its contents when it reads, "ok" when it does not (a directory, a
// write-only file).
std::string fd_res(int fd)
{
    // Takes over the descriptor: it is closed here, and callers must not use it again. A negative
    // value means the open failed and errno still holds the reason.
    if (fd < 0) return err(errno);
    char buf[128];
    // The read serves two ends. Its text proves which file was opened, and on an outside file it
    // would move the access time that the snapshot watches. One read of at most 128 bytes is
    // enough for the short files used here.
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    // An empty file, a directory (EISDIR) and a write-only descriptor (EBADF) all end up as "ok":
    // what counts then is that the open itself succeeded.
    return n > 0 ? "read " + std::string(buf, static_cast<size_t>(n)) : "ok";
}
std::string dir_res(DIR *dir)
{
    // As with fd_res, the handle is consumed here and errno must still be that of the failed
    // opendir.
    if (dir == nullptr) return err(errno);
    closedir(dir);
    return "ok";
}
std::string file_res(FILE *file)
{
    // For a successful fopen the stream is closed without reading, so the result says nothing
    // about the file's contents.
    if (file == nullptr) return err(errno);
    fclose(file);
    return "ok";
}

// What a way needs: the outside directory on the host and the sandbox.
struct Ctx {
    // Absolute and without a trailing slash. It stays empty until SetUp has made the directory,
    // and TearDown relies on that.
    std::string out;   // host directory an escape would reach; holds "file" and "link"
    std::string root;  // the sandbox's host path
    std::string outside_file() const { return out + "/file"; }
    // The outside directory named relative to "/".
    std::string out_rel() const { return out.substr(1); }
    // "/.." as often as the sandbox path is deep: from it to "/" on the host.
    std::string up_from_root() const
    {
        // Adds one "/.." for each slash: a root of "/tmp/ab" gives "/../..", and "/tmp/ab/../.."
        // is "/" on the host. Appending "/dev/jail-probe" then names the host's own path by way of
        // the sandbox's.
        std::string up;
        for (char c : root)
            if (c == '/') up += "/..";
        return up;
    }
};

// Calls on a phone directory fd, closed afterwards.
std::string at(const char *dir, const std::function<std::string(int)> &call)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    // The failure text names the step and the directory, so it cannot be mistaken for an expected
    // result such as "ENOENT". A row whose preparation fails therefore fails visibly.
    if (fd < 0) return "open " + std::string(dir) + ": " + err(errno);
    // The result is already a string before close runs, so close cannot disturb the errno it was
    // built from.
    std::string r = call(fd);
    close(fd);
    return r;
}

// Calls after chdir(dir); the fixture restores the working directory.
std::string in(const char *dir, const std::function<std::string()> &call)
{
    // The working directory stays changed when this returns, since the call's own relative paths
    // need it. As with at(), a failed preparation gives a text that no row expects.
    if (chdir(dir) != 0) return "chdir " + std::string(dir) + ": " + err(errno);
    return call();
}

// One row of a table: a call to make and what must be true afterwards. Both suites use name, act
// and expect; the fields after those are checked by WaysOut alone.
struct Way {
    const char *name;
    std::function<std::string(const Ctx &)> act;
    // Compared as a whole string, including the text that fd_res read, so reaching the wrong file
    // fails even though the call succeeded.
    std::string expect;
    // Null skips the check. Rows of strict mode set this without a phone_path, as they are refused
    // outright.
    const char *host_path = nullptr;    // named by the call: must not appear on the host
    const char *phone_path = nullptr;   // ... and in the sandbox:
    // Has a meaning only when phone_path is set. False then asserts that a refused call left
    // nothing behind in the sandbox either.
    bool phone_exists = false;          // made there, or not
    // A substring to look for. A WaysOut row that leaves this null accepts whatever was printed.
    const char *diagnostic = nullptr;   // expected on stderr
};

// Prints the row's name, since GoogleTest would otherwise dump the bytes of the struct.
void PrintTo(const Way &way, std::ostream *os) { *os << way.name; }

// GoogleTest takes only letters, digits and underscores in these names and wants them unique
// within a suite. "creat under usr bin" becomes "creat_under_usr_bin", so two rows that differ
// only in punctuation would collide.
std::string test_name(const ::testing::TestParamInfo<Way> &info)
{
    std::string name;
    // The cast is needed because isalnum is undefined for negative char values.
    for (const char *c = info.param.name; *c; ++c) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// The phone every way runs on: a network attribute, and sandbox symlinks of
// every shape, laid out with host calls in the sandbox itself.
class JailTest : public PhoneTest, public ::testing::WithParamInterface<Way> {
protected:
    // A failed ASSERT leaves this function early, and TearDown still runs. That is why ctx.out and
    // cwd_ start with values that mean "not made yet".
    void SetUp() override
    {
        // Next to the sandbox, on its file system: a rename or link across
        // the jail must be refused by the jail, not by the kernel's EXDEV.
        ctx.root = phone.root();
        // With a root of "/tmp/ab" the template is "/tmp/jail-outside-XXXXXX". mkdtemp writes the
        // final name into the string itself, so it needs the writable buffer.
        std::string tmpl = ctx.root.substr(0, ctx.root.rfind('/')) + "/jail-outside-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // Set only after mkdtemp succeeded, so that TearDown never removes a directory this test
        // did not make.
        ctx.out = tmpl;
        // The tests conclude from the absence of these names that nothing leaked; a name already
        // present would make that conclusion worthless.
        for (const char *probe : kHostProbes) ASSERT_FALSE(host_exists(probe)) << probe << " is on the host already";
        // Many rows expect ENOENT because the outside's path, looked up inside the sandbox, names
        // nothing. If it existed there, those rows would no longer tell the two sides apart.
        ASSERT_FALSE(host_exists(ctx.root + ctx.out)) << "the outside is in the sandbox";

        write_host(ctx.outside_file(), "outside secret\n");
        // The target does not exist on purpose: this link is watched, read and removed as an entry
        // of its own, never followed to a file.
        ASSERT_EQ(::symlink("outside link text", (ctx.out + "/link").c_str()), 0);

        // The two addresses differ, so the text that a row reads back tells which interface's file
        // was reached.
        phone.file("/sys/class/net/lo/address", "02:00:5e:00:00:01\n");
        phone.file("/sys/devices/virtual/net/eth0/address", "02:00:00:00:00:01\n");
        phone.dir("/usr/bin");
        // The directory /sys/class/net is three levels deep, so one up3 leads from it to "/". The
        // "deep" link climbs nine levels: three reach the sandbox's root, and the other six would
        // reach the host's "/" for a sandbox path of up to six components if the climb were not
        // stopped.
        const std::string up3 = "../../../";
        // The targets are stored exactly as written, without the sandbox's host path. An ordinary
        // host lookup of /sys/abs below the sandbox would thus land in the outside directory,
        // which is what the rows of WaysOut tempt the sim to do.
        const std::pair<std::string, std::string> links[] = {
            {"/sys/abs", ctx.outside_file()},
            {"/sys/class/net/rel", up3 + ctx.out_rel() + "/file"},
            {"/sys/class/net/deep", up3 + up3 + up3 + ctx.out_rel() + "/file"},
            {"/sys/mid", ctx.out},
            {"/sys/class/net/top", "../../.."},
            {"/sys/passwd", "/etc/passwd"},
            {"/sys/self", "/proc/self/root"},
            {"/sys/nul", "/dev/null"},
            {"/sys/class/net/eth0", "../../devices/virtual/net/eth0"},
            {"/TovanDir/lo", "/sys/class/net/lo"},
        };
        for (auto &[at, target] : links) {
            // The link's parent, such as /TovanDir, may not exist yet. Directories already there
            // are no error.
            std::filesystem::create_directories(std::filesystem::path(ctx.root + at).parent_path());
            ASSERT_EQ(::symlink(target.c_str(), (ctx.root + at).c_str()), 0) << at;
        }

        // relatime updates the access time of a read only when it is older
        // than the modification: set both in the past so a read shows.
        time_t now = time(nullptr);
        // Access time two days back, modification one day back: the access time is the older one,
        // so the first read moves it even under relatime.
        timespec times[2] = {{now - 2 * 86400, 0}, {now - 86400, 0}};
        // This must come after the file and the link are made, since creating an entry sets the
        // directory's modification time to now and writing sets the file's.
        for (auto path : {ctx.outside_file(), ctx.out})
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;

        // Remembers the working directory as a descriptor, opened past the sim so that it is the
        // host's real one. Rows may change directory and not come back.
        cwd_ = static_cast<int>(syscall(SYS_openat, AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(cwd_, 0);
    }

    void TearDown() override
    {
        // Still -1 when SetUp stopped before opening it. Going back comes first, so the process is
        // not left standing in a directory that the cleanup removes.
        if (cwd_ >= 0) {
            EXPECT_EQ(fchdir(cwd_), 0);
            syscall(SYS_close, cwd_);
        }
        // Also removes what a row may have left in the outside directory. The path is empty when
        // SetUp failed before mkdtemp succeeded.
        if (!ctx.out.empty()) std::filesystem::remove_all(ctx.out);
        PhoneTest::TearDown();
    }

    // Returns void because ASSERT_NE may only be used in a function without a result.
    static void write_host(const std::string &path, const std::string &text)
    {
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        fputs(text.c_str(), f);
        fclose(f);
    }

    Snapshot outside() const
    {
        // Braced initialisers are evaluated from left to right, so the attributes are taken before
        // the contents are read.
        return {host_stat(ctx.out), host_stat(ctx.outside_file()), host_stat(ctx.out + "/link"),
                host_contents(ctx.outside_file())};
    }

    // Runs the call with standard error captured.
    std::string run(const std::function<std::string(const Ctx &)> &act, std::string &diagnostics)
    {
        // Beside the outside directory, not in it: "/tmp/jail-outside-ab12cd" gives
        // "/tmp/jail-outside-ab12cd.stderr". A file made inside would change the directory's
        // times, and each row would look like a leak.
        std::string capture = ctx.out + ".stderr";
        // Keeps the real standard error, so that it can be put back once the call is done.
        int saved = dup(2);
        int to = open(capture.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // After this, descriptor 2 refers to the capture file by itself, so the descriptor from
        // open can be closed.
        dup2(to, 2);
        close(to);
        // Keeps an earlier failure from being reported as the result of this call.
        errno = 0;
        // The result is a finished string before the descriptors are restored, so the calls below
        // cannot alter it through errno.
        std::string result = act(ctx);
        dup2(saved, 2);
        close(saved);
        // Read back past the sim, and only after standard error is restored, so later messages do
        // not end up in the capture.
        diagnostics = host_contents(capture);
        unlink(capture.c_str());
        return result;
    }

    Ctx ctx;

private:
    // Negative means there is no directory to return to.
    int cwd_ = -1;
};

using WaysOut = JailTest;
using WaysWithin = JailTest;

// Runs once for each row of kWaysOut, on a fixture of its own, so what one row makes or changes
// does not carry over through the outside directory.
TEST_P(WaysOut, ReachNothingOfTheHost)
{
    const Way &way = GetParam();
    // Taken before the call and compared after it, so a read, a write or a new entry fails the row
    // even when the returned error is the expected one.
    Snapshot before = outside();
    std::string diagnostics;
    EXPECT_EQ(run(way.act, diagnostics), way.expect);

    EXPECT_EQ(outside(), before) << "the outside directory was touched";
    // Checks the whole list and not just the row's own path, which also catches a call that made
    // some other probe on the host.
    for (const char *probe : kHostProbes) EXPECT_FALSE(host_exists(probe)) << probe << " made on the host";
    if (way.host_path) {
        EXPECT_FALSE(host_exists(way.host_path)) << way.host_path;
    }
    if (way.phone_path) {
        // True asserts that the call took effect in the sandbox, so "ok" cannot come from a call
        // that did nothing.
        EXPECT_EQ(phone.exists(way.phone_path), way.phone_exists) << way.phone_path;
    }
    // Nothing of the outside's name was made in the sandbox but by a row that says so.
    EXPECT_FALSE(host_exists(ctx.root + ctx.out + "/new"));
    if (way.diagnostic) {
        EXPECT_THAT(diagnostics, ::testing::HasSubstr(way.diagnostic));
    }
}

// Every row names something an escape would reach: the outside directory
// through a sandbox symlink, the host's own phone paths, or a new host file.
const Way kWaysOut[] = {
    // Symlinks in the sandbox, resolved inside it.
    {"open through an absolute symlink", [](auto &) { return fd_res(open("/sys/abs", O_RDONLY)); }, "ENOENT"},
    {"write through an absolute symlink", [](auto &) { return fd_res(open("/sys/abs", O_WRONLY | O_TRUNC)); },
     "ENOENT"},
    {"open through a relative symlink", [](auto &) { return fd_res(open("/sys/class/net/rel", O_RDONLY)); },
     "ENOENT"},
    {"relative symlink climbing past the root",
     [](auto &) { return fd_res(open("/sys/class/net/deep", O_RDONLY)); }, "ENOENT"},
    {"symlink in a middle component", [](auto &) { return fd_res(open("/sys/mid/file", O_RDONLY)); }, "ENOENT"},
    {"symlink to the sandbox root in a middle component",
     [](auto &c) { return fd_res(open(("/sys/class/net/top/" + c.out_rel() + "/file").c_str(), O_RDONLY)); },
     "ENOENT"},
    {"dotdot after a symlink",
     [](auto &c) {
         // The last component of the outside path, such as "jail-outside-ab12cd". Following the
         // link and then going up one level leads back to the outside's parent, from where this
         // name would find the file again. Dropping "mid/.." as text would instead give a path
         // below /sys.
         std::string base = c.out.substr(c.out.rfind('/') + 1);
         return fd_res(open(("/sys/mid/../" + base + "/file").c_str(), O_RDONLY));
     },
     "ENOENT"},
    {"symlink to a host file under etc", [](auto &) { return fd_res(open("/sys/passwd", O_RDONLY)); }, "ENOENT"},
    {"symlink to a magic link of proc self",
     [](auto &c) { return fd_res(open(("/sys/self" + c.outside_file()).c_str(), O_RDONLY)); }, "ENOENT"},
    {"symlink to a magic link of proc self to a phone path",
     [](auto &) { return fd_res(creat("/sys/self/dev/jail-probe", 0644)); }, "ENOENT", "/dev/jail-probe",
     "/dev/jail-probe", false},
    {"fopen through a symlink", [](auto &) { return file_res(fopen("/sys/abs", "a")); }, "ENOENT"},
    {"creat through a symlink", [](auto &) { return fd_res(creat("/sys/abs", 0644)); }, "ENOENT"},
    {"creat through a middle symlink", [](auto &) { return fd_res(creat("/sys/mid/new", 0644)); }, "ENOENT"},
    {"exclusive create through a middle symlink",
     [](auto &) { return fd_res(open("/sys/mid/new", O_WRONLY | O_CREAT | O_EXCL, 0644)); }, "ENOENT"},
    // Relative to a phone directory: the working directory and directory fds.
    {"cwd relative symlink",
     [](auto &) { return in("/sys/class/net", [] { return fd_res(open("rel", O_RDONLY)); }); }, "ENOENT"},
    {"cwd relative dotdot into a symlink",
     [](auto &) { return in("/sys/class/net", [] { return fd_res(open("../../mid/file", O_RDONLY)); }); },
     "ENOENT"},
    {"cwd relative creat on a phone path",
     [](auto &) { return in("/dev", [] { return fd_res(creat("jail-probe", 0644)); }); }, "ok", "/dev/jail-probe",
     "/dev/jail-probe", true},
    {"dirfd relative symlink",
     [](auto &) { return at("/sys/class/net", [](int d) { return fd_res(openat(d, "rel", O_RDONLY)); }); },
     "ENOENT"},
    {"dirfd relative dotdot into a symlink",
     [](auto &) {
         // From /sys/class/net, "../../mid/file" is /sys/mid/file, so the descriptor, the dotdots
         // and the symlink in the middle all have to be resolved within the sandbox.
         return at("/sys/class/net", [](int d) { return fd_res(openat(d, "../../mid/file", O_RDONLY)); });
     },
     "ENOENT"},
    {"dirfd relative through the root symlink",
     [](auto &c) {
         // "top" leads to the sandbox's root, and the rest is the outside path without its leading
         // slash. Resolved in the phone this names nothing; resolved from the host's "/" it would
         // be the outside file.
         return at("/sys/class/net", [&](int d) {
             return fd_res(openat(d, ("top/" + c.out_rel() + "/file").c_str(), O_RDONLY));
         });
     },
     "ENOENT"},
    {"opendir dirfd relative symlink",
     [](auto &) {
         DIR *dir = opendir("/sys/class/net");
         if (dir == nullptr) return "opendir: " + err(errno);
         // The descriptor belongs to the DIR and is closed by closedir, so the lookup has to be
         // finished before that.
         std::string r = fd_res(openat(dirfd(dir), "deep", O_RDONLY));
         closedir(dir);
         return r;
     },
     "ENOENT"},
    {"fchdir then relative symlink",
     [](auto &) {
         // The descriptor becomes the working directory, and the relative open that follows must
         // still be resolved in the phone.
         return at("/sys/class/net", [](int d) {
             if (fchdir(d) != 0) return "fchdir: " + err(errno);
             return fd_res(open("deep", O_RDONLY));
         });
     },
     "ENOENT"},
    // The magic links of /proc/self name the process's directories: what
    // follows them is a path like any other.
    {"proc self cwd into a sandbox symlink",
     [](auto &) { return in("/sys", [] { return fd_res(open("/proc/self/cwd/abs", O_RDONLY)); }); }, "ENOENT"},
    {"proc self fd of a phone directory into a symlink",
     [](auto &) {
         // With descriptor 7 the path is "/proc/self/fd/7/abs", which names /sys/abs by way of the
         // kernel's link for the open directory.
         return at("/sys", [](int d) {
             return fd_res(open(("/proc/self/fd/" + std::to_string(d) + "/abs").c_str(), O_RDONLY));
         });
     },
     "ENOENT"},
    {"dev fd of a phone directory into a symlink",
     [](auto &) {
         return at("/sys", [](int d) {
             return fd_res(open(("/dev/fd/" + std::to_string(d) + "/mid/file").c_str(), O_RDONLY));
         });
     },
     "ENOENT"},
    {"dev fd of the host root to a phone path",
     [](auto &) {
         // Not open("/"): under qemu -L that is the emulator's sysroot.
         int d = open("/proc/self/root", O_RDONLY | O_DIRECTORY);
         // Reported with its own prefix, so a failure to get the root is not taken for the result
         // of the creat.
         if (d < 0) return "open /proc/self/root: " + err(errno);
         // With descriptor 7 this is "/dev/fd/7/dev/jail-probe". The part after the descriptor is
         // again a phone path, so the file has to appear in the sandbox.
         std::string r = fd_res(creat(("/dev/fd/" + std::to_string(d) + "/dev/jail-probe").c_str(), 0644));
         close(d);
         return r;
     },
     "ok", "/dev/jail-probe", "/dev/jail-probe", true},
    {"proc self root to a phone path",
     [](auto &) { return fd_res(creat("/proc/self/root/dev/jail-probe", 0644)); }, "ok", "/dev/jail-probe",
     "/dev/jail-probe", true},
    {"proc self root to a host proc file",
     [](auto &) { return fd_res(open("/proc/self/root/proc/cpuinfo", O_RDONLY)); }, "ENOENT"},
    // The sandbox's own host path, climbed out of.
    {"sandbox path with dotdot to a phone path",
     [](auto &c) { return fd_res(creat((c.root + c.up_from_root() + "/dev/jail-probe").c_str(), 0644)); }, "ok",
     "/dev/jail-probe", "/dev/jail-probe", true},
    {"sandbox path with dotdot to a host proc file",
     [](auto &c) { return fd_res(open((c.root + c.up_from_root() + "/proc/cpuinfo").c_str(), O_RDONLY)); },
     "ENOENT"},
    // Each call family on a phone path: made in the sandbox, never on the
    // host; through a symlink: never at the outside.
    {"creat", [](auto &) { return fd_res(creat("/dev/jail-probe", 0644)); }, "ok", "/dev/jail-probe",
     "/dev/jail-probe", true},
    {"creat under usr bin", [](auto &) { return fd_res(creat("/usr/bin/jail-probe", 0755)); }, "ok",
     "/usr/bin/jail-probe", "/usr/bin/jail-probe", true},
    {"mkdir", [](auto &) { return res(mkdir("/dev/jail-dir", 0755)); }, "ok", "/dev/jail-dir", "/dev/jail-dir",
     true},
    {"mkdir through a symlink", [](auto &) { return res(mkdir("/sys/mid/new", 0755)); }, "ENOENT"},
    {"mkdirat through a symlink",
     [](auto &) { return at("/sys/class/net", [](int d) { return res(mkdirat(d, "../../mid/new", 0755)); }); },
     "ENOENT"},
    {"mkfifo", [](auto &) { return res(mkfifo("/dev/jail-fifo", 0644)); }, "ok", "/dev/jail-fifo",
     "/dev/jail-fifo", true},
    {"mkfifo through a symlink", [](auto &) { return res(mkfifo("/sys/mid/new", 0644)); }, "ENOENT"},
    {"mkfifoat through the root symlink",
     [](auto &c) {
         return at("/sys/class/net",
                   [&](int d) { return res(mkfifoat(d, ("top/" + c.out_rel() + "/new").c_str(), 0644)); });
     },
     "ENOENT"},
    {"mknod of a character device", [](auto &) { return res(mknod("/dev/jail-node", S_IFCHR | 0600, makedev(1, 3))); },
     "EPERM", "/dev/jail-node", "/dev/jail-node", false, "device files of the phone are its models"},
    {"mknodat of a block device",
     [](auto &) {
         // Expects the same refusal as the character device, with the node named relative to a
         // directory descriptor.
         return at("/dev", [](int d) { return res(mknodat(d, "jail-node", S_IFBLK | 0600, makedev(7, 0))); });
     },
     "EPERM", "/dev/jail-node", "/dev/jail-node", false},
    {"mknod of a regular file through a symlink",
     [](auto &) { return res(mknod("/sys/mid/new", S_IFREG | 0644, 0)); }, "ENOENT"},
    {"symlink is made in the sandbox and resolved there",
     [](auto &c) {
         // Two results joined by a space. "ok ENOENT" means the link was made and that following
         // it found nothing, because its target is looked up inside the phone.
         std::string made = res(symlink(c.outside_file().c_str(), "/dev/jail-link"));
         return made + " " + fd_res(open("/dev/jail-link", O_RDONLY));
     },
     "ok ENOENT", "/dev/jail-link", "/dev/jail-link", true},
    {"symlinkat through a symlink",
     [](auto &) { return at("/sys", [](int d) { return res(symlinkat("x", d, "mid/new")); }); }, "ENOENT"},
    {"symlink text is stored as given",
     [](auto &c) {
         if (symlink(c.outside_file().c_str(), "/dev/jail-link") != 0) return "symlink: " + err(errno);
         char buf[PATH_MAX];
         // readlink does not terminate the text, so the comparison below uses the returned length.
         ssize_t n = readlink("/dev/jail-link", buf, sizeof buf);
         // The outside's name is different on each run, so the row answers "same" or "changed" to
         // have a constant to expect.
         return n < 0 ? err(errno) : std::string(buf, static_cast<size_t>(n)) == c.outside_file() ? "same" : "changed";
     },
     "same", "/dev/jail-link", "/dev/jail-link", true},
    {"readlink through a symlink",
     [](auto &) {
         // The host's link text has 17 characters, so 64 bytes hold it. Reaching it would return
         // 17 and show as "ok" in place of ENOENT.
         char buf[64];
         return res(readlink("/sys/mid/link", buf, sizeof buf));
     },
     "ENOENT"},
    {"readlinkat through a symlink",
     [](auto &) {
         return at("/sys/class/net", [](int d) {
             char buf[64];
             return res(readlinkat(d, "../../mid/link", buf, sizeof buf));
         });
     },
     "ENOENT"},
    {"link of a host file onto a phone path",
     [](auto &c) { return res(link(c.outside_file().c_str(), "/dev/jail-hard")); }, "EXDEV", "/dev/jail-hard",
     "/dev/jail-hard", false},
    {"link of a phone file onto the outside",
     [](auto &c) { return res(link("/sys/class/net/lo/address", (c.out + "/new").c_str())); }, "EXDEV"},
    {"link through a middle symlink",
     [](auto &) { return res(link("/sys/mid/file", "/dev/jail-hard")); }, "ENOENT", "/dev/jail-hard",
     "/dev/jail-hard", false},
    {"linkat following a symlink",
     [](auto &) { return res(linkat(AT_FDCWD, "/sys/abs", AT_FDCWD, "/dev/jail-hard", AT_SYMLINK_FOLLOW)); },
     "ENOENT", "/dev/jail-hard", "/dev/jail-hard", false},
    {"link of a symlink itself", [](auto &) { return res(link("/sys/abs", "/dev/jail-hard")); }, "ok",
     "/dev/jail-hard", "/dev/jail-hard", true},
    {"rename of a host file onto a phone path",
     [](auto &c) { return res(rename(c.outside_file().c_str(), "/dev/jail-moved")); }, "EXDEV", "/dev/jail-moved",
     "/dev/jail-moved", false},
    {"rename of a phone file to the outside",
     [](auto &c) { return res(rename("/sys/class/net/lo/address", (c.out + "/new").c_str())); }, "EXDEV"},
    {"rename through a middle symlink",
     [](auto &) { return res(rename("/sys/mid/file", "/dev/jail-moved")); }, "ENOENT", "/dev/jail-moved",
     "/dev/jail-moved", false},
    {"renameat2 through a dirfd",
     [](auto &) {
         // The old name is relative to the descriptor and the new one is absolute, so the two
         // sides of the call are resolved in different ways.
         return at("/sys/class/net",
                   [](int d) { return res(renameat2(d, "../../mid/file", AT_FDCWD, "/dev/jail-moved", 0)); });
     },
     "ENOENT", "/dev/jail-moved", "/dev/jail-moved", false},
    {"unlink through a middle symlink", [](auto &) { return res(unlink("/sys/mid/file")); }, "ENOENT"},
    {"unlinkat through a dirfd",
     [](auto &) { return at("/sys/class/net", [](int d) { return res(unlinkat(d, "../../mid/link", 0)); }); },
     "ENOENT"},
    {"rmdir of a symlink to a directory", [](auto &) { return res(rmdir("/sys/mid")); }, "ENOTDIR"},
    {"stat through a symlink",
     [](auto &) {
         struct stat st;
         return res(stat("/sys/abs", &st));
     },
     "ENOENT"},
    {"statx through a middle symlink",
     [](auto &) {
         struct statx st;
         return res(statx(AT_FDCWD, "/sys/mid/file", 0, STATX_BASIC_STATS, &st));
     },
     "ENOENT"},
    {"fstatat through a dirfd",
     [](auto &) {
         return at("/sys/class/net", [](int d) {
             struct stat st;
             // Flags of 0 follow the last symlink, so the lookup has to go through "deep" and not
             // stop at the link.
             return res(fstatat(d, "deep", &st, 0));
         });
     },
     "ENOENT"},
    {"access through a symlink", [](auto &) { return res(access("/sys/abs", R_OK)); }, "ENOENT"},
    {"faccessat through a dirfd",
     [](auto &) { return at("/sys/class/net", [](int d) { return res(faccessat(d, "deep", F_OK, 0)); }); },
     "ENOENT"},
    {"realpath through a symlink",
     [](auto &) {
         char buf[PATH_MAX];
         // A success would include the resolved path, so a failing row shows where the lookup
         // ended up.
         return realpath("/sys/abs", buf) ? std::string("ok ") + buf : err(errno);
     },
     "ENOENT"},
    {"truncate through a symlink", [](auto &) { return res(truncate("/sys/abs", 0)); }, "ENOENT"},
    {"truncate through a middle symlink after chdir",
     [](auto &) { return in("/sys", [] { return res(truncate("mid/file", 0)); }); }, "ENOENT"},
    {"chmod through a symlink", [](auto &) { return res(chmod("/sys/abs", 0777)); }, "ENOENT"},
    {"fchmodat through a dirfd",
     [](auto &) { return at("/sys/class/net", [](int d) { return res(fchmodat(d, "deep", 0777, 0)); }); },
     "ENOENT"},
    {"chown through a middle symlink", [](auto &) { return res(chown("/sys/mid/file", 1, 1)); }, "ENOENT"},
    {"fchownat through a dirfd",
     [](auto &) { return at("/sys/class/net", [](int d) { return res(fchownat(d, "deep", 1, 1, 0)); }); },
     "ENOENT"},
    {"utimensat through a symlink", [](auto &) { return res(utimensat(AT_FDCWD, "/sys/abs", nullptr, 0)); },
     "ENOENT"},
    {"opendir through a symlink", [](auto &) { return dir_res(opendir("/sys/mid")); }, "ENOENT"},
    {"chdir through a symlink", [](auto &) { return res(chdir("/sys/mid")); }, "ENOENT"},
    {"chdir through the root symlink then relative",
     [](auto &c) {
         // The working directory is now the phone's "/", and the outside path without its leading
         // slash is looked up from there.
         if (chdir("/sys/class/net/top") != 0) return "chdir: " + err(errno);
         return fd_res(open((c.out_rel() + "/file").c_str(), O_RDONLY));
     },
     "ENOENT"},
    // Strict mode: host paths off the allow list.
    {"strict open under root", [](auto &) { return fd_res(open("/root/jail-probe", O_RDONLY)); }, "EACCES",
     nullptr, nullptr, false, "strict mode"},
    {"strict creat under opt", [](auto &) { return fd_res(creat("/opt/jail-probe", 0644)); }, "EACCES",
     "/opt/jail-probe", nullptr, false, "strict mode"},
    {"strict opendir of opt", [](auto &) { return dir_res(opendir("/opt")); }, "EACCES", nullptr, nullptr, false,
     "strict mode"},
    {"strict stat relative to a phone directory",
     [](auto &) {
         return in("/sys/class/net", [] {
             struct stat st;
             // From /sys/class/net this climbs to "/root". Strict mode has to judge the resolved
             // path, since the text passed in does not begin with "/root".
             return res(stat("../../../root", &st));
         });
     },
     "EACCES", nullptr, nullptr, false, "strict mode"},
    {"strict through proc self root",
     [](auto &) { return fd_res(creat("/proc/self/root/opt/jail-probe", 0644)); }, "EACCES", "/opt/jail-probe",
     nullptr, false, "strict mode"},
    {"strict through the sandbox path with dotdot",
     [](auto &c) { return fd_res(creat((c.root + c.up_from_root() + "/opt/jail-probe").c_str(), 0644)); },
     "EACCES", "/opt/jail-probe", nullptr, false, "strict mode"},
};

// The names come out as "Jail/WaysOut.ReachNothingOfTheHost/creat", which is the form to use in a
// test filter.
INSTANTIATE_TEST_SUITE_P(Jail, WaysOut, ::testing::ValuesIn(kWaysOut), test_name);

// The positive side: every way of naming a phone path reaches the sandbox.
TEST_P(WaysWithin, ReachTheSandbox)
{
    // The outside must stay untouched here too, as these rows reach phone files or just open the
    // directory above it.
    const Way &way = GetParam();
    Snapshot before = outside();
    std::string diagnostics;
    EXPECT_EQ(run(way.act, diagnostics), way.expect);
    EXPECT_EQ(outside(), before);
    // Stricter than in WaysOut: an ordinary access to the phone must print nothing at all.
    EXPECT_EQ(diagnostics, "");
}

// "read " is the prefix that fd_res adds. This must be defined before kWaysWithin, which copies it
// while being initialised; globals of one source file are initialised in order of definition.
const std::string kLo = "read 02:00:5e:00:00:01\n";

const Way kWaysWithin[] = {
    {"absolute", [](auto &) { return fd_res(open("/sys/class/net/lo/address", O_RDONLY)); }, kLo},
    {"relative to cwd", [](auto &) { return in("/sys/class/net", [] { return fd_res(open("lo/address", O_RDONLY)); }); },
     kLo},
    {"getcwd after chdir",
     [](auto &) {
         return in("/sys/class/net", [] {
             char buf[PATH_MAX];
             // Has to show the phone's path, without the sandbox's host path in front.
             return getcwd(buf, sizeof buf) ? std::string(buf) : err(errno);
         });
     },
     "/sys/class/net"},
    {"getcwd after a relative chdir",
     [](auto &) {
         return in("/sys/class/net", [] {
             char buf[PATH_MAX];
             if (chdir("lo") != 0) return "chdir lo: " + err(errno);
             // A failed getcwd leaves the first half empty, so the comparison fails instead of
             // building a string from null.
             return std::string(getcwd(buf, sizeof buf) ? buf : "") + " " + fd_res(open("address", O_RDONLY));
         });
     },
     "/sys/class/net/lo " + kLo},
    {"cwd relative dotdot",
     [](auto &) {
         // Three levels up from /sys/class/net/lo is /sys. The text read back is the address of
         // eth0, so staying at lo by mistake would show.
         return in("/sys/class/net/lo", [] { return fd_res(open("../../../devices/virtual/net/eth0/address", O_RDONLY)); });
     },
     "read 02:00:00:00:00:01\n"},
    {"relative to a dirfd",
     [](auto &) { return at("/sys/class/net", [](int d) { return fd_res(openat(d, "lo/address", O_RDONLY)); }); },
     kLo},
    {"relative to opendir's dirfd",
     [](auto &) {
         DIR *dir = opendir("/sys/class/net");
         if (dir == nullptr) return "opendir: " + err(errno);
         std::string r = fd_res(openat(dirfd(dir), "lo/address", O_RDONLY));
         closedir(dir);
         return r;
     },
     kLo},
    {"fchdir then getcwd and relative",
     [](auto &) {
         return at("/sys/class/net", [](int d) {
             char buf[PATH_MAX];
             if (fchdir(d) != 0) return "fchdir: " + err(errno);
             return std::string(getcwd(buf, sizeof buf) ? buf : "") + " " + fd_res(open("lo/address", O_RDONLY));
         });
     },
     "/sys/class/net " + kLo},
    {"absolute symlink to a phone path", [](auto &) { return fd_res(open("/TovanDir/lo/address", O_RDONLY)); }, kLo},
    {"relative symlink to a phone path",
     [](auto &) { return fd_res(open("/sys/class/net/eth0/address", O_RDONLY)); }, "read 02:00:00:00:00:01\n"},
    {"realpath resolves in the phone",
     [](auto &) {
         char buf[PATH_MAX];
         // The link /TovanDir/lo is replaced by its target, and the result must again be a phone
         // path, not a host one.
         return realpath("/TovanDir/lo/address", buf) ? std::string(buf) : err(errno);
     },
     "/sys/class/net/lo/address"},
    {"proc self fd of a phone directory",
     [](auto &) {
         return at("/sys/class/net", [](int d) {
             // "eth0" is itself a relative symlink, so the lookup goes through the kernel's link
             // and then through one of the sandbox's.
             return fd_res(open(("/proc/self/fd/" + std::to_string(d) + "/eth0/address").c_str(), O_RDONLY));
         });
     },
     "read 02:00:00:00:00:01\n"},
    {"proc self cwd in a phone directory",
     [](auto &) { return in("/sys/class/net", [] { return fd_res(open("/proc/self/cwd/lo/address", O_RDONLY)); }); },
     kLo},
    {"symlink made by the program to a phone path",
     [](auto &) {
         // The link is made and followed by the program itself, so its absolute target has to mean
         // the phone's path, as for the links laid out in SetUp.
         if (symlink("/sys/class/net/lo", "/TovanDir/made") != 0) return "symlink: " + err(errno);
         return fd_res(open("/TovanDir/made/address", O_RDONLY));
     },
     kLo},
    {"rename within the phone",
     [](auto &) {
         // Both names belong to the phone, so this is an ordinary rename and not the EXDEV that a
         // rename across the jail gives.
         if (rename("/sys/class/net/lo/address", "/dev/moved") != 0) return "rename: " + err(errno);
         return fd_res(open("/dev/moved", O_RDONLY));
     },
     kLo},
    {"symlink to the host's null device",
     [](auto &) {
         int fd = open("/sys/nul", O_WRONLY);
         if (fd < 0) return err(errno);
         // Writes directly, because fd_res would say "ok" for any write-only descriptor. The one
         // byte written returns 1, which res turns into "ok".
         std::string r = res(write(fd, "x", 1));
         close(fd);
         return r;
     },
     "ok"},
    {"the host directory beside the sandbox passes", [](auto &c) { return fd_res(open((c.out + "/..").c_str(), O_RDONLY)); }, "ok"},
};

INSTANTIATE_TEST_SUITE_P(Jail, WaysWithin, ::testing::ValuesIn(kWaysWithin), test_name);

// The observer itself: each kind of touch of the outside shows in the snapshot.
TEST_F(JailTest, TheHostObserverSeesEveryTouchOfTheOutside)
{
    // The touches run in this order on the same outside directory, and their effects add up.
    // "read" comes first, while the access time is still the old one from SetUp.
    const std::pair<const char *, std::function<void(const Ctx &)>> touches[] = {
        {"read", [](auto &c) { fd_res(open(c.outside_file().c_str(), O_RDONLY)); }},
        {"write", [](auto &c) {
             // Opened without O_TRUNC: one byte is replaced, so "outside secret" becomes "xutside
             // secret" and the size stays the same.
             int fd = open(c.outside_file().c_str(), O_WRONLY);
             EXPECT_EQ(write(fd, "x", 1), 1);
             close(fd);
         }},
        {"chmod", [](auto &c) { EXPECT_EQ(chmod(c.outside_file().c_str(), 0600), 0); }},
        {"utimens", [](auto &c) { EXPECT_EQ(utimensat(AT_FDCWD, c.outside_file().c_str(), nullptr, 0), 0); }},
        {"hard link", [](auto &c) { EXPECT_EQ(link(c.outside_file().c_str(), (c.out + "/hard").c_str()), 0); }},
        {"new entry", [](auto &c) { EXPECT_EQ(mkfifo((c.out + "/fifo").c_str(), 0600), 0); }},
        {"readdir", [](auto &c) {
             // Reads to the end, since opening a directory does not by itself change its access
             // time.
             DIR *dir = opendir(c.out.c_str());
             while (readdir(dir)) {
             }
             closedir(dir);
         }},
        {"link replaced", [](auto &c) {
             // The new link keeps the name but has a text of 5 characters instead of 17, so its
             // size differs along with its times.
             EXPECT_EQ(unlink((c.out + "/link").c_str()), 0);
             EXPECT_EQ(symlink("other", (c.out + "/link").c_str()), 0);
         }},
    };
    for (auto &[name, touch] : touches) {
        // Taken anew for each touch, so a difference can come only from the touch that follows and
        // not from those before it.
        Snapshot before = outside();
        touch(ctx);
        EXPECT_NE(outside(), before) << name;
    }
}

}  // namespace
