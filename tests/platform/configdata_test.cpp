// The configuration store on real files in a fresh directory.
#include <configdata.h>

#include <gtest/gtest.h>

#include "close_fault.h"
#include "temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives each test a store path inside its own directory and points TOVAN_CONFIGDATA at it. Only
// the path is set up: the file does not exist until a test writes it or commits an entry, which is
// what the tests for a missing store rely on. Forked children inherit the setting.
class ConfigDataStore : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        store_ = dir_ + "/configdata";
        ASSERT_EQ(setenv("TOVAN_CONFIGDATA", store_.c_str(), 1), 0);
    }
    void TearDown() override
    {
        unsetenv("TOVAN_CONFIGDATA");
        TempDirTest::TearDown();
    }

    // The value of `entry`, or "<error N>" with the negative result.
    static std::string read_entry(int entry)
    {
        // Room for the longest value a line can hold, 4094 bytes, and its terminator. The 'Z'
        // filling shows up a result that was not terminated: strlen then runs on to the NUL in the
        // last byte and gives 4199, which does not match the returned length.
        char value[4200];
        memset(value, 'Z', sizeof value);
        value[sizeof value - 1] = '\0';
        int rc = ConfigData_Read(entry, value, sizeof value);
        // Whatever the failed read left in the buffer is appended, so a comparison with error(rc),
        // which has nothing after the '>', also proves that the buffer was emptied.
        if (rc < 0) return "<error " + std::to_string(rc) + ">" + value;
        if (static_cast<size_t>(rc) != strlen(value)) return "<length mismatch>";
        return value;
    }
    static std::string error(int rc) { return "<error " + std::to_string(rc) + ">"; }

    std::string store_;
};


// Runs `call` in a child process, so that a call that blocks fails the test
// instead of hanging it: its result, or "blocked".
template <class Call>
std::string unblocked(Call call)
{
    // The pipe carries the raw int result. If the call blocks, SIGALRM ends the child after ten
    // seconds with nothing written, the parent reads end of file, and n is 0 instead of sizeof rc.
    // A child that crashes in the call is reported as "blocked" too.
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        close(fds[0]);
        alarm(10);
        int rc = call();
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the test process.
        _exit(write(fds[1], &rc, sizeof rc) == sizeof rc ? 0 : 1);
    }
    // The parent must drop its own write end before reading; while it is open, a child that dies
    // silently would give no end of file and the read would hang.
    close(fds[1]);
    int rc = 0;
    ssize_t n = read(fds[0], &rc, sizeof rc);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n == sizeof rc ? std::to_string(rc) : "blocked";
}

// Spells an expected result the way unblocked returns it, so that a mismatch prints both numbers.
std::string result(int rc) { return std::to_string(rc); }

struct FileState {
    mode_t mode;
    uid_t uid;
    gid_t gid;
};

// New entries are appended in the order of their commits, so the expected file is built up in the
// same loop. The cases cover both ends of int, '=' inside a value, spaces that must survive, a '#'
// that starts no comment because it follows the '=', and 4000 bytes, the longest value a commit
// accepts.
TEST_F(ConfigDataStore, CommittedValuesReadBack)
{
    struct Case {
        int entry;
        std::string value;
    } cases[] = {
        {1, "plain"},
        {0, ""},
        {-5, "a=b=c"},
        {INT_MAX, "  spaced out  "},
        {INT_MIN, "#not a comment"},
        {42, std::string(4000, 'v')},
    };
    std::string expected;
    for (const Case &c : cases) {
        ASSERT_EQ(ConfigData_WriteCommit(c.entry, c.value.c_str()), 0) << c.entry;
        expected += std::to_string(c.entry) + "=" + c.value + "\n";
    }
    for (const Case &c : cases) EXPECT_EQ(read_entry(c.entry), c.value) << c.entry;
    EXPECT_EQ(read_file(store_), expected);
}

