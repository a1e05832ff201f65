// Self-test of the device-node interface: every operation of an fd the jail
// hands out reaches the node of its path, with the phone's faults and records
// around it, and each node kind behaves as its kind of kernel file.
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <rivevive_vovid.h>

#include "phone_test.h"
#include "tovansim/node.h"
#include "tovansim/uevent.h"

using namespace tovansim;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// A node that answers from memory and tells which operations reached it.
class CountingNode : public FileNode {
public:
    // Keeps no position: each call copies from the start of data again, at most count bytes, so a
    // caller never sees an end of file while data is non-empty.
    ssize_t read(int, void *buf, size_t count) override
    {
        calls.push_back("read");
        size_t n = std::min(count, data.size());
        memcpy(buf, data.data(), n);
        return static_cast<ssize_t>(n);
    }
    // Leaves the buffer untouched and answers 0, the end-of-file result; the offset in the log is
    // what shows that the argument arrived.
    ssize_t pread(int, void *, size_t, int64_t offset) override
    {
        calls.push_back("pread " + std::to_string(offset));
        return 0;
    }
    // Replaces data whole rather than at a position, so a later read would return just the last
    // write.
    ssize_t write(int, const void *buf, size_t count) override
    {
        calls.push_back("write");
        data.assign(static_cast<const char *>(buf), count);
        return static_cast<ssize_t>(count);
    }
    ssize_t pwrite(int, const void *, size_t count, int64_t offset) override
    {
        calls.push_back("pwrite " + std::to_string(offset));
        return static_cast<ssize_t>(count);
    }
    int64_t lseek(int, int64_t offset, int) override
    {
        calls.push_back("lseek " + std::to_string(offset));
        return offset;
    }
    bool has_driver() const override { return true; }
    // Two bytes whatever the request, matching the two-element array the first test passes to
    // ioctl and then looks for in the phone's record.
    size_t record_size(unsigned long) const override { return 2; }
    IoctlResult ioctl(int, unsigned long request, void *) override
    {
        calls.push_back("ioctl " + std::to_string(request));
        return {7, 0};
    }
    // A failing mmap has two halves, MAP_FAILED and errno, and the node sets both itself; the test
    // checks that the caller sees each of them.
    void *mmap(void *, size_t, int, int, int, int64_t offset) override
    {
        calls.push_back("mmap " + std::to_string(offset));
        errno = ENODEV;
        return MAP_FAILED;
    }
    // Logs first, then leaves the descriptor to the base class and passes on its result, so
    // overriding close does not drop the base's own work.
    int close(int fd) override
    {
        calls.push_back("close");
        return FileNode::close(fd);
    }
    std::string data = "hello";
    // Operations in order of arrival, with the offset or request number in decimal where there is
    // one. Tests compare the whole list, so an extra or missing call fails them.
    std::vector<std::string> calls;
};

using NodeTest = PhoneTest;

TEST_F(NodeTest, EveryOperationReachesTheNodeOfThePath)
{
    // The test keeps its own reference, so it can still inspect calls after every descriptor has
    // been closed.
    auto node = std::make_shared<CountingNode>();
    phone.node("/dev/counting", node);
    int fd = open("/dev/counting", O_RDWR);
    ASSERT_GE(fd, 0);
    // The zero fill supplies the terminator: read stores the 5 bytes of "hello" and no NUL, and
    // EXPECT_STREQ needs one.
    char buf[8] = {};
    EXPECT_EQ(read(fd, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(pread(fd, buf, 1, 3), 0);
    EXPECT_EQ(write(fd, "abc", 3), 3);
    EXPECT_EQ(pwrite(fd, "x", 1, 9), 1);
    EXPECT_EQ(lseek(fd, 4, SEEK_SET), 4);
    uint8_t record[2] = {1, 2};
    // Logged in decimal, so 0x1234 shows up as "ioctl 4660" in the list below.
    EXPECT_EQ(ioctl(fd, 0x1234UL, record), 7);
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 8192), MAP_FAILED);
    EXPECT_EQ(errno, ENODEV);
    // A duplicate shares the node.
    int copy = dup(fd);
    // Closing the first descriptor must not cut off the copy. The node hears of each close, which
    // is why "close" stands both before and after the last write in the expected list.
    close(fd);
    EXPECT_EQ(write(copy, "z", 1), 1);
    close(copy);
    EXPECT_THAT(node->calls, ElementsAre("read", "pread 3", "write", "pwrite 9", "lseek 4", "ioctl 4660",
                                         "mmap 8192", "close", "write", "close"));
    // The phone's record takes in write and pwrite alike, in call order and without the offset:
    // "x" came from the pwrite at 9.
    EXPECT_THAT(phone.writes("/dev/counting"), ElementsAre("abc", "x", "z"));
    ASSERT_EQ(phone.ioctls().size(), 1u);
    EXPECT_THAT(phone.ioctls()[0].bytes, ElementsAre(1, 2));
}

