// The byte-stream device of the virtual phone, on its own: queued bytes,
// real blocking and non-blocking reads, readiness, refused writes, and the
// profile line.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "phone_test.h"
#include "tovansim/bytestream.h"

using namespace tovansim;

namespace {

// The tests put a byte stream on the phone, directly or through a profile, then work it from both
// ends: send_bytes queues bytes by phone path, and read takes them out through an ordinary
// descriptor. The queue belongs to the path and not to an open, so unread_bytes can check it from
// outside at any moment. The device has to exist before it is opened, and errno is checked
// straight after the failing call, before another call can change it.
constexpr char kPath[] = "/dev/button_fault";

class ByteStreamTest : public PhoneTest {};

// The zero timeout makes select a poll: 1 means ready, 0 not ready and -1 an error, so an error
// also counts as not readable.
bool readable(int fd)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval now{0, 0};
    return select(fd + 1, &set, nullptr, nullptr, &now) == 1;
}

TEST_F(ByteStreamTest, NonBlockingReadSeesOnlyWhatWasSent)
{
    give_byte_stream(phone, kPath);
    int fd = open(kPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[8];
    EXPECT_EQ(read(fd, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(readable(fd));
    // The explicit length keeps the leading zero byte; from the literal alone the string would be
    // empty.
    send_bytes(phone, kPath, std::string("\0\7", 2));
    EXPECT_TRUE(readable(fd));
    EXPECT_EQ(unread_bytes(phone, kPath), 2u);
    ASSERT_EQ(read(fd, buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), std::string("\0\7", 2));
    EXPECT_EQ(unread_bytes(phone, kPath), 0u);
    close(fd);
}

TEST_F(ByteStreamTest, BlockingReadWaitsForBytesFromAnotherThread)
{
    give_byte_stream(phone, kPath);
    int fd = open(kPath, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char byte = 0;
    // The future's destructor waits for this thread, so the captured references stay valid even
    // when an assertion below leaves the test early.
    auto reading = std::async(std::launch::async, [&] { return read(fd, &byte, 1); });
    // A timeout here shows the read still blocked; an end of file or EAGAIN would have made the
    // future ready.
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    send_bytes(phone, kPath, "\x05");
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reading.get(), 1);
    EXPECT_EQ(byte, 5);
    close(fd);
}

TEST_F(ByteStreamTest, BytesOutliveTheOpenThatDidNotReadThem)
{
    give_byte_stream(phone, kPath);
    send_bytes(phone, kPath, "ab");
    int fd = open(kPath, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char byte = 0;
    ASSERT_EQ(read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 'a');
    close(fd);
    // Each open has its own flags: this one does not block the other.
    int quick = open(kPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(quick, 0);
    ASSERT_EQ(read(quick, &byte, 1), 1);
    EXPECT_EQ(byte, 'b');
    EXPECT_EQ(read(quick, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    close(quick);
}

TEST_F(ByteStreamTest, WritesAreRefusedAndInjectedReadFaultsApply)
{
    give_byte_stream(phone, kPath);
    int fd = open(kPath, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor is open for writing too, so the refusal comes from the device and not from
    // the access mode, which would give EBADF.
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(unread_bytes(phone, kPath), 0u);
    // The fault covers one read and must not consume the queue: 'y' is still there for the second
    // read.
    phone.fail(kPath, Op::Read, EIO, 1);
    send_bytes(phone, kPath, "y");
    char byte = 0;
    EXPECT_EQ(read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    close(fd);
}

TEST_F(ByteStreamTest, ProfileLineMakesANamedPipeOfThePhone)
{
    char manifest[] = "/tmp/bytestream-profile-XXXXXX";
    // mkstemp fills in the X's in place, so the name must be a writable array.
    int out = mkstemp(manifest);
    ASSERT_GE(out, 0);
    const std::string text = "model test\nbytestream /dev/chscharger_fault\n";
    ASSERT_EQ(write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(out);
    phone.load_profile(manifest);
    unlink(manifest);
    struct stat st{};
    ASSERT_EQ(lstat(phone.host_path("/dev/chscharger_fault").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    int fd = open("/dev/chscharger_fault", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Starting at 1 proves that the 0 expected below was really read.
    char byte = 1;
    // Open for reading only, it still never sees an end, only no bytes yet.
    EXPECT_EQ(read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    send_bytes(phone, "/dev/chscharger_fault", std::string("\0\1", 2));
    EXPECT_EQ(unread_bytes(phone, "/dev/chscharger_fault"), 2u);
    EXPECT_EQ(read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    close(fd);
}

}  // namespace