// The second commit runs with the lock file of the first still there: a leftover lock file must
// not count as a held lock.
TEST_F(ConfigDataStore, CommitCreatesTheStoreAndKeepsOnlyTheLockFile)
{
    ASSERT_EQ(ConfigData_WriteCommit(7, "x"), 0);
    EXPECT_EQ(read_file(store_), "7=x\n");
    EXPECT_TRUE(exists(store_ + ".lock"));
    EXPECT_FALSE(exists(store_ + ".tmp"));
    ASSERT_EQ(ConfigData_WriteCommit(7, "y"), 0);
    EXPECT_EQ(read_file(store_), "7=y\n");
    EXPECT_TRUE(exists(store_ + ".lock"));
    EXPECT_FALSE(exists(store_ + ".tmp"));
}

// Head and tail hold comments, blank lines and a line of spaces and a tab, all of which must come
// through byte for byte. Entry 2 changes between them without moving; entry 4 is new and goes
// after the tail.
TEST_F(ConfigDataStore, CommitReplacesInPlaceAndAppendsNewEntries)
{
    const std::string head = "# phone profile\n1=one\n\n";
    const std::string tail = "\n  \t\n# radio\n3=three\n";
    write_file(store_, head + "2=two\n" + tail);
    ASSERT_EQ(ConfigData_WriteCommit(2, "deux"), 0);
    EXPECT_EQ(read_file(store_), head + "2=deux\n" + tail);
    ASSERT_EQ(ConfigData_WriteCommit(4, "four"), 0);
    EXPECT_EQ(read_file(store_), head + "2=deux\n" + tail + "4=four\n");
}

// Entries are matched by number, not by spelling: 007 is found as 7, while 12 is not found
// although -12 is there. A line starting with '#' defines nothing, so 6 is absent. Only the first
// '=' separates, so 3 reads as "a=b". The line of entry 8 is 4096 bytes without its line end.
TEST_F(ConfigDataStore, ReadsAHandEditedStore)
{
    write_file(store_,
               "# 6=commented out\n"
               "\n"
               "   \n"
               "-12=negative\n"
               "3=a=b\n"
               "4=\n"
               "5= x \n"
               "007=leading zeros\n"
               "8=" + std::string(4094, 'L') + "\n");
    struct Case {
        int entry;
        std::string expected;
    } cases[] = {
        {-12, "negative"},
        {3, "a=b"},
        {4, ""},
        {5, " x "},
        {7, "leading zeros"},
        {8, std::string(4094, 'L')},  // the longest line
        {6, error(-ENODATA)},
        {12, error(-ENODATA)},
    };
    for (const Case &c : cases) EXPECT_EQ(read_entry(c.entry), c.expected) << c.entry;
}

// More entries than the duplicate check holds at once, numbered far apart.
std::string large_store(int entries)
{
    std::string text;
    // Unsigned arithmetic wraps modulo 2^32 where int would overflow, and the odd multiplier keeps
    // the numbers distinct for distinct i. The first three entries are 12345, 1103527590 and
    // -2087924461, so the store is unsorted and has negative numbers as well.
    for (int i = 0; i < entries; ++i)
        text += std::to_string(static_cast<int>(static_cast<unsigned>(i) * 1103515245u + 12345u)) +
                "=value " + std::to_string(i) + "\n";
    return text;
}

