// The platform utility calls on real files and real shell commands.
#include <rivevive_vovid.h>

#include <gtest/gtest.h>

#include "close_fault.h"
#include "temp_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The suites below are aliases of this one fixture, so each utility gets its own suite name in the
// report while they share the temporary directory in dir_.
class PlatformFiles : public TempDirTest {
protected:
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
};

using WriteFormatted = PlatformFiles;

TEST_F(WriteFormatted, WritesTheFormattedTextAndReturnsItsLength)
{
    std::string file = path("attr");
    write_file(file, "");
    // The result counts characters as printf does, newline included: "mode=" is 5, "42" makes 7
    // and the newline 8.
    EXPECT_EQ(write_formatted(file.c_str(), "%s=%d\n", "mode", 42), 8);
    EXPECT_EQ(read_file(file), "mode=42\n");
}

TEST_F(WriteFormatted, TextThatDoesNotFitIsNotWrittenAtAll)
{
    std::string file = path("attr");
    // 4095 characters is the longest text accepted, and 4096 further down is the first refused, so
    // the two halves of the test pin the limit from both sides.
    std::string longest(4095, 'x');
    write_file(file, "");
    EXPECT_EQ(write_formatted(file.c_str(), "%s", longest.c_str()), 4095);
    EXPECT_EQ(read_file(file), longest);

    // The old content is there to show that the length is checked before the file is touched:
    // opening with truncation first would leave it empty instead of "old".
    write_file(file, "old");
    std::string too_long(4096, 'y');
    errno = 0;
    EXPECT_EQ(write_formatted(file.c_str(), "%s", too_long.c_str()), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(read_file(file), "old");
}

TEST_F(WriteFormatted, AbsentFileIsNotCreated)
{
    std::string file = path("absent");
    // Clearing errno first means that the value checked below was set by this call and is not a
    // leftover.
    errno = 0;
    EXPECT_EQ(write_formatted(file.c_str(), "%d", 1), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(exists(file));
}

TEST_F(WriteFormatted, FailedWriteKeepsItsErrno)
{
    // On Linux /dev/full opens normally and fails writes with ENOSPC, which reaches the write path
    // without filling a disk.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    errno = 0;
    EXPECT_EQ(write_formatted("/dev/full", "%d", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
}

// A file system may report a failed write only at close; close runs once,
// after EINTR too, since Linux has released the descriptor whatever it says.
TEST_F(WriteFormatted, FailedCloseFailsWithItsErrnoAndIsNotRetried)
{
    std::string file = path("attr");
    for (int error : {EIO, EINTR}) {
        write_file(file, "");
        // A new fault is built in every pass, after the file is laid out, so the count of closes
        // checked below belongs to this one call.
        CloseFault fault(file, error);
        errno = 0;
        EXPECT_EQ(write_formatted(file.c_str(), "%d", 7), -1) << error;
        EXPECT_EQ(errno, error);
        EXPECT_EQ(fault.closes(), 1) << error;
    }
}

using ReadFormatted = PlatformFiles;

TEST_F(ReadFormatted, ConvertsTheFileAndReportsTheItemCount)
{
    // The counts follow scanf: a mismatch on the first item gives 0, and input that ends before
    // any conversion gives EOF. Items that were not converted keep the -1 they start with, so "7"
    // yields 7 and -1.
    struct Case {
        const char *text;
        int items;
        int first;
        int second;
    } cases[] = {
        {"7 8\n", 2, 7, 8},
        {"7\n", 1, 7, -1},
        {"x\n", 0, -1, -1},
        {"", EOF, -1, -1},
    };
    std::string file = path("attr");
    for (const Case &c : cases) {
        write_file(file, c.text);
        int first = -1;
        int second = -1;
        EXPECT_EQ(read_formatted(file.c_str(), "%d %d", &first, &second), c.items) << c.text;
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

TEST_F(ReadFormatted, ReadsUpToTheBufferAndRefusesLongerFiles)
{
    std::string file = path("attr");
    // The number sits at the very end, so only a whole read finds it.
    write_file(file, std::string(4091, ' ') + "123\n");
    int value = 0;
    EXPECT_EQ(read_formatted(file.c_str(), "%d", &value), 1);
    EXPECT_EQ(value, 123);

    // 4092 spaces and the 4 characters of "123\n" make 4096, one more than the file above. The
    // value staying 0 shows that a file too long is refused outright, not parsed from its first
    // part.
    write_file(file, std::string(4092, ' ') + "123\n");
    value = 0;
    errno = 0;
    EXPECT_EQ(read_formatted(file.c_str(), "%d", &value), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(value, 0);
}

// What was read is whole before the close: its failure changes nothing.
TEST_F(ReadFormatted, FailedCloseAfterTheReadIsNotAFailure)
{
    std::string file = path("attr");
    write_file(file, "7\n");
    CloseFault fault(file, EIO);
    int value = 0;
    EXPECT_EQ(read_formatted(file.c_str(), "%d", &value), 1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(fault.closes(), 1);
}

TEST_F(ReadFormatted, SystemCallFailuresKeepTheirErrno)
{
    struct Case {
        std::string file;
        int error;
    } cases[] = {
        {path("absent"), ENOENT},
        {dir_, EISDIR},  // opens, then read fails
    };
    for (const Case &c : cases) {
        int value = 0;
        errno = 0;
        EXPECT_EQ(read_formatted(c.file.c_str(), "%d", &value), -1) << c.file;
        EXPECT_EQ(errno, c.error) << c.file;
    }
}

using FileExists = PlatformFiles;

TEST_F(FileExists, TellsPresenceAbsenceAndFailure)
{
    write_file(path("file"), "");
    ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
    // This link names itself, so resolving it fails with ELOOP. That is neither presence nor
    // absence, and the utility has to answer -1 for it.
    ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
    // A missing name, a missing parent and a parent that is a plain file all count as absence, 0.
    // Links are followed, so a dangling one is absent too. The error is compared just for the
    // negative result.
    struct Case {
        const char *name;
        int expected;
        int error;
    } cases[] = {
        {"file", 1, 0},
        {"dir", 1, 0},
        {"absent", 0, 0},
        {"absent/below", 0, 0},
        {"file/below", 0, 0},  // ENOTDIR
        {"dangling", 0, 0},
        {"loop", -1, ELOOP},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(file_exists(path(c.name).c_str()), c.expected) << c.name;
        if (c.expected < 0) {
            EXPECT_EQ(errno, c.error) << c.name;
        }
    }
}

using ExecCommand = PlatformFiles;

// A killed command failed: 128 and the signal's number, as the shell has it.
struct StatusCase {
    const char *line;
    // In the last two lines $$ is the shell's own process id, so the shell kills itself. SIGKILL
    // is 9 and SIGTERM 15, which gives 137 and 143.
    int expected;
} const kStatusCases[] = {
    {"true", 0},
    {"exit 3", 3},
    {"exit 255", 255},
    {"kill -9 $$", 128 + SIGKILL},
    {"kill -TERM $$", 128 + SIGTERM},
};

TEST_F(ExecCommand, ReturnsTheExitStatusOrTheShellsStatusOfTheSignal)
{
    for (const StatusCase &c : kStatusCases)
        EXPECT_EQ(exec_command("%s", c.line), c.expected) << c.line;
}

// The caller's SIGCHLD set for the test's lifetime, then put back.
class ChildSignal {
public:
    ChildSignal(void (*handler)(int), int flags)
    {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sa.sa_flags = flags;
        sigemptyset(&sa.sa_mask);
        // The same call installs the new action and fills saved_, which the destructor puts back.
        ok_ = sigaction(SIGCHLD, &sa, &saved_) == 0;
    }
    // A copy would restore the saved action a second time, at the end of its own life, so copying
    // is ruled out.
    ChildSignal(const ChildSignal &) = delete;
    ChildSignal &operator=(const ChildSignal &) = delete;
    ~ChildSignal() { sigaction(SIGCHLD, &saved_, nullptr); }
    bool ok() const { return ok_; }

private:
    struct sigaction saved_ {};
    bool ok_;
};

// Both make the kernel reap the caller's children itself, status and all.
struct ReapingCase {
    const char *what;
    void (*handler)(int);
    int flags;
} const kReapingCases[] = {
    {"SIG_IGN", SIG_IGN, 0},
    {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
};

TEST_F(ExecCommand, ReportsTheStatusWhenTheCallerLetsChildrenBeReaped)
{
    for (const ReapingCase &r : kReapingCases) {
        // The object lives for one pass, so the caller's action is back in place before the next
        // way of reaping is installed. With either of them a plain wait for the child would find
        // no status left to collect.
        ChildSignal reaping(r.handler, r.flags);
        ASSERT_TRUE(reaping.ok()) << r.what;
        for (const StatusCase &c : kStatusCases)
            EXPECT_EQ(exec_command("%s", c.line), c.expected) << r.what << ": " << c.line;
    }
}

TEST_F(ExecCommand, RunsTheFormattedLineWithTheEnvironment)
{
    ASSERT_EQ(setenv("RIVEVIVE_TEST_WORD", "hello", 1), 0);
    std::string out = path("out");
    // The variable is expanded by the shell and the number by the formatting, so the one output
    // line proves both. The quotes keep the path a single word.
    EXPECT_EQ(exec_command("echo \"$RIVEVIVE_TEST_WORD\" %d > '%s'", 5, out.c_str()), 0);
    unsetenv("RIVEVIVE_TEST_WORD");
    EXPECT_EQ(read_file(out), "hello 5\n");
}

TEST_F(ExecCommand, LineThatDoesNotFitRunsNothing)
{
    std::string out = path("out");
    // The closing # turns whatever follows into a shell comment, so the padding can bring the line
    // to exactly 4095 characters without changing what it does.
    std::string command = "echo ran > '" + out + "' #";
    std::string longest = command + std::string(4095 - command.size(), 'x');
    EXPECT_EQ(exec_command("%s", longest.c_str()), 0);
    EXPECT_EQ(read_file(out), "ran\n");

    // With the output of the first run removed, a file found at the end could come only from the
    // refused line, which the extra x makes 4096 long.
    ASSERT_EQ(unlink(out.c_str()), 0);
    errno = 0;
    EXPECT_EQ(exec_command("%sx", longest.c_str()), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_FALSE(exists(out));
}

}  // namespace