TEST_F(NodeTest, FaultsAndScriptsApplyAroundAnyNode)
{
    auto node = std::make_shared<CountingNode>();
    phone.node("/dev/counting", node);
    int fd = open("/dev/counting", O_RDWR);
    ASSERT_GE(fd, 0);
    // The trailing 1 limits the fault to one call: the first read fails with EIO, and the second
    // goes on to the scripted answer.
    phone.fail("/dev/counting", Op::Read, EIO, 1);
    phone.fail("/dev/counting", Op::Write, ENOSPC, 1);
    phone.fail("/dev/counting", Op::Ioctl, EPERM, 1);
    // The script stands in for the node's own read: the second read returns the 2 bytes of "xy",
    // not the 5 of "hello", and the node logs no read.
    phone.read_returns("/dev/counting", "xy");
    char buf[8];
    EXPECT_EQ(read(fd, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(read(fd, buf, sizeof buf), 2);
    EXPECT_EQ(write(fd, "a", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(ioctl(fd, 1UL, nullptr), -1);
    EXPECT_EQ(errno, EPERM);
    close(fd);
    EXPECT_THAT(node->calls, ElementsAre("close"));  // nothing else reached it
}

// A framebuffer-like file: mapped for real, and what is drawn is the file's.
TEST_F(NodeTest, AFileOfThePhoneIsMappedForReal)
{
    phone.file("/dev/fb0", std::string(8192, '\0'));
    int fd = open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    void *map = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    // Writes at 4096, halfway into the file, so a mapping that covered just the first 4096 bytes
    // would not pass.
    memcpy(static_cast<char *>(map) + 4096, "\xff\x01\x02", 3);
    munmap(map, 8192);
    close(fd);
    // The explicit length 4 keeps the final NUL in the expected string; that fourth byte shows
    // that the file is unchanged just past the three drawn bytes.
    EXPECT_EQ(phone.contents("/dev/fb0").substr(4096, 4), std::string("\xff\x01\x02\0", 4));
}

// Readiness is the backing object's: select sees a stream become readable.
TEST_F(NodeTest, SelectSeesAStreamBecomeReadable)
{
    phone.stream("/dev/input/event0");
    int fd = open("/dev/input/event0", O_RDONLY);
    ASSERT_GE(fd, 0);
    // Set and timeout are built anew for each call because select overwrites the set with its
    // result. The zero timeout makes it a poll that returns at once, and the first argument is the
    // highest descriptor plus one.
    auto readable = [fd] {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval zero{};
        return select(fd + 1, &set, nullptr, nullptr, &zero);
    };
    EXPECT_EQ(readable(), 0);
    ASSERT_EQ(write(phone.stream_peer("/dev/input/event0"), "k", 1), 1);
    EXPECT_EQ(readable(), 1);
    close(fd);
}

TEST_F(NodeTest, AttributesAndPlainFilesDiffer)
{
    phone.file("/sys/class/x/value", "old value\n");
    phone.file("/TovanDir/log", "old value\n");
    for (const char *path : {"/sys/class/x/value", "/TovanDir/log"}) {
        // No O_TRUNC, so any difference between the two results comes from how the file handles
        // the write. In the plain file "new" covers just "old" and " value\n" stays.
        int fd = open(path, O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, "new", 3), 3);
        close(fd);
    }
    EXPECT_EQ(phone.contents("/sys/class/x/value"), "new");          // replaced, as sysfs stores
    EXPECT_EQ(phone.contents("/TovanDir/log"), "new value\n");       // overwritten in place
}

TEST_F(NodeTest, ANetlinkSocketNoModelServesIsRefused)
{
    // Cleared first, so that the EAFNOSUPPORT below can only come from this socket call.
    errno = 0;
    EXPECT_EQ(socket(AF_NETLINK, SOCK_RAW, 0 /* NETLINK_ROUTE */), -1);
    EXPECT_EQ(errno, EAFNOSUPPORT);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);  // others are the host's
    close(sv[0]);
    close(sv[1]);
}

// A uevent socket gets each broadcast as one datagram, boundaries kept, and
// its bind is recorded as the caller passed the address.
TEST_F(NodeTest, AUeventSocketReceivesBroadcastsAndRecordsItsBind)
{
    // The result is the number of sockets reached: 0 here, 1 once a socket is bound.
    EXPECT_EQ(tovansim::send_uevent("lost"), 0);  // nobody listens yet
    // Without SOCK_NONBLOCK the third recv below would wait for a datagram instead of failing with
    // EAGAIN.
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK, 15);
    ASSERT_GE(fd, 0);
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = 77;
    addr.nl_groups = 1;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_THAT(tovansim::netlink_binds(),
                ElementsAre(tovansim::NetlinkBind{AF_NETLINK, 77, 1, sizeof addr}));
    // The length is given because the text holds NULs; built from a plain literal the string would
    // end after "a".
    EXPECT_EQ(tovansim::send_uevent(std::string("a\0b\0", 4)), 1);
    EXPECT_EQ(tovansim::send_uevent("cd"), 1);
    char buf[8];
    EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 4);
    // "lost" has 4 bytes too, so the first recv alone cannot rule it out. Getting 2 here and then
    // EAGAIN shows that it was not queued for the later socket.
    EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 2);
    EXPECT_EQ(recv(fd, buf, sizeof buf, 0), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_THAT(phone.open_fds(), Contains(std::string(tovansim::kUeventSocket)));
    close(fd);
    EXPECT_THAT(phone.open_fds(), Not(Contains(std::string(tovansim::kUeventSocket))));
}