// Damage anywhere spoils the whole store: entry 1 is refused even where its own line is sound and
// the fault lies further on, as in "1=a\n2=b", whose last line has no '\n'. Commits of both a
// present and an absent entry must be refused too, leaving the bytes as they were.
TEST_F(ConfigDataStore, DamagedStoreIsReportedAndNeverRewritten)
{
    const std::string large = large_store(5000);
    // Appended to the large store, this repeats entry 12345 with 4999 other entries between the
    // two, so a check that compares only nearby lines would miss it.
    const std::string first_line = large.substr(0, large.find('\n') + 1);
    // The limits are missed by one: 2147483648 is INT_MAX + 1, and "2=" with 4095 letters makes
    // 4097 bytes where 4096 are allowed. The NUL case gives its length, 6, because the string
    // would otherwise end at the NUL.
    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"torn last line", "1=a\n2=b"},
        {"torn after a blank line", "1=a\n\n2"},
        {"no '='", "1=a\nfoo\n"},
        {"no number", "=a\n"},
        {"sign alone", "-=a\n"},
        {"plus sign", "+1=a\n"},
        {"space before the number", " 1=a\n"},
        {"space after the number", "1 =a\n"},
        {"not a number", "1a=b\n"},
        {"above int", "2147483648=a\n"},
        {"below int", "-2147483649=a\n"},
        {"duplicate", "1=a\n2=b\n1=c\n"},
        {"duplicate spelt differently", "5=a\n05=b\n"},
        {"duplicate in a large store", large + first_line},
        {"line too long", "2=" + std::string(4095, 'L') + "\n"},
        {"NUL byte", std::string("1=a\0b\n", 6)},
    };
    for (const Case &c : cases) {
        write_file(store_, c.text);
        // Starts out non-empty so that the check for "" shows that the failed read cleared it.
        char value[16] = "stale";
        EXPECT_EQ(ConfigData_Read(1, value, sizeof value), -EBADMSG) << c.what;
        EXPECT_STREQ(value, "") << c.what;
        EXPECT_EQ(ConfigData_WriteCommit(1, "new"), -EBADMSG) << c.what;
        EXPECT_EQ(ConfigData_WriteCommit(99, "new"), -EBADMSG) << c.what;
        EXPECT_EQ(read_file(store_), c.text) << c.what;
        EXPECT_FALSE(exists(store_ + ".tmp")) << c.what;
    }
}

TEST_F(ConfigDataStore, LargeStoreWithoutDuplicatesIsSound)
{
    const std::string large = large_store(5000);
    write_file(store_, large);
    // The number large_store gives to i = 4999, its last line. That is why the expected text can
    // be cut after the last '=' in the file; the values themselves contain none.
    int last = static_cast<int>(4999u * 1103515245u + 12345u);
    EXPECT_EQ(read_entry(last), "value 4999");
    ASSERT_EQ(ConfigData_WriteCommit(last, "changed"), 0);
    EXPECT_EQ(read_file(store_),
              large.substr(0, large.rfind('=') + 1) + "changed\n");
}

// The size includes the terminator: "hello" fits in 6 bytes and returns 5, while 5 bytes give
// -ERANGE and an empty string instead of "hell". An empty value fits in a single byte and returns
// 0.
TEST_F(ConfigDataStore, ValueThatDoesNotFitIsNeverTruncated)
{
    write_file(store_, "1=hello\n2=\n");
    struct Case {
        int entry;
        size_t size;
        int expected;
        const char *value;
    } cases[] = {
        {1, 6, 5, "hello"},
        {1, 5, -ERANGE, ""},
        {1, 1, -ERANGE, ""},
        {2, 1, 0, ""},
    };
    for (const Case &c : cases) {
        char value[8];
        memset(value, 'Z', sizeof value);
        EXPECT_EQ(ConfigData_Read(c.entry, value, c.size), c.expected) << c.size;
        EXPECT_STREQ(value, c.value) << c.size;
    }
}

// A size of 0 is refused since not even the terminator would fit. Each bad value is tried on entry
// 1, which exists, and on entry 2, which does not, so both replacing and appending are covered.
// Line breaks would split the entry, and 4001 bytes is one more than allowed.
TEST_F(ConfigDataStore, InvalidArgumentsChangeNothing)
{
    const std::string text = "1=a\n";
    write_file(store_, text);
    char value[8];
    EXPECT_EQ(ConfigData_Read(1, nullptr, 8), -EINVAL);
    EXPECT_EQ(ConfigData_Read(1, value, 0), -EINVAL);

    const std::string too_long(4001, 'v');
    const char *values[] = {nullptr, "a\nb", "a\rb", "trailing\n", too_long.c_str()};
    for (const char *v : values) {
        EXPECT_EQ(ConfigData_WriteCommit(1, v), -EINVAL);
        EXPECT_EQ(ConfigData_WriteCommit(2, v), -EINVAL);
    }
    EXPECT_EQ(read_file(store_), text);
}

