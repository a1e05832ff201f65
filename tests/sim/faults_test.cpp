// The fault language: each kind of line fires on the calls it names, the
// library sees it as the driver's failure, and bad lines say which word is wrong.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <configdata.h>
#include <rivevive_vovid.h>

#include "phone_test.h"
#include "tovan/hookswitch.h"
#include "tovan_net_uapi.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Fault lines and sweeps are armed on the virtual phone, and the results of the accesses that
// follow are compared with tables. The table tests share one path: prepare files or devices, arm
// through phone.fault, which returns an empty string or the error text, then repeat one access and
// collect its results. Preparation comes before arming, so that only the accesses under test meet
// the fault. The last part uses phone.sweep instead, which picks one access by its position among
// all those made.
constexpr char kState[] = "/sys/class/hookswitch/hookswitch/state";
constexpr char kFile[] = "/TovanDir/faults/file";
constexpr char kDevice[] = "/dev/faults";

// ---- What fires, at the library ----

struct LibraryCase {
    const char *line;
    // Of three calls of Hook_GetState, the state being 1; each call reads
    // twice when it succeeds (the value, then the end).
    std::vector<int> results;
    // Messages expected in order, one for each failing call, without the prefix that lib_line adds
    // in the test.
    std::vector<std::string> log;
};

// The numbers 13 and 5 are Linux's EACCES and EIO, written out because the log carries them as
// text.
const std::string kEacces = "Failed to read state, rc=-1, errno=13\n";
const std::string kEio = "Failed to read state, rc=-1, errno=5\n";

// Reads are counted across calls, and a failed call reads only once. With nth=3 the first call
// uses reads 1 and 2, the second fails on read 3 and the third is healthy: 1, -1, 1. With from=3
// the third call fails too, on read 4. The bytes 300a are "0\n", so one call sees state 0. The
// last path lacks its final letter and must not match.
const LibraryCase kLibraryCases[] = {
    {"open /sys/class/hookswitch/hookswitch/state EACCES", {-1, -1, -1}, {kEacces, kEacces, kEacces}},
    {"open /sys/class/hookswitch/hookswitch/state EACCES every", {-1, -1, -1}, {kEacces, kEacces, kEacces}},
    {"read /sys/class/hookswitch/hookswitch/state EIO once", {-1, 1, 1}, {kEio}},
    {"read  /sys/class/hookswitch/hookswitch/state\tEIO nth=3", {1, -1, 1}, {kEio}},
    {"read /sys/class/hookswitch/hookswitch/state EIO from=3", {1, -1, -1}, {kEio, kEio}},
    {"read /sys/class/hookswitch/hookswitch/state bytes=300a", {0, 1, 1}, {}},
    {"open /sys/class/hookswitch/hookswitch/stat EACCES", {1, 1, 1}, {}},
};