// A raw netlink socket is the same kind as a datagram one (libudev's).
TEST_F(NodeTest, ARawUeventSocketIsAUeventSocket)
{
    // The flags are or-ed into the type argument, so the kind has to be recognised with
    // SOCK_CLOEXEC and SOCK_NONBLOCK present.
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, 15);
    ASSERT_GE(fd, 0);
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_EQ(tovansim::send_uevent("ef"), 1);
    char buf[8];
    EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 2);
    close(fd);
}

// A report device keeps unread bytes across opens, as its driver does.
TEST_F(NodeTest, AReportDeviceKeepsBytesAcrossOpens)
{
    phone.report_device("/dev/usb_overload");
    int peer = phone.stream_peer("/dev/usb_overload");
    ASSERT_GE(peer, 0);
    // Both bytes are sent before anything has the device open. The first open takes 1, the second
    // finds 2, and the next read gets EAGAIN because nothing is left.
    ASSERT_EQ(write(peer, "\x01\x02", 2), 2);
    int fd = open("/dev/usb_overload", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    unsigned char byte = 0;
    EXPECT_EQ(read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 1);
    close(fd);
    fd = open("/dev/usb_overload", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 2);
    EXPECT_EQ(read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    close(fd);
}

// Everything a phone held goes with it in one step: the next phone starts bare.
TEST(NodeLifecycle, TheNextPhoneStartsWithNothingOfTheLast)
{
    {
        // The inner scope ends this phone before the second is built; the node, file, fault and
        // command status set here must all be gone by then.
        Phone first;
        first.node("/dev/counting", std::make_shared<CountingNode>());
        first.file("/sys/a", "1");
        first.fail("/sys/a", Op::Open, EIO);
        first.command_status("run", 5);
        EXPECT_EQ(open("/sys/a", O_RDONLY), -1);
    }
    Phone second;
    second.file("/dev/counting", "");
    second.file("/sys/a", "1");
    // Succeeds although the same path failed with EIO under the first phone, whose fault was set
    // without a count.
    int fd = open("/sys/a", O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    fd = open("/dev/counting", O_RDONLY);
    ASSERT_GE(fd, 0);
    // A CountingNode left over from the first phone would answer 7 here.
    EXPECT_EQ(ioctl(fd, 1UL, nullptr), -1);  // a plain file again
    EXPECT_EQ(errno, ENOTTY);
    close(fd);
    // 0 rather than the 5 that the first phone set for the same command.
    EXPECT_EQ(exec_command("run"), 0);
    // Just the two opens made under this phone; the attempt on "/sys/a" under the first one left
    // no entry.
    EXPECT_THAT(second.opens(), ElementsAre(OpenRecord{"/sys/a", O_RDONLY}, OpenRecord{"/dev/counting", O_RDONLY}));
}

}  // namespace