// The two errors tell the cases apart: -ENOENT when there is no store file, -ENODATA when the file
// is sound but lacks the entry, an empty file included. A commit creates the store file but not
// its directory.
TEST_F(ConfigDataStore, MissingStoreEntryOrDirectory)
{
    EXPECT_EQ(read_entry(1), error(-ENOENT));
    write_file(store_, "");
    EXPECT_EQ(read_entry(1), error(-ENODATA));
    write_file(store_, "1=a\n");
    EXPECT_EQ(read_entry(2), error(-ENODATA));

    std::string nowhere = dir_ + "/absent/configdata";
    ASSERT_EQ(setenv("TOVAN_CONFIGDATA", nowhere.c_str(), 1), 0);
    EXPECT_EQ(ConfigData_WriteCommit(1, "a"), -ENOENT);
    EXPECT_FALSE(exists(dir_ + "/absent"));
}

// The variable must be looked up again by each call. If the path were kept from the first commit,
// the read after the switch would find "first" instead of failing with -ENOENT.
TEST_F(ConfigDataStore, SettingChoosesTheStoreOnEveryCall)
{
    const std::string other = dir_ + "/other";
    ASSERT_EQ(ConfigData_WriteCommit(1, "first"), 0);
    ASSERT_EQ(setenv("TOVAN_CONFIGDATA", other.c_str(), 1), 0);
    EXPECT_EQ(read_entry(1), error(-ENOENT));
    ASSERT_EQ(ConfigData_WriteCommit(1, "second"), 0);
    EXPECT_EQ(read_file(other), "1=second\n");
    EXPECT_EQ(read_file(store_), "1=first\n");
    ASSERT_EQ(setenv("TOVAN_CONFIGDATA", store_.c_str(), 1), 0);
    EXPECT_EQ(read_entry(1), "first");
}

TEST_F(ConfigDataStore, IoFailureLeavesTheStoreAndNoTemporaryFile)
{
    // The store is a directory: it opens, and reading it fails.
    ASSERT_EQ(mkdir(store_.c_str(), 0755), 0);
    EXPECT_EQ(read_entry(1), error(-EISDIR));
    EXPECT_EQ(ConfigData_WriteCommit(1, "a"), -EISDIR);
    EXPECT_FALSE(exists(store_ + ".tmp"));
    ASSERT_EQ(rmdir(store_.c_str()), 0);

    // The temporary file cannot be made.
    write_file(store_, "1=a\n");
    ASSERT_EQ(mkdir((store_ + ".tmp").c_str(), 0755), 0);
    // With a file inside, the directory at the temporary name cannot be cleared away by rmdir
    // either, so the commit has to fail.
    write_file(store_ + ".tmp/keep", "");
    EXPECT_EQ(ConfigData_WriteCommit(1, "b"), -EISDIR);
    EXPECT_EQ(read_file(store_), "1=a\n");
}

// Some file systems report a failed write only at close: a commit whose new
// file fails to close has not been made; once the rename is done, a failed
// close of the directory still fails the commit. Either way close runs once,
// after EINTR too: Linux has released the descriptor whatever close says.
TEST_F(ConfigDataStore, FailedCloseFailsTheCommitAndIsNotRetried)
{
    // The store tells how far the commit got: it still holds "a" when the temporary file fails to
    // close, and already "b" when the directory does. The first two cases also fix the order of
    // steps: after a rename the descriptor would go by the store's name, and the fault would not
    // fire.
    struct Case {
        std::string file;
        int error;
        const char *store;
    } cases[] = {
        {store_ + ".tmp", EIO, "1=a\n"},
        {store_ + ".tmp", EINTR, "1=a\n"},
        {dir_, EIO, "1=b\n"},
    };
    for (const Case &c : cases) {
        write_file(store_, "1=a\n");
        {
            // The scope disarms the fault before the files are read back. A count of 1 rules out a
            // second close, which could hit a descriptor number already in use for something else.
            CloseFault fault(c.file, c.error);
            EXPECT_EQ(ConfigData_WriteCommit(1, "b"), -c.error) << c.file << " " << c.error;
            EXPECT_EQ(fault.closes(), 1) << c.file << " " << c.error;
        }
        EXPECT_EQ(read_file(store_), c.store) << c.file << " " << c.error;
        EXPECT_FALSE(exists(store_ + ".tmp")) << c.file << " " << c.error;
    }
}