class FaultAtLibrary : public PhoneTest, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(FaultAtLibrary, IsTheDriversFailure)
{
    quiet_load();
    phone.file(kState, "1\n");
    boot();
    // Armed after boot, so nothing read while booting is failed or counted.
    ASSERT_EQ(phone.fault(GetParam().line), "");
    auto get = TOVAN_FN(*lib, Hook_GetState);
    std::vector<int> results;
    for (int i = 0; i < 3; ++i) results.push_back(get());
    EXPECT_EQ(results, GetParam().results);
    std::vector<std::string> expected;
    for (const std::string &message : GetParam().log)
        expected.push_back(lib_line("Hook_GetState", "drvHookswitch.cpp", message));
    // The whole log is compared, so a case with an empty list also proves that nothing was logged.
    EXPECT_THAT(phone.log(), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultAtLibrary, ::testing::ValuesIn(kLibraryCases));

// ---- What fires, for each operation ----

// One access of the phone: its result (-1 with errno set on failure).
using Access = std::function<long()>;

// Makes one access out of open, use and close. A failed open returns -1 without calling `use`, so
// an open fault shows up as the result of the access. The errno left by `use` is saved across
// close, which may overwrite it, because the tests check it afterwards.
long with_fd(const char *path, int flags, const std::function<long(int)> &use)
{
    int fd = open(path, flags);
    if (fd < 0) return -1;
    long result = use(fd);
    int error = errno;
    close(fd);
    errno = error;
    return result;
}

// The zeroed record gives the request somewhere to copy its answer; only the return value matters
// here.
long request(unsigned long code)
{
    return with_fd(kDevice, O_RDWR, [code](int fd) {
        char record[16] = {};
        return static_cast<long>(ioctl(fd, code, record));
    });
}

const Access kOpen = [] { return with_fd(kFile, O_RDONLY, [](int) { return 0L; }); };
const Access kRead = [] {
    return with_fd(kFile, O_RDONLY, [](int fd) {
        char buf[16];
        return static_cast<long>(read(fd, buf, sizeof buf));
    });
};
const Access kWrite = [] { return with_fd(kFile, O_WRONLY, [](int fd) { return static_cast<long>(write(fd, "1234", 4)); }); };
const Access kLseek = [] { return with_fd(kFile, O_RDONLY, [](int fd) { return static_cast<long>(lseek(fd, 2, SEEK_SET)); }); };
const Access kStat = [] {
    struct stat st;
    return static_cast<long>(stat(kFile, &st));
};
// The mapping's address differs from run to run, so it is reduced to 0 or -1 and unmapped at once.
const Access kMmap = [] {
    return with_fd(kFile, O_RDONLY, [](int fd) {
        void *map = mmap(nullptr, 5, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) return -1L;
        munmap(map, 5);
        return 0L;
    });
};
const Access kPvid = [] { return request(tovan::net::SWITCH_VLAN_GET_PVID.code); };
const Access kLinkStatus = [] { return request(tovan::net::SWITCH_GET_LINKSTATUS.code); };
const Access kSetFlags = [] { return with_fd(kDevice, O_RDWR, [](int fd) { return static_cast<long>(fcntl(fd, F_SETFL, O_NONBLOCK)); }); };
// F_GETFL returns the flags themselves, so success is reduced to 0 to fit the table.
const Access kGetFlags = [] { return with_fd(kDevice, O_RDWR, [](int fd) { return fcntl(fd, F_GETFL) < 0 ? -1L : 0L; }); };
const Access kNetinit = [] { return static_cast<long>(exec_command("/usr/sbin/netinit.sh %s", "up")); };
const Access kFileExists = [] { return static_cast<long>(file_exists(kFile)); };

struct AccessCase {
    const char *name;
    const char *line;
    Access access;
    std::vector<long> results;  // of three accesses
    int error;                  // errno of each -1
};

// Without a when, an errno applies to every access, as Lseek shows with -1, -1, -1, while bytes=
// and short= apply once: ShortWrite gives 3, then 4 and 4. IoctlByNumber names the same request as
// the row above it, by its code. A command killed by a signal reports 128 plus its number, so KILL
// gives 128 + 9 = 137. A longer command text, as in CommandOtherPrefix, does not match.
const AccessCase kAccessCases[] = {
    {"Open", "open /TovanDir/faults/file ENOENT once", kOpen, {-1, 0, 0}, ENOENT},
    {"Read", "read /TovanDir/faults/file EINTR nth=3", kRead, {5, 5, -1}, EINTR},
    {"ReadBytes", "read /TovanDir/faults/file bytes=00ff", kRead, {2, 5, 5}, 0},
    {"Write", "write /TovanDir/faults/file ENOSPC from=2", kWrite, {4, -1, -1}, ENOSPC},
    {"ShortWrite", "write /TovanDir/faults/file short=3", kWrite, {3, 4, 4}, 0},
    {"Lseek", "lseek /TovanDir/faults/file ESPIPE", kLseek, {-1, -1, -1}, ESPIPE},
    {"Stat", "stat /TovanDir/faults/file EACCES once", kStat, {-1, 0, 0}, EACCES},
    {"Mmap", "mmap /TovanDir/faults/file ENOMEM", kMmap, {-1, -1, -1}, ENOMEM},
    {"IoctlByName", "ioctl /dev/faults SWITCH_VLAN_GET_PVID EBUSY every", kPvid, {-1, -1, -1}, EBUSY},
    {"IoctlByNumber", "ioctl /dev/faults 0xC008672E EBUSY once", kPvid, {-1, 0, 0}, EBUSY},
    {"IoctlOtherRequest", "ioctl /dev/faults SWITCH_VLAN_GET_PVID EBUSY", kLinkStatus, {0, 0, 0}, 0},
    {"IoctlAnyRequest", "ioctl /dev/faults EAGAIN nth=2", kLinkStatus, {0, -1, 0}, EAGAIN},
    {"FcntlSetFlags", "fcntl /dev/faults F_SETFL EINVAL once", kSetFlags, {-1, 0, 0}, EINVAL},
    {"FcntlOtherCommand", "fcntl /dev/faults F_SETFL EINVAL", kGetFlags, {0, 0, 0}, 0},
    {"FcntlAnyCommand", "fcntl /dev/faults EIO", kGetFlags, {-1, -1, -1}, EIO},
    {"CommandExit", "command /usr/sbin/netinit.sh exit=1", kNetinit, {1, 1, 1}, 0},
    {"CommandSignal", "command /usr/sbin/netinit.sh signal=KILL", kNetinit, {137, 137, 137}, 0},
    {"CommandOtherPrefix", "command /usr/sbin/netinit.sh.old exit=1", kNetinit, {0, 0, 0}, 0},
    {"PlatformCall", "call file_exists /TovanDir/faults/file result=-1 errno=EIO nth=2", kFileExists, {1, -1, 1}, EIO},
};

class FaultAtAccess : public PhoneTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(FaultAtAccess, Fires)
{
    const AccessCase &c = GetParam();
    phone.file(kFile, "hello");
    // The device answers 0 to every request, so any failure seen must come from the fault.
    phone.device(kDevice, [](unsigned long, void *) { return IoctlResult{0, 0}; });
    ASSERT_EQ(phone.fault(c.line), "");
    std::vector<long> results;
    for (int i = 0; i < 3; ++i) {
        // Cleared each time, so an errno left by an earlier access cannot pass the check below.
        errno = 0;
        results.push_back(c.access());
        // Only -1 carries an errno; commands report a failure as a positive status.
        if (results.back() == -1) {
            EXPECT_EQ(errno, c.error) << "access " << i;
        }
    }
    EXPECT_EQ(results, c.results);
    // Failed accesses must not leave a descriptor open either.
    EXPECT_THAT(phone.open_fds(), IsEmpty());
}

// The generated names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Faults, FaultAtAccess, ::testing::ValuesIn(kAccessCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// ---- Probability ----

std::vector<bool> failures(Phone &phone, const char *line)
{
    // Arming again for the same access has to replace the earlier line and restart its random
    // sequence. The test below relies on both: it repeats seed 7 and expects the same list, and it
    // goes back to p=0.25 after a p=1 line that would otherwise fail all 200 reads.
    EXPECT_EQ(phone.fault(line), "");
    std::vector<bool> failed;
    for (int i = 0; i < 200; ++i) failed.push_back(kRead() == -1);
    return failed;
}

TEST_F(PhoneTest, ProbabilityFailsAboutThatShareAndTheSeedRepeatsIt)
{
    phone.file(kFile, "hello");
    std::vector<bool> first = failures(phone, "read /TovanDir/faults/file EIO p=0.25 seed=7");
    long count = std::count(first.begin(), first.end(), true);
    // The expected count is 200 * 0.25 = 50, with a standard deviation of about 6, so the bounds
    // lie some four deviations away. The seed is fixed, so the count does not vary between runs.
    EXPECT_GT(count, 25);
    EXPECT_LT(count, 75);
    EXPECT_EQ(failures(phone, "read /TovanDir/faults/file EIO p=0.25 seed=7"), first);
    EXPECT_NE(failures(phone, "read /TovanDir/faults/file EIO p=0.25 seed=8"), first);
    std::vector<bool> always = failures(phone, "read /TovanDir/faults/file EIO p=1");
    EXPECT_EQ(std::count(always.begin(), always.end(), true), 200);
    // A count after the chance keeps the chance.
    EXPECT_EQ(failures(phone, "read /TovanDir/faults/file EIO p=0.25 seed=7 every"), first);
}

// ---- Bad lines ----

struct BadCase {
    const char *line;
    // Compared in full with what phone.fault returns, so any change of wording there has to be
    // made here too.
    const char *error;
};

// The rows probe the edges of each range: nth=0 is refused because counting starts at 1, exit=256
// because a status ends at 255, and p=1.5 because a chance ends at 1. Hex digits must come in
// pairs, so 123 fails by its length and zz by its letters. An unknown word after an ioctl path
// could be a request or a result, so its message names both.
const BadCase kBadCases[] = {
    {"", "an empty fault"},
    {"opne /dev/faults EIO", "unknown operation 'opne' (open, read, write, lseek, stat, ioctl, fcntl, mmap, command, call)"},
    {"open", "'open' needs a phone path"},
    {"open dev/faults EIO", "'dev/faults' is not an absolute phone path"},
    {"open /dev/faults", "'open /dev/faults' needs a result (an errno name)"},
    {"write /dev/faults", "'write /dev/faults' needs a result (an errno name, short=N, delay=MS)"},
    {"open /dev/faults EFOO", "'EFOO' is not an errno name"},
    {"open /dev/faults EIO EBUSY", "'EBUSY' is a second result"},
    {"open /dev/faults EIO twice", "unknown word 'twice'"},
    {"open /dev/faults short=2", "unknown word 'short=2'"},
    {"read /dev/faults EIO nth=0", "'nth=0' needs a number from 1 to 1073741824"},
    {"read /dev/faults EIO from=x", "'from=x' needs a number from 1 to 1073741824"},
    {"read /dev/faults EIO p=1.5", "'p=1.5' needs a probability above 0 and at most 1"},
    {"read /dev/faults EIO seed=3", "seed= goes with p="},
    {"read /dev/faults bytes=123", "'bytes=123' needs pairs of hex digits"},
    {"read /dev/faults bytes=zz", "'bytes=zz' needs pairs of hex digits"},
    {"write /dev/faults short=2 every", "'write' with this result takes no when (once, every, nth=, from=, p=)"},
    {"ioctl /dev/faults SWITCH_VLAN_GET_PVIDX EBUSY", "'SWITCH_VLAN_GET_PVIDX' is neither an errno name nor a request name"},
    {"ioctl /dev/faults 0x EBUSY", "'0x' needs a number from 1 to 4294967295"},
    {"fcntl /dev/faults F_GETFD EIO", "'F_GETFD' is not F_GETFL or F_SETFL"},
    {"command /usr/sbin/netinit.sh", "'command /usr/sbin/netinit.sh' needs exit=N or signal=NAME"},
    {"command /usr/sbin/netinit.sh exit=256", "'exit=256' needs a number from 0 to 255"},
    {"command /usr/sbin/netinit.sh signal=KILLED", "'KILLED' is not a signal name"},
    {"call ConfigData_Reed 5 result=-1", "unknown platform function 'ConfigData_Reed'"},
    {"call ConfigData_Read result=-1", "'call ConfigData_Read' needs the argument it fails for"},
    {"call ConfigData_Read 5 errno=EIO", "'call ConfigData_Read' needs result=N or delay=MS"},
    {"call ConfigData_Read 5 result=x", "'result=x' needs a number from -1073741824 to 1073741824"},
    {"call ConfigData_Read 5 result=-1 errno=EFOO", "'EFOO' is not an errno name"},
    {"call exec_command x result=1", "'call exec_command' takes delay=MS; a command's result is 'command PREFIX exit=N'"},
};

class BadFault : public PhoneTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadFault, NamesTheWrongWordAndArmsNothing)
{
    phone.file(kFile, "hello");
    EXPECT_EQ(phone.fault(GetParam().line), GetParam().error);
    // The file still opens and gives its 5 bytes, so the refused line left no fault on it.
    EXPECT_EQ(kOpen(), 0);
    EXPECT_EQ(kRead(), 5);
}

