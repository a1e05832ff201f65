// Self-test of the virtual phone: every feature the library's tests rely on.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <configdata.h>
#include <rivevive_vovid.h>

#include "phone_test.h"
#include "tovansim/clock.h"
#include "tovansim/profile.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Makes a single read of at most 256 bytes from wherever the descriptor stands, so a longer value
// comes back cut. A failed read gives "<error>" while end of file gives an empty string, which
// lets an expectation tell the two apart.
std::string read_fd(int fd)
{
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    return n < 0 ? "<error>" : std::string(buf, static_cast<size_t>(n));
}

// Counts the entries of /proc/self/fd, leaving out the names that begin with a dot. The descriptor
// opendir itself holds is counted too, so the result is one too high; that cancels out when two
// counts are compared.
int open_fd_count()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

using SimTest = PhoneTest;

TEST_F(SimTest, JailServesPhonePathsFromTheSandboxOnly)
{
    phone.file("/sys/class/foo/value", "42\n");
    int fd = open("/sys/class/foo/value", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_fd(fd), "42\n");
    close(fd);

    // Host files under jailed prefixes are never reached.
    for (const char *path : {"/proc/cpuinfo", "/sys/kernel/mm", "/dev/sda", "/usr/bin/env",
                             "/dev/../../etc/passwd"}) {
        // Cleared for each path, so that an ENOENT left by the path before cannot satisfy the
        // check below. The last path in the list starts with /dev but climbs out to /etc/passwd,
        // and it must be refused like the plain ones.
        errno = 0;
        EXPECT_EQ(open(path, O_RDONLY), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
        EXPECT_EQ(access(path, F_OK), -1) << path;
    }
    struct stat st;
    EXPECT_EQ(stat("/sys/class/foo/value", &st), 0);
    // The newline counts: "42\n" is three bytes.
    EXPECT_EQ(st.st_size, 3);
    // Host paths outside the jail pass through.
    EXPECT_EQ(access("/proc/self/fd", F_OK), 0);
    EXPECT_EQ(phone.contents("/sys/class/foo/value"), "42\n");
}

// scandir opens its directory inside libc: the sim serves it through the jail.
TEST_F(SimTest, ScandirListsThePhoneDirectory)
{
    // Laid out with b before a, so that finding a first in the result shows the sorting and not
    // the order of creation.
    phone.file("/sys/class/leds/b/brightness", "0\n");
    phone.file("/sys/class/leds/a/brightness", "0\n");
    dirent **list = nullptr;
    // The filter drops "." and "..", which is why two entries are expected for two LED
    // directories.
    int n = scandir(
        "/sys/class/leds", &list, [](const dirent *e) -> int { return e->d_name[0] != '.'; }, alphasort);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(list[0]->d_name, "a");
    EXPECT_STREQ(list[1]->d_name, "b");
    // scandir allocates each entry and the array apart, so the entries must be freed before the
    // array that points to them.
    for (int i = 0; i < n; ++i) free(list[i]);
    free(list);
    errno = 0;
    EXPECT_EQ(scandir("/sys/kernel", &list, nullptr, alphasort), -1);  // the host's is never read
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimTest, StreamsOpenThroughTheJail)
{
    phone.file("/proc/net/ipv6_route", "line\n");
    FILE *file = fopen("/proc/net/ipv6_route", "r");
    ASSERT_NE(file, nullptr);
    char buf[16] = {};
    EXPECT_NE(fgets(buf, sizeof buf, file), nullptr);
    EXPECT_STREQ(buf, "line\n");
    // A stream counts as an open phone file under its path until fclose, so a test can find a
    // stream that was never closed.
    EXPECT_THAT(phone.open_fds(), ElementsAre("/proc/net/ipv6_route"));
    fclose(file);
    EXPECT_TRUE(phone.open_fds().empty());
    EXPECT_EQ(fopen("/proc/meminfo", "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // The record keeps refused opens as well: /proc/meminfo is listed although fopen returned
    // NULL. Mode "r" is expected as exactly O_RDONLY, with no other flag.
    EXPECT_THAT(phone.opens(), ElementsAre(OpenRecord{"/proc/net/ipv6_route", O_RDONLY},
                                           OpenRecord{"/proc/meminfo", O_RDONLY}));
}

TEST_F(SimTest, AttributeWritesReplaceTheValueAndAreLogged)
{
    phone.file("/sys/class/leds/a/brightness", "0\n");
    int fd = open("/sys/class/leds/a/brightness", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "255", 3), 3);
    // There is no seek between the two writes. A regular file would now hold "2557"; an attribute
    // takes each write as its whole new value, so "7" is left.
    EXPECT_EQ(write(fd, "7", 1), 1);
    close(fd);
    EXPECT_EQ(phone.contents("/sys/class/leds/a/brightness"), "7");
    EXPECT_THAT(phone.writes("/sys/class/leds/a/brightness"), ElementsAre("255", "7"));
    // Two writes through one descriptor leave one open record, since opens and writes are logged
    // apart.
    EXPECT_THAT(phone.opens(), ElementsAre(OpenRecord{"/sys/class/leds/a/brightness", O_WRONLY}));
}

TEST_F(SimTest, AttributesRefuseOpensTheirModeDoesNotAllowEvenToRoot)
{
    // 0444 has no write bit and 0200 has nothing but the owner's. Root normally passes over
    // permission bits, so the refusals below have to come from the sim and hold whoever runs the
    // test.
    phone.file("/sys/class/leds/ro/brightness", "1", 0444);
    phone.file("/sys/class/leds/wo/brightness", "1", 0200);
    errno = 0;
    EXPECT_EQ(open("/sys/class/leds/ro/brightness", O_WRONLY), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(open("/sys/class/leds/wo/brightness", O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    int fd = open("/sys/class/leds/ro/brightness", O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    fd = open("/sys/class/leds/wo/brightness", O_WRONLY);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST_F(SimTest, FaultsHitTheirPathAndOperation)
{
    phone.file("/sys/x", "abc");
    // The last argument limits the fault to one read. The fault and the scripted bytes wait on the
    // same path, and the reads below show their order: the fault, then "zz", then the file.
    phone.fail("/sys/x", Op::Read, EIO, 1);
    phone.read_returns("/sys/x", "zz");
    int fd = open("/sys/x", O_RDWR);
    ASSERT_GE(fd, 0);
    errno = 0;
    // Even a read of no bytes into no buffer uses up the fault, so the following reads are free of
    // it.
    EXPECT_EQ(read(fd, nullptr, 0), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(read_fd(fd), "zz");   // scripted bytes
    // The scripted answer did not move the file position: this read still starts at the first
    // byte.
    EXPECT_EQ(read_fd(fd), "abc");  // then the file itself

    // Of the four bytes offered two are taken, and write returns 2, as a real short write does.
    // The old "abc" is replaced by "12", with no "c" left behind.
    phone.short_write("/sys/x", 2);
    EXPECT_EQ(write(fd, "1234", 4), 2);
    EXPECT_EQ(phone.contents("/sys/x"), "12");

    phone.fail("/sys/x", Op::Lseek, ESPIPE);
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), -1);
    EXPECT_EQ(errno, ESPIPE);
    close(fd);

    phone.fail("/sys/x", Op::Open, EACCES, 1);
    EXPECT_EQ(open("/sys/x", O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    // access answers to the Stat operation, so one kind of fault covers both ways of asking about
    // a path. The second access below succeeds because the fault was for one call.
    phone.fail("/sys/x", Op::Stat, EIO, 1);
    EXPECT_EQ(access("/sys/x", F_OK), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(access("/sys/x", F_OK), 0);
    // The log holds the bytes that were accepted, "12", and not the "1234" that was offered.
    EXPECT_THAT(phone.writes("/sys/x"), ElementsAre("12"));
}

TEST_F(SimTest, DriversAnswerRequestsAndTheRecordIsLoggedAsSent)
{
    unsigned long seen = 0;
    // The driver gets the caller's own record, not a copy: what it stores in the second word is
    // what the caller reads there after ioctl returns. It captures seen by reference, so seen must
    // outlive the requests.
    phone.device("/dev/tovan-net", [&](unsigned long request, void *arg) {
        seen = request;
        static_cast<uint32_t *>(arg)[1] = 3;
        return IoctlResult{0, 0};
    });
    int fd = open("/dev/tovan-net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    uint32_t record[2] = {0x401, 0};
    EXPECT_EQ(ioctl(fd, _IOWR('g', 1, uint64_t), record), 0);
    // The request number is built from its parts: read and write give 0xC0000000, the size of 8
    // bytes gives 0x00080000, 'g' is 0x67 and gives 0x6700, and the number is 1. Together that is
    // 0xC0086701.
    EXPECT_EQ(seen, 0xC0086701UL);
    EXPECT_EQ(record[1], 3u);
    auto log = phone.ioctls();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/dev/tovan-net");
    // The bytes are those from before the driver ran. 0x401 is stored low byte first as 01 04 00
    // 00, and the second word is still 0 here although the driver has since made it 3.
    EXPECT_THAT(log[0].bytes, ElementsAre(0x01, 0x04, 0, 0, 0, 0, 0, 0));

    // The fault is answered ahead of the driver. That matters for the next request, whose argument
    // is null: the driver above would write through it.
    phone.fail("/dev/tovan-net", Op::Ioctl, EPERM, 1);
    EXPECT_EQ(ioctl(fd, 0x6710UL, nullptr), -1);
    EXPECT_EQ(errno, EPERM);
    // A request that failed is recorded too, and a null argument is marked as such instead of
    // being logged as bytes.
    EXPECT_TRUE(phone.ioctls().back().null_arg);
    close(fd);

    // A phone file without a driver answers the file's own requests only;
    // every request is recorded, the unknown one too.
    phone.file("/dev/plain", "abc");
    fd = open("/dev/plain", O_RDONLY);
    // Drops the requests made to the other device, so that the indexes 0 to 2 below count from
    // here.
    phone.clear_records();
    int on = 1, queued = -1;
    EXPECT_EQ(ioctl(fd, FIONBIO, &on), 0);
    // FIONBIO has to change the descriptor itself, which is why the flag is read back with fcntl
    // and not taken from the ioctl's result.
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    char byte;
    // Moves the position to 1 of the 3 bytes, so that FIONREAD must answer 2; an answer of 3 would
    // mean it gave the file's size.
    ASSERT_EQ(read(fd, &byte, 1), 1);
    EXPECT_EQ(ioctl(fd, FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 2);  // what is left of a regular file
    EXPECT_EQ(ioctl(fd, 0x6710UL, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    log = phone.ioctls();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].request, static_cast<unsigned long>(FIONBIO));
    EXPECT_EQ(log[1].request, static_cast<unsigned long>(FIONREAD));
    EXPECT_EQ(log[2].path, "/dev/plain");
    EXPECT_EQ(log[2].request, 0x6710UL);
    EXPECT_TRUE(log[2].null_arg);
    close(fd);
    // An fd that was never opened fails in the kernel, as on the phone.
    EXPECT_EQ(ioctl(-1, 0x6710UL, nullptr), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(SimTest, EventStreamsAreSocketpairsWithTheTestAtTheOtherEnd)
{
    phone.stream("/dev/input/event0");
    // With O_NONBLOCK an empty stream answers EAGAIN. Without it the first read below would wait
    // for ever, since the peer has written nothing yet.
    int fd = open("/dev/input/event0", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int peer = phone.stream_peer("/dev/input/event0");
    ASSERT_GE(peer, 0);
    char buf[4];
    EXPECT_EQ(read(fd, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(write(peer, "key", 3), 3);
    EXPECT_EQ(read_fd(fd), "key");
    ASSERT_EQ(write(fd, "inj", 3), 3);
    EXPECT_EQ(read_fd(peer), "inj");
    // Only what went in through the phone's side is logged. The "key" that the test wrote at the
    // peer plays the device and does not appear.
    EXPECT_THAT(phone.writes("/dev/input/event0"), ElementsAre("inj"));
    close(fd);
}

TEST_F(SimTest, CommandsAreRecordedAndAnsweredNeverRun)
{
    // The rule names the full text after formatting, so the "start" command does not meet it and
    // gets the default status 0. The result is the plain exit status 3, not shifted as pclose
    // gives it.
    phone.command_status("/usr/sbin/netinit.sh stop", 3);
    EXPECT_EQ(exec_command("/usr/sbin/netinit.sh %s", "start"), 0);
    EXPECT_EQ(exec_command("/usr/sbin/netinit.sh %s", "stop"), 3);
    EXPECT_THAT(phone.commands(),
                ElementsAre("/usr/sbin/netinit.sh start", "/usr/sbin/netinit.sh stop"));
}

TEST_F(SimTest, PopenGivesTheScriptedOutputAndStatusNeverRunning)
{
    // The rule holds only the beginning of the command opened below, and that is enough for it to
    // match.
    phone.command_output("/sbin/ip -6 route", "default via fe80::1 dev eth0\nsecond\n", 3);
    FILE *stream = popen("/sbin/ip -6 route | /bin/grep ^default", "re");
    ASSERT_NE(stream, nullptr);
    // A command's stream is listed among the open files with a "|" before its text, which keeps it
    // apart from a path.
    EXPECT_THAT(phone.open_fds(), ElementsAre("|/sbin/ip -6 route | /bin/grep ^default"));
    char line[64];
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    EXPECT_STREQ(line, "default via fe80::1 dev eth0\n");
    // The second line is "second", which the grep in the command would have dropped. That it
    // arrives shows the output is the script's and that no part of the pipeline was run.
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    EXPECT_EQ(fgets(line, sizeof line, stream), nullptr);
    EXPECT_FALSE(ferror(stream));
    // pclose gives a wait status, with the exit status in its second byte: 3 becomes 3 << 8, which
    // is 768.
    EXPECT_EQ(pclose(stream), 3 << 8);
    EXPECT_THAT(phone.open_fds(), IsEmpty());

    // Without a rule: nothing printed, exit status 0.
    stream = popen("/bin/true", "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(fgets(line, sizeof line, stream), nullptr);
    EXPECT_EQ(pclose(stream), 0);

    // The last argument makes reading the stream fail. fgets returns NULL as it does at the end of
    // output, so ferror is what tells the two apart; closing still gives the scripted status 0.
    phone.command_output("/bin/broken", "", 0, true);
    stream = popen("/bin/broken", "r");
    ASSERT_NE(stream, nullptr);
    errno = 0;
    EXPECT_EQ(fgets(line, sizeof line, stream), nullptr);
    EXPECT_TRUE(ferror(stream));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(pclose(stream), 0);

    // A negative status makes popen itself fail with that errno. The rule "/bin/" is again a
    // beginning, met by /bin/none.
    phone.command_output("/bin/", "", -EMFILE);
    errno = 0;
    EXPECT_EQ(popen("/bin/none", "r"), nullptr);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(popen("/bin/none", "w"), nullptr);  // only read streams are served
    EXPECT_EQ(errno, EINVAL);
    // /bin/none is asked for twice but listed once, so one of the two refused calls leaves no
    // record.
    EXPECT_THAT(phone.commands(), ElementsAre("/sbin/ip -6 route | /bin/grep ^default", "/bin/true",
                                              "/bin/broken", "/bin/none"));
}

TEST_F(SimTest, PlatformResultsCanBeOverriddenForOneArgument)
{
    phone.dt_node("ethernet");
    // The arguments are the function, the argument it must be called with, the result, the errno
    // and the number of calls. After that one call the node's real answer, 1, is back.
    phone.platform_result("enabled_in_device_tree", "ethernet", -5, 0, 1);
    EXPECT_EQ(enabled_in_device_tree("ethernet"), -5);
    EXPECT_EQ(enabled_in_device_tree("ethernet"), 1);
    phone.platform_result("file_exists", "/dev/fb0", -1, EACCES);
    EXPECT_EQ(file_exists("/dev/fb0"), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(SimTest, PlatformCallsAreRecordedAndCanBeHeld)
{
    phone.store(5, "five");
    // Storing the entry is part of the setup, so whatever it recorded is dropped before the calls
    // under test.
    phone.clear_records();
    char value[32];
    phone.delay_call("ConfigData_Read", 1000);
    // The result is the length of the value without its end: "five" gives 4.
    EXPECT_EQ(ConfigData_Read(5, value, sizeof value), 4);
    EXPECT_EQ(file_exists("/dev/fb0"), 0);
    EXPECT_EQ(ConfigData_WriteCommit(6, "six"), 0);
    // A record is the function's name and its first argument. The value written to entry 6 is not
    // part of it.
    EXPECT_THAT(phone.platform_calls(),
                ElementsAre("ConfigData_Read 5", "file_exists /dev/fb0", "ConfigData_WriteCommit 6"));
    EXPECT_THAT(phone.commands(), ::testing::IsEmpty());
}

TEST_F(SimTest, TheWallClockIsVirtualOnceSet)
{
    // Until something sets the clock there is no virtual time at all, which is told apart from a
    // time of zero.
    EXPECT_EQ(clock_set_ns(), std::nullopt);
    const timeval set = {1719741600, 250000};
    ASSERT_EQ(settimeofday(&set, nullptr), 0);
    // 250000 microseconds are 250000000 nanoseconds, added to the whole seconds. The constant is
    // widened to 64 bits first so that the product cannot overflow.
    EXPECT_EQ(clock_set_ns(), int64_t{1719741600} * 1000000000 + 250000000);
    EXPECT_EQ(time(nullptr), 1719741600);
    timeval tv;
    ASSERT_EQ(gettimeofday(&tv, nullptr), 0);
    EXPECT_EQ(tv.tv_sec, 1719741600);
    EXPECT_EQ(tv.tv_usec, 250000);
    timespec ts;
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &ts), 0);
    EXPECT_EQ(ts.tv_sec, 1719741600);
    EXPECT_EQ(ts.tv_nsec, 250000000);
    // Only the phone's sleeps move it; the monotonic clock stays the host's.
    sleep(61);
    // 1719741600 and the 61 seconds slept give exactly 1719741661. The comparison can be exact
    // because the host's running time is not added.
    EXPECT_EQ(time(nullptr), 1719741661);
    ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &ts), 0);
    // On Linux the monotonic clock counts from about the time of boot. A value below 1000000000
    // seconds, some 31 years, shows that setting the wall clock did not carry over to it.
    EXPECT_LT(ts.tv_sec, 1000000000);
    // Microseconds run from 0 to 999999, so 1000000 is just out of range; the other case has a
    // negative second.
    for (const timeval bad : {timeval{1, 1000000}, timeval{-1, 0}}) {
        EXPECT_EQ(settimeofday(&bad, nullptr), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    phone.fail_call(Call::SetTimeOfDay, EPERM, 1);
    EXPECT_EQ(settimeofday(&set, nullptr), -1);
    EXPECT_EQ(errno, EPERM);
    // None of the three refused calls moved the clock: it still shows the time after the sleep.
    EXPECT_EQ(time(nullptr), 1719741661);
}

TEST_F(SimTest, DeviceTreeNodesAreFoundByName)
{
    phone.dt_node("ethernet");
    phone.dt_node("soc/usb@300000", "okay");
    phone.dt_node("soc/usb@400000", "disabled");
    phone.dt_node("button", "ok");
    // A node with a unit address is asked for the other way round: usb@300000 under soc is found
    // as "300000.usb". Both "okay" and "ok" count as enabled, while "disabled" and a node that
    // does not exist both give 0.
    struct Case {
        const char *name;
        int expected;
    } cases[] = {{"ethernet", 1}, {"300000.usb", 1}, {"400000.usb", 0},
                 {"button", 1},   {"wifi_control", 0}};
    for (auto c : cases) EXPECT_EQ(enabled_in_device_tree(c.name), c.expected) << c.name;
    // The same tree is reached by two paths, /proc/device-tree and /sys/firmware/devicetree/base,
    // and a node must show under both.
    EXPECT_EQ(file_exists("/proc/device-tree/ethernet"), 1);
    EXPECT_EQ(file_exists("/sys/firmware/devicetree/base/soc/usb@300000"), 1);

    // A status that cannot be read gives a negative result and not 0, so a caller can tell
    // "disabled" from "could not find out". A missing tree, tried below, counts as the second as
    // well.
    phone.fail("/proc/device-tree/soc/usb@300000/status", Op::Open, EIO);
    EXPECT_LT(enabled_in_device_tree("300000.usb"), 0);
    phone.remove("/sys/firmware/devicetree");
    EXPECT_LT(enabled_in_device_tree("ethernet"), 0);
}

TEST_F(SimTest, LogLinesAreCapturedAndNormalised)
{
    printf("libtovan (line 17 of Cap_Ethernet in drvETH.cpp): capable is NULL\n");
    printf("drvL2Switch.cpp[230] L2Switch_GetLinkStatus(): ERROR! status is a NULL pointer\n");
    printf("plain\n");
    // The expected lines are built without the source line numbers 17 and 230, so that a test need
    // not change when code moves within its file. raw_log below keeps the text with its number.
    EXPECT_THAT(phone.log(),
                ElementsAre(lib_line("Cap_Ethernet", "drvETH.cpp", "capable is NULL\n"),
                            check_line("drvL2Switch.cpp", "L2Switch_GetLinkStatus",
                                       "status is a NULL pointer\n"),
                            "plain"));
    EXPECT_EQ(phone.raw_log()[0], "libtovan (line 17 of Cap_Ethernet in drvETH.cpp): capable is NULL");
    phone.clear_log();
    EXPECT_TRUE(phone.log().empty());
}

TEST_F(SimTest, DuplicatesKeepTheirEmulation)
{
    phone.file("/sys/y", "");
    int fd = open("/sys/y", O_WRONLY);
    int copy = dup(fd);
    // Asks for the lowest free descriptor from 50 up, so this copy comes out with a number far
    // from the others.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 50);
    // The original goes first, so the copies have to keep the path and the logging by themselves.
    close(fd);
    EXPECT_EQ(write(copy, "a", 1), 1);
    EXPECT_EQ(write(high, "b", 1), 1);
    EXPECT_THAT(phone.writes("/sys/y"), ElementsAre("a", "b"));
    // Each copy is listed on its own: one that is left open shows even after the others are
    // closed.
    EXPECT_THAT(phone.open_fds(), ElementsAre("/sys/y", "/sys/y"));
    close(copy);
    close(high);
    EXPECT_TRUE(phone.open_fds().empty());
}

TEST_F(SimTest, CallFaultsHitTheNextCallsOfThisThread)
{
    phone.fail_call(Call::MutexLock, EDEADLK, 1);
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    // The pthread functions return their error instead of setting errno. The failed call must not
    // have taken the mutex: the next lock would otherwise wait for ever on a lock held by its own
    // thread.
    EXPECT_EQ(pthread_mutex_lock(&m), EDEADLK);
    EXPECT_EQ(pthread_mutex_lock(&m), 0);
    EXPECT_EQ(pthread_mutex_unlock(&m), 0);
    phone.fail_call(Call::SetCancelState, EINVAL, 1);
    int old;
    EXPECT_EQ(pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old), EINVAL);
}

TEST_F(SimTest, StoreEntriesGoThroughTheRealStoreIntoTheSandbox)
{
    phone.store(207, "TVX600");
    char value[32];
    EXPECT_EQ(ConfigData_Read(207, value, sizeof value), 6);
    EXPECT_STREQ(value, "TVX600");
    // The store keeps an entry as its number, "=", the value and a newline.
    EXPECT_EQ(phone.contents("/TovanDir/config/configdata"), "207=TVX600\n");
}

TEST_F(SimTest, ProfilesLayOutThePhoneTheyDescribe)
{
    // The manifest lies in the sandbox's own /.sim directory and is named by its full host path,
    // which the jail lets through.
    std::string manifest = phone.root() + "/.sim/test.conf";
    int fd = ::open(manifest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The order of the lines matters in two places: "mode" changes a file that an earlier line
    // laid out, and "leds none" comes before the one LED that is to exist.
    std::string text =
        "# a test phone\n"
        "model Test phone\n"
        "node ethernet okay\n"
        "node soc/usb@300000\n"
        "file /sys/class/wireless/wireless/wifi_presence 1\n"
        "file /sys/ro\n"
        "mode 0444 /sys/ro\n"
        "device /dev/fb0\n"
        "stream /dev/input/event0\n"
        "store 207 TVX250\n"
        "leds none\n"
        "led LED_SPEAKER 3\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    phone.load_profile(manifest);

    EXPECT_EQ(enabled_in_device_tree("ethernet"), 1);
    EXPECT_EQ(enabled_in_device_tree("300000.usb"), 1);
    EXPECT_EQ(enabled_in_device_tree("wifi_control"), 0);
    // The profile gives the value as "1" and the file holds "1\n": the newline is added when the
    // file is laid out.
    EXPECT_EQ(phone.contents("/sys/class/wireless/wireless/wifi_presence"), "1\n");
    EXPECT_EQ(open("/sys/ro", O_WRONLY), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(file_exists("/dev/fb0"), 1);
    char value[32];
    EXPECT_EQ(ConfigData_Read(207, value, sizeof value), 6);
    EXPECT_STREQ(value, "TVX250");
    EXPECT_EQ(phone.contents("/sys/class/leds/LED_SPEAKER/brightness"), "3\n");
    // Shows that "leds none" took effect and that naming one LED did not bring in the others.
    EXPECT_FALSE(phone.exists("/sys/class/leds/LED_LA_1/brightness"));
    fd = open("/dev/input/event0", O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_GE(phone.stream_peer("/dev/input/event0"), 0);
    close(fd);
}

TEST_F(SimTest, AProfileLineThatIsWrongIsNamed)
{
    // Every path that leads out of the sandbox aims at the same place beside
    // it, which must stay untouched.
    std::string root = phone.root();
    // Takes the last part of the sandbox's path into the name, so that phones with different roots
    // do not mix up their escapes. A root of /tmp/p1 gives "escaped-p1", and the path to watch is
    // /tmp/escaped-p1.
    std::string name = "escaped-" + root.substr(root.rfind('/') + 1);
    std::string beside = root.substr(0, root.rfind('/')) + "/" + name;
    // The tree's root, sys/firmware/devicetree/base, is four directories deep. Four steps up reach
    // the sandbox's root and the fifth leads out beside it.
    std::string up = "../../../../../" + name;  // from the device tree's root
    // The error is the text after the manifest's name and line number, which the loop below puts
    // in front.
    struct Case {
        std::string line, error;
    } cases[] = {
        {"light LED_SPEAKER on", "unknown line: light"},
        {"node " + up, "node path \"" + up + "\" must not have a \"..\" component"},
        {"node ethernet/../" + up + " okay",
         "node path \"ethernet/../" + up + "\" must not have a \"..\" component"},
        {"node", "node needs a path"},
        {"file /sys/../../" + name, "file path \"/sys/../../" + name + "\" must not have a \"..\" component"},
        {"file sys/relative 1", "file needs an absolute path, not \"sys/relative\""},
        {"file", "file needs an absolute path"},
        {"file /", "file needs an absolute path, not \"/\""},
        {"file /.sim/devices net /dev/x", "file path \"/.sim/devices\" is the sim's own, not the phone's"},
        {"file /dev 1", "/dev is a directory"},
        {"file /dev/fb0/x 1", "/dev/fb0 is not a directory"},
        {"device /dev/../../" + name, "device path \"/dev/../../" + name + "\" must not have a \"..\" component"},
        {"device dev/fb1", "device needs an absolute path, not \"dev/fb1\""},
        {"stream /dev/input/../../../" + name,
         "stream path \"/dev/input/../../../" + name + "\" must not have a \"..\" component"},
        {"stream /.sim/lock", "stream path \"/.sim/lock\" is the sim's own, not the phone's"},
        {"driver net /dev/../../" + name,
         "driver path \"/dev/../../" + name + "\" must not have a \"..\" component"},
        {"driver net dev/tovan-net", "driver needs an absolute path, not \"dev/tovan-net\""},
        {"driver wifi /dev/wifi", "driver net needs a device path"},
        {"mode 0644 /../" + name, "mode path \"/../" + name + "\" must not have a \"..\" component"},
        {"mode 0644 dev/fb0", "mode needs an absolute path, not \"dev/fb0\""},
        {"mode 0948 /dev/fb0", "mode needs an octal mode and a file laid out before"},
        {"mode 0444 /dev/none", "mode needs an octal mode and a file laid out before"},
        {"store x 1", "store needs an entry number and a value"},
        {"led LED_NOPE 1", "no LED is named \"LED_NOPE\""},
    };
    std::string manifest = root + "/.sim/bad.conf";
    for (const Case &c : cases) {
        // The good first line has two uses: it puts the tested line second, hence the ":2: "
        // expected below, and it lays out the /dev/fb0 that the cases for "mode" and /dev/fb0/x
        // need.
        std::string text = "device /dev/fb0\n" + c.line + "\n";
        int fd = ::open(manifest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        EXPECT_EQ(lay_out_profile(manifest, root), manifest + ":2: " + c.error) << c.line;
        struct stat st;
        // lstat does not follow links, so even a symbolic link that leads nowhere would be noticed
        // here.
        if (lstat(beside.c_str(), &st) == 0) {
            ADD_FAILURE() << c.line << " laid out " << beside;
            // Removed at once, so that the cases after this one are not blamed for the same
            // leftover.
            std::filesystem::remove_all(beside);
        }
    }
    // Names that merely hold dots stay inside and are fine.
    std::string text = "node soc/..usb okay\nfile /sys/a..b 1\n";
    int fd = ::open(manifest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    EXPECT_EQ(lay_out_profile(manifest, root), "");
    EXPECT_EQ(phone.contents("/sys/a..b"), "1\n");
    // Without a manifest there is no line to name, so the error has the path and the system's
    // message alone.
    EXPECT_EQ(lay_out_profile(root + "/none.conf", root), root + "/none.conf: No such file or directory");
}

// Plain, not a PhoneTest: it leaves files open on purpose and checks what is
// left once its own phone is gone, which a fixture's phone would outlive.
TEST(SimLifecycle, NothingIsLeftBehindAndNoPhoneMeansNoDevices)
{
    // Counted before the phone exists, so that whatever the phone opens for itself must be gone
    // again too.
    int fds_before = open_fd_count();
    std::string root;
    {
        Phone phone;
        root = phone.root();
        // A stream is a socketpair, so it leaves two descriptors to close: the one opened below
        // and the test's end.
        phone.stream("/dev/bm_slave");
        phone.file("/sys/z", "1");
        EXPECT_GE(open("/dev/bm_slave", O_RDONLY), 0);
        EXPECT_GE(open("/sys/z", O_RDONLY), 0);  // left open on purpose
    }
    // The phone's destructor ran at the end of the block. It must have closed the two files left
    // open above as well as its own.
    EXPECT_EQ(open_fd_count(), fds_before);
    struct stat st;
    EXPECT_NE(lstat(root.c_str(), &st), 0);
    errno = 0;
    EXPECT_EQ(open("/sys/z", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    // Without a phone the host's clock is never set.
    const timeval set = {1, 0};
    EXPECT_EQ(settimeofday(&set, nullptr), -1);
    EXPECT_EQ(errno, EPERM);
    // The time tried above was 1, a second into 1970. A value above 1000000000 shows that the call
    // did not take effect.
    EXPECT_GT(time(nullptr), 1000000000);
    EXPECT_EQ(Phone::internal_violations(), 0);
}

}  // namespace