// A commit puts a new file in the store's place, which would get the writer's ids and default mode
// unless they were carried over. 0444 shows that a store without write permission is still
// replaced, and 0664 that the umask does not trim the result.
TEST_F(ConfigDataStore, CommitKeepsTheModeAndOwner)
{
    // Another owner can only be kept by root; others keep their own.
    const bool root = geteuid() == 0;
    const FileState cases[] = {
        {0600, root ? 1234u : geteuid(), root ? 5678u : getegid()},
        {0640, root ? 0u : geteuid(), root ? 42u : getegid()},
        {0444, geteuid(), getegid()},
        {0664, geteuid(), getegid()},
    };
    for (const FileState &c : cases) {
        write_file(store_, "1=a\n");
        ASSERT_EQ(chown(store_.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(store_.c_str(), c.mode), 0);
        ASSERT_EQ(ConfigData_WriteCommit(1, "b"), 0) << std::oct << c.mode;
        EXPECT_EQ(read_file(store_), "1=b\n");
        struct stat st;
        ASSERT_EQ(stat(store_.c_str(), &st), 0);
        // The mask drops the file type bits, which st_mode holds beside the permissions.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
        EXPECT_EQ(st.st_uid, c.uid) << std::oct << c.mode;
        EXPECT_EQ(st.st_gid, c.gid) << std::oct << c.mode;
    }
}

// Relative targets count from the directory of the link, not from the working directory. In the
// chain the store names hop, and hop names the file by way of "data/../data", so more than one
// link has to be followed.
TEST_F(ConfigDataStore, SymlinkedStoreIsWrittenThroughToItsTarget)
{
    ASSERT_EQ(mkdir((dir_ + "/data").c_str(), 0755), 0);
    const std::string target = dir_ + "/data/store";
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it names
    } cases[] = {
        {"relative", {{store_, "data/store"}}},
        {"absolute", {{store_, target}}},
        {"chain", {{store_, "hop"}, {dir_ + "/hop", "data/../data/store"}}},
    };
    for (const Case &c : cases) {
        write_file(target, "1=a\n2=b\n");
        ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        for (const auto &[link, to] : c.links) {
            // Removes the link of the case before, since symlink fails on a name that exists. For
            // a link not made yet, the failing unlink does no harm.
            unlink(link.c_str());
            ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0) << c.what;
        }
        EXPECT_EQ(read_entry(2), "b") << c.what;
        ASSERT_EQ(ConfigData_WriteCommit(2, "new"), 0) << c.what;
        EXPECT_EQ(read_file(target), "1=a\n2=new\n") << c.what;
        // A rename onto the link's own name would turn it into a regular file and leave the target
        // old, so each link must still be a link with its text unchanged.
        for (const auto &[link, to] : c.links) {
            std::error_code ec;
            EXPECT_TRUE(std::filesystem::is_symlink(link, ec)) << c.what << " " << link;
            EXPECT_EQ(std::filesystem::read_symlink(link, ec).string(), to) << c.what;
        }
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
        EXPECT_EQ(read_entry(2), "new") << c.what;
        for (const std::string &left : {store_ + ".tmp", target + ".tmp"})
            EXPECT_FALSE(exists(left)) << c.what << " " << left;
    }
}

// A link whose target is absent counts as a store yet to be created: the commit makes the target
// and keeps the link.
TEST_F(ConfigDataStore, SymlinkToNothingCreatesItsTargetAndALoopIsRefused)
{
    const std::string target = dir_ + "/later";
    ASSERT_EQ(symlink("later", store_.c_str()), 0);
    ASSERT_EQ(ConfigData_WriteCommit(5, "x"), 0);
    EXPECT_EQ(read_file(target), "5=x\n");
    EXPECT_TRUE(std::filesystem::is_symlink(store_));

    ASSERT_EQ(unlink(store_.c_str()), 0);
    // The store is itself named configdata, so this link points to itself and resolving it ends in
    // ELOOP.
    ASSERT_EQ(symlink("configdata", store_.c_str()), 0);
    EXPECT_EQ(read_entry(5), error(-ELOOP));
    EXPECT_EQ(ConfigData_WriteCommit(5, "y"), -ELOOP);
    EXPECT_TRUE(std::filesystem::is_symlink(store_));
    EXPECT_EQ(read_file(target), "5=x\n");
}