INSTANTIATE_TEST_SUITE_P(Faults, BadFault, ::testing::ValuesIn(kBadCases));

}  // namespace

// ---- The sweep of one call's accesses ----

// Three accesses, as a call makes them: an attribute written, a command, the
// store read. The sweep names each as a fault line names it and fails the one
// asked for with the result asked for; the others run healthy.
void three_accesses(int &wrote, int &status, int &stored)
{
    // This one call makes two accesses, the open (0) and the write (1), so the command is number 2
    // and the store read number 3. Nothing returns early: the later steps run even when the write
    // has failed, and the sweep can list them.
    wrote = write_formatted(kState, "%s", "1234");
    status = exec_command("/usr/sbin/netinit.sh up");
    char value[32];
    stored = ConfigData_Read(207, value, sizeof value);
}

struct SweepCase {
    const char *name;
    // Counted from 0; -1 matches no access, so that case only records the names.
    long nth;
    AccessFault fault;
    int wrote, status, stored;
    const char *state;  // the attribute afterwards
};
// GoogleTest finds this by its name and signature; without it a failing case would be printed as
// raw bytes.
void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name; }

class SweepAccess : public PhoneTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(SweepAccess, FailsTheNthAlone)
{
    const SweepCase &c = GetParam();
    phone.file(kState, "0");
    phone.store(207, "RB60");
    // Armed last, so that access 0 is the open inside three_accesses.
    phone.sweep(c.nth, c.fault);
    int wrote = 0, status = 0, stored = 0;
    three_accesses(wrote, status, stored);
    std::vector<std::string> accesses = {std::string("open ") + kState, std::string("write ") + kState,
                                         "command /usr/sbin/netinit.sh up", "call ConfigData_Read 207"};
    if (c.nth == 0) accesses.erase(accesses.begin() + 1);  // a failed open has nothing to write to
    // The failed access is listed as well as the healthy ones.
    EXPECT_THAT(phone.swept(), ElementsAreArray(accesses));
    EXPECT_EQ(wrote, c.wrote);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(phone.contents(kState), c.state);
}

using K = AccessFault::Kind;
// A failed open or write leaves the old "0" in the attribute, while the short write lets two of
// the four bytes through and leaves "12". The healthy store read returns 4, the length of "RB60".
// Its failure comes back as a negative errno, unlike the plain -1 of write_formatted.
INSTANTIATE_TEST_SUITE_P(Sweep, SweepAccess, ::testing::Values(
    SweepCase{"none", -1, {}, 4, 0, 4, "1234"},
    SweepCase{"open", 0, {K::Error, EACCES}, -1, 0, 4, "0"},
    SweepCase{"write", 1, {K::Error, EIO}, -1, 0, 4, "0"},
    SweepCase{"short_write", 1, {K::Short, 0}, 2, 0, 4, "12"},
    SweepCase{"exit", 2, {K::Exit, 1}, 4, 1, 4, "1234"},
    SweepCase{"killed", 2, {K::Signal, SIGKILL}, 4, 128 + SIGKILL, 4, "1234"},
    SweepCase{"store", 3, {K::Error, EIO}, 4, 0, -EIO, "1234"}),
    [](const ::testing::TestParamInfo<SweepCase> &param) { return param.param.name; });