// Each case leaves something else at the temporary name before a read and a commit. The symlink
// must not be followed, or the commit would overwrite the victim file. Opening the FIFO could wait
// for a peer that never comes, which is why the calls run through unblocked.
TEST_F(ConfigDataStore, TemporaryFileOfAKilledWriterIsNeitherReadNorInTheWay)
{
    const std::string temp = store_ + ".tmp";
    const std::string victim = dir_ + "/victim";
    struct Case {
        const char *what;
        void (*leave)(const std::string &temp, const std::string &victim);
    } cases[] = {
        {"torn store", [](const std::string &t, const std::string &) {
             write_file(t, "1=from the dead writer\n2=tor");
         }},
        {"whole store", [](const std::string &t, const std::string &) {
             write_file(t, "1=from the dead writer\n");
         }},
        {"read-only file", [](const std::string &t, const std::string &) {
             write_file(t, "1=x\n");
             chmod(t.c_str(), 0);
         }},
        {"symlink", [](const std::string &t, const std::string &v) {
             symlink(v.c_str(), t.c_str());
         }},
        {"FIFO", [](const std::string &t, const std::string &) { mkfifo(t.c_str(), 0644); }},
    };
    for (const Case &c : cases) {
        write_file(store_, "1=a\n");
        write_file(victim, "untouched\n");
        unlink(temp.c_str());
        c.leave(temp, victim);
        // The result is the value's length: 1 for "a". Had the leftover been read, its "from the
        // dead writer" would give 20.
        EXPECT_EQ(unblocked([] {
                      char value[32];
                      return ConfigData_Read(1, value, sizeof value);
                  }),
                  result(1))
            << c.what;
        EXPECT_EQ(read_entry(1), "a") << c.what;
        EXPECT_EQ(unblocked([] { return ConfigData_WriteCommit(2, "b"); }), result(0)) << c.what;
        EXPECT_EQ(read_file(store_), "1=a\n2=b\n") << c.what;
        // Had the commit renamed the leftover symlink into place, the store would now be a link.
        EXPECT_FALSE(std::filesystem::is_symlink(store_)) << c.what;
        EXPECT_EQ(read_file(victim), "untouched\n") << c.what;
        EXPECT_FALSE(exists(temp)) << c.what;
    }
}

// Opening a FIFO for reading normally waits for a writer, and none exists here. Both calls must
// return -EINVAL instead, by the direct path and through a link, and the FIFO must still be there
// afterwards.
TEST_F(ConfigDataStore, StoreThatIsNotARegularFileIsRefusedWithoutBlocking)
{
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        const char *what;
        std::string path;
    } cases[] = {
        {"FIFO", fifo},
        {"symlink to a FIFO", dir_ + "/to-fifo"},
    };
    ASSERT_EQ(symlink(fifo.c_str(), cases[1].path.c_str()), 0);
    for (const Case &c : cases) {
        ASSERT_EQ(setenv("TOVAN_CONFIGDATA", c.path.c_str(), 1), 0);
        EXPECT_EQ(unblocked([] {
                      char value[32];
                      return ConfigData_Read(1, value, sizeof value);
                  }),
                  result(-EINVAL))
            << c.what;
        EXPECT_EQ(unblocked([] { return ConfigData_WriteCommit(1, "a"); }), result(-EINVAL))
            << c.what;
    }
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(exists(fifo + ".tmp"));
}

// One '\r' directly before the '\n' belongs to the line end and is left out of the value. The
// replaced entry 1 keeps its "\r\n", while the appended entry 5 gets a plain '\n' even though most
// of the file uses the other form.
TEST_F(ConfigDataStore, CrlfLineEndsAreReadAsPlainEnds)
{
    const std::string text = "# edited elsewhere\r\n\r\n1=one\r\n2=\r\n3=a\rb\r\n4=four\n";
    write_file(store_, text);
    struct Case {
        int entry;
        std::string expected;
    } cases[] = {
        {1, "one"},
        {2, ""},
        {3, "a\rb"},  // only the end of the line is the line end
        {4, "four"},
    };
    for (const Case &c : cases) EXPECT_EQ(read_entry(c.entry), c.expected) << c.entry;

    // Other lines keep their bytes; the changed one keeps its line end.
    ASSERT_EQ(ConfigData_WriteCommit(1, "uno"), 0);
    ASSERT_EQ(ConfigData_WriteCommit(5, "five"), 0);
    EXPECT_EQ(read_file(store_),
              "# edited elsewhere\r\n\r\n1=uno\r\n2=\r\n3=a\rb\r\n4=four\n5=five\n");

    // The longest line is as long with either line end; a bare '\r' ending is damage.
    const std::string longest = "8=" + std::string(4094, 'L');
    write_file(store_, longest + "\r\n");
    EXPECT_EQ(read_entry(8), std::string(4094, 'L'));
    write_file(store_, "1=a\r");
    EXPECT_EQ(read_entry(1), error(-EBADMSG));
}

// Each writer owns its entries: writer 2 commits 200 to 205 and no other. The final value of each
// entry is therefore its writer's last round, whatever the interleaving. If two commits started
// from the same copy of the store, the later rename would drop the other's change.
TEST_F(ConfigDataStore, ConcurrentWritersLoseNoUpdate)
{
    constexpr int kWriters = 4;
    constexpr int kEntries = 6;
    constexpr int kRounds = 8;
    auto value_of = [](int writer, int round) {
        return "writer " + std::to_string(writer) + " round " + std::to_string(round);
    };
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Failures are only counted and passed on through the exit status, because a failed
            // expectation in the child would not reach the parent's test result.
            int failures = 0;
            for (int round = 0; round < kRounds; ++round)
                for (int e = 0; e < kEntries; ++e)
                    if (ConfigData_WriteCommit(w * 100 + e, value_of(w, round).c_str()) != 0)
                        ++failures;
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < kWriters; ++w)
        for (int e = 0; e < kEntries; ++e)
            EXPECT_EQ(read_entry(w * 100 + e), value_of(w, kRounds - 1)) << w * 100 + e;
    std::string text = read_file(store_);
    // 4 writers with 6 entries make 24 lines: fewer would mean a lost entry, more a doubled one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kWriters * kEntries);
    EXPECT_FALSE(exists(store_ + ".tmp"));
}

}  // namespace

// A store left alone for longer than any file system's timestamp granule is
// read without the duplicate check once it has been found sound: it reads and
// commits exactly as a copy just written does, and any change to it, however
// small, brings the check back.
class SettledStore : public ConfigDataStore {
protected:
    // Files older than the granule; the one sleep covers all of them.
    void settle(const std::vector<std::pair<std::string, std::string>> &files)
    {
        // All files are written before the sleep, so that one wait ages them together. The wait
        // has to be real because ctime, unlike mtime, cannot be set back. A file written at second
        // 100 is looked at no earlier than 103, and 100 < 101 holds.
        for (const auto &[name, text] : files) write_file(dir_ + "/" + name, text);
        sleep(3);
        for (const auto &[name, text] : files) {
            struct stat st;
            ASSERT_EQ(stat((dir_ + "/" + name).c_str(), &st), 0);
            ASSERT_LT(st.st_ctime, time(nullptr) - 2) << name;
        }
    }
    void choose(const std::string &name) { setenv("TOVAN_CONFIGDATA", (dir_ + "/" + name).c_str(), 1); }

    // What reads of `entry` into a small and a large buffer give.
    static std::string reads(int entry)
    {
        // Values of up to 7 bytes fit here: "twelve" gives "6 [twelve] twelve", while "minus five"
        // gives -ERANGE and empty brackets before the full value. One string thus compares the
        // result, the short buffer and the long one.
        char small[8] = "stale";
        int rc = ConfigData_Read(entry, small, sizeof small);
        return std::to_string(rc) + " [" + small + "] " + read_entry(entry);
    }
};

TEST_F(SettledStore, ReadsAndCommitsAsAStoreJustWrittenAndAnyChangeIsCheckedAgain)
{
    std::string long_lines;  // lines cut by every read's buffer at other places
    // The values grow from 997 to 3810 bytes, all within the line limit.
    for (int i = 1; i <= 30; ++i) long_lines += std::to_string(i) + "=" + std::string(900 + 97 * i, 'a' + i % 26) + "\n";
    // The entries asked for include absent ones that resemble present ones, such as 5 beside -5,
    // 70 beside 7 and 1000 beside 100. A search that matched only part of a number, or ignored its
    // sign, would differ from the fresh copy.
    struct Case {
        std::string text;
        std::vector<int> entries;
    } cases[] = {
        {"# comment\n\n \t\n-0=zero\r\n0012=twelve\n-5=minus five\n2147483647=max\n-2147483648=min\n7=a\rb\r\n",
         {0, 12, -5, 5, 1, 2147483647, -2147483648, 7, 70}},
        {"00=zero\n1=one\n10=ten\n100=a hundred\n", {0, 1, 10, 100, 1000, -1}},
        {long_lines, {1, 2, 9, 17, 29, 30, 31}},
        {large_store(3000), {12345, static_cast<int>(1103515245u + 12345u), static_cast<int>(2999u * 1103515245u + 12345u), 3}},
    };
    const std::string sound = "1=a\n2=b\n3=c\n";
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < std::size(cases); ++i) files.push_back({"settled" + std::to_string(i), cases[i].text});
    files.push_back({"rewritten", sound});
    files.push_back({"replaced", sound});
    settle(files);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        std::string settled = "settled" + std::to_string(i), fresh = "fresh" + std::to_string(i);
        // Written only now, so that this copy is still too young to count as settled and its
        // answers can serve as the expected ones.
        write_file(dir_ + "/" + fresh, c.text);
        for (int entry : c.entries) {
            choose(fresh);
            std::string expected = reads(entry);
            choose(settled);
            EXPECT_EQ(reads(entry), expected) << i << ": " << entry;  // the first read checks the store
            EXPECT_EQ(reads(entry), expected) << i << ": " << entry;
        }
        // Commits come after all the reads because the first one rewrites the store and ends its
        // settled state. Both copies begin with the same text and get the same commits, so they
        // must stay equal byte for byte after each.
        for (int entry : c.entries) {
            choose(settled);
            ASSERT_EQ(ConfigData_WriteCommit(entry, "new"), 0) << i << ": " << entry;
            choose(fresh);
            ASSERT_EQ(ConfigData_WriteCommit(entry, "new"), 0) << i << ": " << entry;
            ASSERT_EQ(read_file(dir_ + "/" + settled), read_file(dir_ + "/" + fresh)) << i << ": " << entry;
        }
    }

    // A duplicate of the same size, in place and by a rename over the store.
    const std::string damaged = "1=a\n2=b\n1=c\n";
    choose("rewritten");
    // These reads let the store be found sound and then read on the strength of that, before it is
    // changed.
    ASSERT_EQ(read_entry(2), "b");
    ASSERT_EQ(read_entry(2), "b");
    write_file(dir_ + "/rewritten", damaged);
    EXPECT_EQ(read_entry(2), error(-EBADMSG));
    EXPECT_EQ(ConfigData_WriteCommit(2, "new"), -EBADMSG);
    choose("replaced");
    ASSERT_EQ(read_entry(2), "b");
    write_file(dir_ + "/damaged", damaged);
    // The rename brings in a different file under the same name, so what was found about the old
    // one must not be applied to it.
    ASSERT_EQ(rename((dir_ + "/damaged").c_str(), (dir_ + "/replaced").c_str()), 0);
    EXPECT_EQ(read_entry(2), error(-EBADMSG));
    EXPECT_EQ(ConfigData_WriteCommit(2, "new"), -EBADMSG);
    EXPECT_EQ(read_file(dir_ + "/replaced"), damaged);
}
