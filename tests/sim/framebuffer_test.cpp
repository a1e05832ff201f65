// The framebuffer model: what a program sees of a screen (the screen
// information, the mapped memory, the device's fixed size), the profile line
// that gives one, and the PNG a screen is saved as, decoded again with libpng.
#include "tovansim/framebuffer.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef TOVANSIM_TEST_PNG
#include <png.h>
#endif

#include "phone_test.h"
#include "tovansim/profile.h"

// POSIX leaves the declaration of this variable to the program. The whole-program test at the end
// copies the environment from it for the child it starts.
extern char **environ;

using namespace tovansim;
using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The defaulted comparison is what lets EXPECT_EQ and std::count work on decoded pixels.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints a pixel as
// #c0ffee instead of a dump of its three bytes.
void PrintTo(const Rgb &c, std::ostream *os)
{
    char text[16];
    snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    *os << text;
}

// What the kernel's framebuffer core answers for a screen of this geometry.
fb_var_screeninfo screen_info(uint32_t xres, uint32_t yres, uint32_t bpp)
{
    fb_var_screeninfo v;
    // The record is later compared byte by byte with the device's answer, so whatever is not set
    // below has to be zero.
    memset(&v, 0, sizeof v);
    // The virtual size equals the visible one: the screen has a single page and no room to pan.
    v.xres = v.xres_virtual = xres;
    v.yres = v.yres_virtual = yres;
    v.bits_per_pixel = bpp;
    if (bpp == 16) {
        // Each field is {offset, length, msb_right}. In 5-6-5 red takes bits 11 to 15, green 5 to
        // 10 and blue 0 to 4, so pure red is 0xf800.
        v.red = {11, 5, 0};
        v.green = {5, 6, 0};
        v.blue = {0, 5, 0};
    } else if (bpp == 8) {
        v.grayscale = 1;
        // On a gray screen the three channels name the same eight bits.
        v.red = v.green = v.blue = {0, 8, 0};
    } else {
        // Serves 24 and 32 bits alike: blue lies in the lowest byte, then green, then red. At 32
        // bits the fourth byte belongs to no field, as transp keeps its zero length.
        v.red = {16, 8, 0};
        v.green = {8, 8, 0};
        v.blue = {0, 8, 0};
    }
    return v;
}

// C records have no comparison of their own, so tests compare their raw bytes. Padding counts too,
// which is why both sides have to be filled as a whole before their fields are set.
template <class Record>
std::string bytes_of(const Record &v)
{
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

struct Decoded {
    std::string error;  // empty: decoded
    uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;
    // Pixels are stored row by row from the top. There is no bounds check, so a test first asserts
    // that the error is empty and then looks only inside the decoded size. The widening to size_t
    // keeps the product out of 32-bit arithmetic.
    Rgb at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// The PNG at `path`, read back with libpng as 8-bit RGB.
Decoded decode_png(const std::string &path)
{
    Decoded d;
#ifdef TOVANSIM_TEST_PNG
    png_image image;
    memset(&image, 0, sizeof image);
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        d.error = image.message;
        return d;
    }
    // Must be asked before the format is overwritten below. Reading as RGB would turn a gray file
    // into colour without a word, and the difference would be lost. Decoding still goes on, with
    // the error kept for the caller.
    if ((image.format & PNG_FORMAT_FLAG_COLOR) == 0) d.error = "not a colour image";
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE works from the requested format, so the format has to be set first: three
    // bytes per pixel here.
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
        d.error = image.message;
        return d;
    }
    d.width = image.width;
    d.height = image.height;
    for (size_t i = 0; i + 2 < buffer.size(); i += 3) d.pixels.push_back({buffer[i], buffer[i + 1], buffer[i + 2]});
#else
    // A build without libpng reports an error instead of an empty picture, so a test that asserts
    // an empty error fails rather than passing on nothing.
    d.error = "no libpng for this target to read " + path;
#endif
    return d;
}

// A directory of the test's own for PNGs and phones on disk.
class Scratch {
public:
    Scratch()
    {
        // mkdtemp replaces the six X's in place, which is why the pattern is a writable string;
        // afterwards it holds the name of the created directory.
        std::string pattern = std::filesystem::temp_directory_path() / "fbtest-XXXXXX";
        dir_ = mkdtemp(pattern.data()) ? pattern : "";
        EXPECT_FALSE(dir_.empty()) << strerror(errno);
    }
    ~Scratch() { std::filesystem::remove_all(dir_); }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

// The ASSERT macros need a function returning void, and a failure in here ends this helper alone:
// the calling test runs on with the failure recorded.
void write_text(const std::string &path, const std::string &text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// Returns at most 256 bytes from a single read, enough for the short state files read here. A
// failed open comes back as text, so the caller's comparison shows the reason.
std::string read_text(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path + ": " + strerror(errno);
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// Adds a scratch directory and raw access to the screen devices. The base class reports
// descriptors a test leaves open, so the helpers and tests close each one they open.
class FramebufferTest : public PhoneTest {
protected:
    // The screen information /dev/fbINDEX answers, as raw bytes.
    std::string ask_screen_info(unsigned index)
    {
        int fd = open(framebuffer_path(index).c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0) << strerror(errno);
        fb_var_screeninfo v;
        memset(&v, 0xa5, sizeof v);  // every byte must come from the device
        int rc = ioctl(fd, FBIOGET_VSCREENINFO, &v);
        // Saved before close(), which may set errno itself.
        int error = errno;
        close(fd);
        // A failure is returned as a sentence, which cannot equal the bytes of a record, so the
        // caller's comparison fails and prints the cause.
        return rc == 0 ? bytes_of(v) : "failed: " + std::string(strerror(error));
    }

    // Stores colour 0xRRGGBB at (x, y) of a mapped 24-bit screen, as the library does.
    static void draw(uint8_t *memory, uint32_t xres, uint32_t x, uint32_t y, uint32_t colour)
    {
        // Three bytes per pixel, rows without a gap: (5, 2) on a screen 240 wide starts at byte (2
        // * 240 + 5) * 3 = 1455. The caller keeps x and y inside the screen.
        uint8_t *p = memory + (size_t{y} * xres + x) * 3;
        p[0] = colour & 0xff;
        p[1] = (colour >> 8) & 0xff;
        p[2] = (colour >> 16) & 0xff;
    }

    // Writes to the same file on each call, so a later manifest replaces the earlier one and only
    // the latest text can be loaded from the returned path.
    std::string manifest(const std::string &text)
    {
        std::string path = scratch.dir() + "/phone.conf";
        write_text(path, text);
        return path;
    }

    Scratch scratch;
};

TEST_F(FramebufferTest, AnswersItsScreenInformationAndHoldsZeroedMemoryOfItsSize)
{
    // The sizes run from a single pixel to 4096 each way, the most a screen may have, and cover
    // the four depths. Both indexes come back several times, so a screen given again must answer
    // with its new geometry.
    struct Case {
        unsigned index;
        uint32_t xres, yres, bpp;
    } cases[] = {{0, 800, 480, 24}, {1, 240, 320, 24}, {0, 1, 1, 24}, {1, 4096, 4096, 8},
                 {0, 320, 240, 16}, {1, 7, 3, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << ": " << c.xres << "x" << c.yres << "@" << c.bpp);
        give_framebuffer(phone, c.index, c.xres, c.yres, c.bpp);
        EXPECT_EQ(ask_screen_info(c.index), bytes_of(screen_info(c.xres, c.yres, c.bpp)));
        EXPECT_EQ(framebuffer_pixels(phone, c.index), std::string(size_t{c.xres} * c.yres * c.bpp / 8, '\0'));
    }
    // The request log holds the whole record the caller handed in.
    auto ioctls = phone.ioctls();
    // One request per case: looking at the pixels adds none to the log.
    ASSERT_EQ(ioctls.size(), std::size(cases));
    EXPECT_EQ(ioctls[0].path, "/dev/fb0");
    EXPECT_EQ(ioctls[0].request, 0x4600u);
    // The log shows the 0xa5 fill from before the call and not the answer, so the request is
    // recorded before the device writes into the record.
    EXPECT_EQ(ioctls[0].bytes, std::vector<uint8_t>(sizeof(fb_var_screeninfo), 0xa5));
}

TEST_F(FramebufferTest, RefusesWhatNoFbdevDriverAnswers)
{
    give_framebuffer(phone, 0, 16, 16);
    int fd = open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    // Requests the device knows fail with EFAULT when given a null argument. The others fail with
    // ENOTTY even with a usable buffer, which separates an unknown request from a bad pointer.
    struct Case {
        unsigned long request;
        bool null_arg;
        int error;
    } cases[] = {
        {FBIOGET_VSCREENINFO, true, EFAULT}, {FBIOGET_FSCREENINFO, true, EFAULT},
        {FBIOPUT_VSCREENINFO, true, EFAULT}, {FBIOPAN_DISPLAY, true, EFAULT},
        {FBIOGETCMAP, true, EFAULT},         {FBIOPUTCMAP, true, EFAULT},
        {FBIO_WAITFORVSYNC, false, ENOTTY},  {FBIOGET_CON2FBMAP, false, ENOTTY},
        {0x4600 | (1ul << 30), false, ENOTTY},  // the same number with a direction is another request
    };
    for (const Case &c : cases) {
        char record[256] = {};
        errno = 0;
        EXPECT_EQ(ioctl(fd, c.request, c.null_arg ? nullptr : record), -1) << std::hex << c.request;
        EXPECT_EQ(errno, c.error) << std::hex << c.request;
        // The buffer is larger than either screen information record, and a refused request has to
        // leave it untouched.
        EXPECT_EQ(std::string(record, sizeof record), std::string(sizeof record, '\0')) << "written into";
    }
    close(fd);
}

// The fbdev requests of a fixed-mode panel, on each depth the model has.
class FbdevTest : public FramebufferTest, public testing::WithParamInterface<uint32_t> {
protected:
    // The base class sets up first. If the open fails, GoogleTest skips the test body but still
    // calls TearDown(), where close(-1) merely fails.
    void SetUp() override
    {
        FramebufferTest::SetUp();
        // A width of 40 gives whole bytes per line at each depth: 40, 80, 120 and 160 bytes for 8,
        // 16, 24 and 32 bits.
        give_framebuffer(phone, 1, 40, 30, GetParam());
        fd = open("/dev/fb1", O_RDWR);
        ASSERT_GE(fd, 0) << strerror(errno);
        now = screen_info(40, 30, GetParam());
    }
    void TearDown() override
    {
        // Has to come before the base TearDown(), which reports descriptors that are still open as
        // a failure.
        close(fd);
        FramebufferTest::TearDown();
    }
    // The request's answer: 0 or the errno.
    int answer(unsigned long request, void *arg)
    {
        // Cleared so that the value returned after a failure comes from this request; it is read
        // at once, before another call can change it.
        errno = 0;
        return ioctl(fd, request, arg) == 0 ? 0 : errno;
    }
    int fd = -1;
    // The mode the device was given. Tests copy it and change the copy, and compare later answers
    // with it to show that the mode stayed the same.
    fb_var_screeninfo now;
};

TEST_P(FbdevTest, FixedInformationDescribesThePackedMemory)
{
    fb_fix_screeninfo want;
    // Zeroes the padding between fields as well as the fields left unset, such as the pan steps
    // and the memory's start address; the comparison below covers them too.
    memset(&want, 0, sizeof want);
    strcpy(want.id, "dvf9a-fb");
    // At 24 bits this is 40 * 30 * 3 = 3600 bytes, and the line length below is 120.
    want.smem_len = 40 * 30 * GetParam() / 8;
    want.type = FB_TYPE_PACKED_PIXELS;
    want.visual = GetParam() == 8 ? FB_VISUAL_STATIC_PSEUDOCOLOR : FB_VISUAL_TRUECOLOR;
    want.line_length = 40 * GetParam() / 8;
    want.accel = FB_ACCEL_NONE;
    fb_fix_screeninfo got;
    memset(&got, 0xa5, sizeof got);  // every byte must come from the device
    EXPECT_EQ(answer(FBIOGET_FSCREENINFO, &got), 0);
    EXPECT_EQ(bytes_of(got), bytes_of(want));
    // The request log holds the record the caller handed in.
    auto ioctls = phone.ioctls();
    // Opening the device in SetUp() sends no request, so the one above is alone in the log.
    ASSERT_EQ(ioctls.size(), 1u);
    EXPECT_EQ(ioctls[0].request, 0x4602u);
    EXPECT_EQ(ioctls[0].bytes, std::vector<uint8_t>(sizeof(fb_fix_screeninfo), 0xa5));
}

TEST_P(FbdevTest, TheCurrentModeIsTakenWhateverItsActivateFlags)
{
    for (uint32_t activate : {FB_ACTIVATE_NOW, FB_ACTIVATE_NOW | FB_ACTIVATE_FORCE, FB_ACTIVATE_TEST,
                              FB_ACTIVATE_NXTOPEN | FB_ACTIVATE_ALL}) {
        // The record comes back as the device's own mode with just the caller's activate value
        // kept: the made-up timings and the emptied red field must be gone.
        SCOPED_TRACE(activate);
        fb_var_screeninfo put = now;
        put.activate = activate;
        // Timings and colour fields are the driver's to fill in.
        put.pixclock = 39721;
        put.left_margin = 48;
        put.red = {};
        EXPECT_EQ(answer(FBIOPUT_VSCREENINFO, &put), 0);
        fb_var_screeninfo want = now;
        want.activate = activate;
        EXPECT_EQ(bytes_of(put), bytes_of(want));
    }
}

TEST_P(FbdevTest, AnotherModeIsRefusedAndChangesNothing)
{
    // Each change makes the record differ from the current mode in one respect, whatever the
    // depth. Depth 16 asks for 24 and the others ask for 16; grayscale is flipped, so it differs
    // on gray and colour screens alike.
    struct Case {
        const char *what;
        void (*change)(fb_var_screeninfo &);
    } cases[] = {
        {"xres", [](fb_var_screeninfo &v) { v.xres = v.xres_virtual = 41; }},
        {"yres", [](fb_var_screeninfo &v) { v.yres = 29; }},
        {"double buffer", [](fb_var_screeninfo &v) { v.yres_virtual *= 2; }},
        {"xres_virtual", [](fb_var_screeninfo &v) { v.xres_virtual += 8; }},
        {"offset", [](fb_var_screeninfo &v) { v.yoffset = 1; }},
        {"depth", [](fb_var_screeninfo &v) { v.bits_per_pixel = v.bits_per_pixel == 16 ? 24 : 16; }},
        {"grayscale", [](fb_var_screeninfo &v) { v.grayscale ^= 1; }},
        {"fourcc", [](fb_var_screeninfo &v) { v.grayscale = 0x34325258; }},
        {"nonstd", [](fb_var_screeninfo &v) { v.nonstd = 1; }},
        {"rotate", [](fb_var_screeninfo &v) { v.rotate = FB_ROTATE_CW; }},
    };
    const std::string pixels = framebuffer_pixels(phone, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // FB_ACTIVATE_TEST asks whether a mode would be taken without setting it, and has to get
        // the same refusal as a real change.
        for (uint32_t activate : {FB_ACTIVATE_NOW, FB_ACTIVATE_TEST}) {
            fb_var_screeninfo put = now;
            put.activate = activate;
            c.change(put);
            // Copied after the change, so the comparison below shows whether the refusal altered
            // what the caller passed.
            const fb_var_screeninfo asked = put;
            EXPECT_EQ(answer(FBIOPUT_VSCREENINFO, &put), EINVAL);
            EXPECT_EQ(bytes_of(put), bytes_of(asked)) << "the refused record was written into";
        }
    }
    fb_var_screeninfo after;
    ASSERT_EQ(answer(FBIOGET_VSCREENINFO, &after), 0);
    EXPECT_EQ(bytes_of(after), bytes_of(now));
    EXPECT_EQ(framebuffer_pixels(phone, 1), pixels);
}

TEST_P(FbdevTest, PansOnlyToTheOnePage)
{
    fb_var_screeninfo pan = now;
    EXPECT_EQ(answer(FBIOPAN_DISPLAY, &pan), 0);
    // Wrapping is accepted as long as the offsets are zero. The flag stays set for the loop below,
    // so the moves are refused even with wrapping asked for.
    pan.vmode = FB_VMODE_YWRAP;
    EXPECT_EQ(answer(FBIOPAN_DISPLAY, &pan), 0);
    for (auto [x, y] : {std::pair{1u, 0u}, {0u, 1u}, {40u, 30u}}) {
        pan.xoffset = x;
        pan.yoffset = y;
        EXPECT_EQ(answer(FBIOPAN_DISPLAY, &pan), EINVAL) << x << "," << y;
    }
    fb_var_screeninfo after;
    ASSERT_EQ(answer(FBIOGET_VSCREENINFO, &after), 0);
    EXPECT_EQ(bytes_of(after), bytes_of(now));
}

TEST_P(FbdevTest, OnlyAGrayScreenHasAColourMapAndNoneIsSet)
{
    const bool gray = GetParam() == 8;
    // The 0xa5a5 fill marks entries that were not written. The ramp would give that value at entry
    // 165 alone, and the cases touch 0 to 15 and 250 to 255, so the two cannot be confused.
    uint16_t red[16], green[16], blue[16], transp[16];
    for (uint16_t *channel : {red, green, blue, transp}) std::fill_n(channel, 16, 0xa5a5);
    struct Case {
        uint32_t start, len;
        int error;        // on a gray screen; a true-colour one has no map: EINVAL
        uint32_t filled;  // entries answered from `start`
    } cases[] = {{0, 16, 0, 16}, {250, 16, 0, 6}, {255, 1, 0, 1}, {256, 1, EINVAL, 0}, {0, 0, EINVAL, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.len);
        // The transparency channel is not refilled here, since no case may write to it.
        for (uint16_t *channel : {red, green, blue}) std::fill_n(channel, 16, 0xa5a5);
        fb_cmap map{c.start, c.len, red, green, blue, transp};
        EXPECT_EQ(answer(FBIOGETCMAP, &map), gray ? c.error : EINVAL);
        for (uint32_t i = 0; i < 16; ++i) {
            // An 8-bit gray is spread over 16 bits by repeating its byte: entry 250 is 0xfa and
            // becomes 0xfafa, and 255 becomes 0xffff.
            uint16_t want = gray && i < c.filled ? static_cast<uint16_t>((c.start + i) * 0x101) : 0xa5a5;
            EXPECT_EQ(red[i], want) << i;
            EXPECT_EQ(green[i], want) << i;
            EXPECT_EQ(blue[i], want) << i;
            EXPECT_EQ(transp[i], 0xa5a5) << i;  // the ramp has no transparency
        }
    }
    fb_cmap map{0, 16, red, green, blue, nullptr};
    EXPECT_EQ(answer(FBIOPUTCMAP, &map), EINVAL);
    fb_cmap no_channels{0, 16, nullptr, nullptr, nullptr, nullptr};
    // The missing channels matter only where there is a map to copy from. A true-colour screen
    // refuses the request earlier, with EINVAL.
    EXPECT_EQ(answer(FBIOGETCMAP, &no_channels), gray ? EFAULT : EINVAL);
}

// The suffix names the instances 24bpp, 32bpp and so on, instead of by position in the list.
INSTANTIATE_TEST_SUITE_P(Depths, FbdevTest, testing::Values(24u, 32u, 16u, 8u),
                         [](const auto &depth) { return std::to_string(depth.param) + "bpp"; });

TEST_F(FramebufferTest, TheBlankLevelIsKeptForTheSessionPerScreen)
{
    give_framebuffer(phone, 0, 16, 16);
    give_framebuffer(phone, 1, 16, 16);
    int fd = open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(framebuffer_blank(phone.root(), 0), FB_BLANK_UNBLANK);
    // The list ends on a level other than unblank, so the refused request below and the
    // rescreening at the end each have a lasting value to keep or reset.
    for (int level : {FB_BLANK_POWERDOWN, FB_BLANK_NORMAL, FB_BLANK_VSYNC_SUSPEND, FB_BLANK_HSYNC_SUSPEND,
                      FB_BLANK_UNBLANK, FB_BLANK_POWERDOWN}) {
        EXPECT_EQ(ioctl(fd, FBIOBLANK, level), 0) << level;
        EXPECT_EQ(framebuffer_blank(phone.root(), 0), level);
    }
    // A level the core does not know is refused and keeps the last one.
    errno = 0;
    EXPECT_EQ(ioctl(fd, FBIOBLANK, FB_BLANK_POWERDOWN + 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(framebuffer_blank(phone.root(), 0), FB_BLANK_POWERDOWN);
    // What another process of the session reads, and nothing left aside.
    EXPECT_EQ(read_text(phone.root() + "/.sim/fb0.blank"), "4\n");
    // Names that start with fb0.blank and a further dot would be leftovers of replacing the level
    // file.
    for (const auto &e : std::filesystem::directory_iterator(phone.root() + "/.sim"))
        EXPECT_THAT(e.path().filename().string(), ::testing::Not(::testing::StartsWith("fb0.blank.")));
    // The other screen has a level of its own; a screen given again is lit.
    EXPECT_EQ(framebuffer_blank(phone.root(), 1), FB_BLANK_UNBLANK);
    close(fd);
    give_framebuffer(phone, 0, 16, 16);
    EXPECT_EQ(framebuffer_blank(phone.root(), 0), FB_BLANK_UNBLANK);
    // The level is the argument: the log holds no record bytes for it.
    auto ioctls = phone.ioctls();
    ASSERT_FALSE(ioctls.empty());
    EXPECT_EQ(ioctls[0].request, 0x4611u);
    EXPECT_THAT(ioctls[0].bytes, IsEmpty());
}

TEST_F(FramebufferTest, WhatAProgramDrawsThroughTheMappingLandsInTheDeviceFile)
{
    give_framebuffer(phone, 1, 240, 320);
    int fd = open("/dev/fb1", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Three bytes per pixel at the default depth, 230400 bytes in all.
    const size_t length = 240 * 320 * 3;
    auto *memory = static_cast<uint8_t *>(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(memory, MAP_FAILED) << strerror(errno);
    draw(memory, 240, 0, 0, 0xff0000);
    draw(memory, 240, 239, 319, 0x123456);
    draw(memory, 240, 5, 2, 0x00ff00);
    // The other way round: memory written through the fd shows in the mapping.
    ASSERT_EQ(pwrite(fd, "\x01\x02\x03", 3, 3), 3);
    EXPECT_EQ(memcmp(memory + 3, "\x01\x02\x03", 3), 0);
    // The pixels are read back after the mapping and the descriptor are gone, so the drawing has
    // to have reached the device file itself.
    munmap(memory, length);
    close(fd);

    std::string pixels = framebuffer_pixels(phone, 1);
    ASSERT_EQ(pixels.size(), length);
    auto at = [&](size_t x, size_t y) { return pixels.substr((y * 240 + x) * 3, 3); };
    EXPECT_EQ(at(0, 0), "\x00\x00\xff"s);
    EXPECT_EQ(at(1, 0), "\x01\x02\x03"s);
    EXPECT_EQ(at(239, 319), "\x56\x34\x12"s);
    EXPECT_EQ(at(5, 2), "\x00\xff\x00"s);
    // Eight bytes are not zero: one of the red pixel, one of the green, three of 0x123456 and the
    // three written through the descriptor. A stray write elsewhere would change the count.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), '\0'), static_cast<long>(length - 8));
}

TEST_F(FramebufferTest, MapsNothingBeyondItsMemory)
{
    give_framebuffer(phone, 0, 100, 10);  // 3000 bytes: less than a page
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    int fd = open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    struct Case {
        // Mappings are made in whole pages, so a length up to the end of the page is accepted
        // although the screen ends at byte 3000. One byte more, or an offset of a page, reaches a
        // page without screen memory and is refused.
        size_t length;
        off_t offset;
        int error;  // 0: mapped
    } cases[] = {{3000, 0, 0}, {page, 0, 0}, {page + 1, 0, EINVAL}, {2 * page, 0, EINVAL},
                 {1, static_cast<off_t>(page), EINVAL}};
    for (const Case &c : cases) {
        errno = 0;
        void *p = mmap(nullptr, c.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, c.offset);
        EXPECT_EQ(p == MAP_FAILED ? errno : 0, c.error) << c.length << " at " << c.offset;
        if (p != MAP_FAILED) munmap(p, c.length);
    }
    close(fd);
    EXPECT_EQ(framebuffer_pixels(phone, 0).size(), 3000u);
}

TEST_F(FramebufferTest, KeepsItsSizeWhateverIsWrittenOrOpened)
{
    give_framebuffer(phone, 0, 4, 2);  // 24 bytes
    int fd = open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    struct Case {
        off_t offset;
        size_t count;
        ssize_t result;
        int error;
    } cases[] = {{0, 3, 3, 0}, {22, 4, 2, 0}, {24, 1, -1, ENOSPC}, {25, 1, -1, EFBIG}, {24, 0, 0, 0}};
    for (const Case &c : cases) {
        errno = 0;
        ASSERT_EQ(lseek(fd, c.offset, SEEK_SET), c.offset);
        EXPECT_EQ(write(fd, "\x11\x22\x33\x44", c.count), c.result) << c.offset;
        EXPECT_EQ(c.result < 0 ? errno : 0, c.error) << c.offset;
        EXPECT_EQ(pwrite(fd, "\x11\x22\x33\x44", c.count, c.offset), c.result) << c.offset;
        if (c.result >= 0) {
            // write() moves the position and pwrite() does not, so it has advanced by one result
            // although the bytes were stored twice.
            EXPECT_EQ(lseek(fd, 0, SEEK_CUR), c.offset + c.result) << c.offset;
        }
    }
    close(fd);
    // `cat image >/dev/fb0` and appends neither cut nor grow the memory.
    fd = open("/dev/fb0", O_WRONLY | O_TRUNC | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "\x7f", 1), 1);
    close(fd);
    // The append landed on byte 0 and not at the end: 0x7f replaces the first 0x11. The other
    // bytes are from the loop above, 3 + 19 + 2 = 24 in total.
    std::string want = "\x7f\x22\x33" + std::string(19, '\0') + "\x11\x22";
    EXPECT_EQ(framebuffer_pixels(phone, 0), want);
}

TEST_F(FramebufferTest, GivingAScreenAgainReplacesItWithZeroedMemory)
{
    give_framebuffer(phone, 0, 2, 2);
    phone.file("/dev/fb0", std::string(12, '\x55'));
    // Three pixels of four bytes take 12 bytes, as did four of three, so the old 0x55 bytes cannot
    // disappear through a change of size.
    give_framebuffer(phone, 0, 3, 1, 32);
    EXPECT_EQ(framebuffer_pixels(phone, 0), std::string(12, '\0'));
    EXPECT_EQ(ask_screen_info(0), bytes_of(screen_info(3, 1, 32)));
}

TEST(FramebufferProblem, NamesWhatIsWrongWithAScreen)
{
    // An empty error means the screen is possible. Each refused case has a single fault, so the
    // expected text does not depend on the order of the checks.
    struct Case {
        unsigned index;
        uint32_t xres, yres, bpp;
        std::string error;
    } cases[] = {
        {0, 800, 480, 24, ""},
        {1, 4096, 1, 8, ""},
        {2, 800, 480, 24, "framebuffer index 2 is not 0 or 1"},
        {0, 0, 480, 24, "a framebuffer needs at least one pixel each way"},
        {0, 800, 0, 24, "a framebuffer needs at least one pixel each way"},
        {0, 4097, 480, 24, "framebuffer 4097x480 is too large: at most 4096 pixels each way"},
        {0, 800, 100000, 24, "framebuffer 800x100000 is too large: at most 4096 pixels each way"},
        {0, 800, 480, 12, "framebuffer depth 12 is not 8, 16, 24 or 32 bits per pixel"},
        {0, 800, 480, 0, "framebuffer depth 0 is not 8, 16, 24 or 32 bits per pixel"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(framebuffer_problem(c.index, c.xres, c.yres, c.bpp), c.error)
            << c.index << " " << c.xres << "x" << c.yres << "@" << c.bpp;
}

using FramebufferDeathTest = FramebufferTest;

// GoogleTest runs suites named DeathTest before the others. Each statement runs in a child
// process, so the phone of the test itself survives, and the text is a pattern searched for in the
// child's error output.
TEST_F(FramebufferDeathTest, AScreenThatCannotBeIsRefusedWithItsReason)
{
    EXPECT_DEATH(give_framebuffer(phone, 0, 5000, 480), "framebuffer 5000x480 is too large");
    EXPECT_DEATH(framebuffer_pixels(phone, 1), "the phone has no /dev/fb1");
}

TEST_F(FramebufferTest, AProfileLineGivesTheScreen)
{
    // The first line leaves out the depth and gets 24 bits; the second asks for 16.
    phone.load_profile(manifest("model test\nframebuffer 0 800x480\nframebuffer 1 16x8 16\n"));
    EXPECT_EQ(ask_screen_info(0), bytes_of(screen_info(800, 480, 24)));
    EXPECT_EQ(ask_screen_info(1), bytes_of(screen_info(16, 8, 16)));
    EXPECT_EQ(framebuffer_pixels(phone, 0), std::string(800 * 480 * 3, '\0'));
    EXPECT_EQ(framebuffer_pixels(phone, 1), std::string(16 * 8 * 2, '\0'));
    std::string devices;
    // The record of the session's screens spells the depth out even where the profile left it to
    // the default.
    int fd = ::open((phone.root() + "/.sim/devices").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
              "framebuffer 0 800 480 24\nframebuffer 1 16 8 16\n");
}

TEST_F(FramebufferTest, AProfileLineThatIsWrongIsNamed)
{
    const std::string usage = "framebuffer needs INDEX XRESxYRES [BPP], e.g. \"framebuffer 0 800x480\"";
    // 99999999999 does not fit in 32 bits and counts as a malformed line, while 100000 does fit
    // and gets as far as the size limit.
    struct Case {
        std::string line, error;
    } cases[] = {
        {"framebuffer", usage},
        {"framebuffer 0", usage},
        {"framebuffer 0 800", usage},
        {"framebuffer 0 800x", usage},
        {"framebuffer 0 x480", usage},
        {"framebuffer 0 800X480", usage},
        {"framebuffer 0 800x480x24", usage},
        {"framebuffer -1 800x480", usage},
        {"framebuffer 0 +800x480", usage},
        {"framebuffer 0 800x480 24bpp", usage},
        {"framebuffer 0 800x480 24 extra", usage},
        {"framebuffer fb0 800x480", usage},
        {"framebuffer 0 99999999999x480", usage},
        {"framebuffer 2 800x480", "framebuffer index 2 is not 0 or 1"},
        {"framebuffer 0 0x480", "a framebuffer needs at least one pixel each way"},
        {"framebuffer 0 100000x100000", "framebuffer 100000x100000 is too large: at most 4096 pixels each way"},
        {"framebuffer 0 800x480 18", "framebuffer depth 18 is not 8, 16, 24 or 32 bits per pixel"},
        {"framebuffer 1 240x320", "framebuffer 1 is given twice"},
    };
    for (const Case &c : cases) {
        std::string path = manifest("framebuffer 1 8x8\n" + c.line + "\n");
        EXPECT_EQ(lay_out_profile(path, phone.root()), path + ":2: " + c.error) << c.line;
        EXPECT_FALSE(phone.exists("/dev/fb0")) << c.line;
    }
}

TEST_F(FramebufferTest, TheShippedProfilesHaveTheirScreens)
{
    struct Screen {
        uint32_t xres, yres;  // 0: none
    };
    struct Case {
        std::string profile;
        Screen fb0, fb1;
    } cases[] = {
        {"desk-colour", {800, 480}, {240, 320}},
        {"desk-mono", {240, 320}, {0, 0}},
        {"bm-slave", {160, 320}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        std::string root = scratch.dir() + "/" + c.profile;
        ASSERT_EQ(lay_out_profile(TOVANSIM_PROFILES_DIR "/" + c.profile + "/phone.conf", root), "");
        // Counts along with the two screens of the case, so that the device path matches the entry
        // being checked.
        unsigned index = 0;
        for (const Screen &s : {c.fb0, c.fb1}) {
            std::string host = root + framebuffer_path(index);
            struct stat st;
            if (s.xres == 0) {
                EXPECT_NE(stat(host.c_str(), &st), 0) << host;
            } else {
                ASSERT_EQ(stat(host.c_str(), &st), 0) << host;
                // Three bytes per pixel, so these screens all have 24 bits: 800x480 takes 1152000
                // bytes.
                EXPECT_EQ(st.st_size, static_cast<off_t>(s.xres) * s.yres * 3) << host;
            }
            ++index;
        }
    }
    // And on a live phone, a program asks them.
    phone.load_profile(TOVANSIM_PROFILES_DIR "/desk-colour/phone.conf");
    EXPECT_EQ(ask_screen_info(0), bytes_of(screen_info(800, 480, 24)));
    EXPECT_EQ(ask_screen_info(1), bytes_of(screen_info(240, 320, 24)));
}

class FramebufferPngTest : public FramebufferTest {
protected:
    void SetUp() override
    {
        // A skip in SetUp() keeps the test bodies from running, so they need no check of their
        // own.
        if (!framebuffer_png_supported()) GTEST_SKIP() << "this build of the sim has no libpng";
    }
};

TEST_F(FramebufferPngTest, SavesEachDepthAsTheColoursTheLibraryMeant)
{
    // Two pixels of each depth's memory and the colours they are.
    struct Case {
        uint32_t bpp;
        std::string memory;
        Rgb first, second;
    } cases[] = {
        {24, "\x56\x34\x12" "\x00\x00\xff"s, {0x12, 0x34, 0x56}, {0xff, 0x00, 0x00}},
        {32, "\x56\x34\x12\x99" "\xff\x00\x00\x00"s, {0x12, 0x34, 0x56}, {0x00, 0x00, 0xff}},
        {16, "\x00\xf8" "\xe0\x07"s, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}},
        {8, "\x80\xff"s, {0x80, 0x80, 0x80}, {0xff, 0xff, 0xff}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bpp);
        give_framebuffer(phone, 0, 3, 2, c.bpp);
        // The second pixel is the last of the screen: (2, 1).
        std::string memory = c.memory.substr(0, c.bpp / 8) + std::string(4 * c.bpp / 8, '\0') +
                             c.memory.substr(c.bpp / 8);
        phone.file("/dev/fb0", memory);
        std::string png = scratch.dir() + "/screen.png";
        save_framebuffer_png(phone, 0, png);
        Decoded d = decode_png(png);
        ASSERT_THAT(d.error, IsEmpty());
        EXPECT_EQ(d.width, 3u);
        EXPECT_EQ(d.height, 2u);
        EXPECT_EQ(d.at(0, 0), c.first);
        EXPECT_EQ(d.at(2, 1), c.second);
        // The neighbours in the row and in the next row must stay black, which would show a wrong
        // pixel width or line length.
        EXPECT_EQ(d.at(1, 0), (Rgb{0, 0, 0}));
        EXPECT_EQ(d.at(0, 1), (Rgb{0, 0, 0}));
    }
}

TEST_F(FramebufferPngTest, ALargeScreenDrawnThroughTheMappingIsSavedWhole)
{
    give_framebuffer(phone, 0, 800, 480);
    int fd = open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    auto *memory = static_cast<uint8_t *>(mmap(nullptr, 800 * 480 * 3, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(memory, MAP_FAILED);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 800; ++x) draw(memory, 800, x, y, (x & 0xff) << 16 | (y & 0xff) << 8 | 0x40);
    munmap(memory, 800 * 480 * 3);
    close(fd);
    std::string png = scratch.dir() + "/large.png";
    save_framebuffer_png(phone, 0, png);
    Decoded d = decode_png(png);
    ASSERT_THAT(d.error, IsEmpty());
    ASSERT_EQ(d.pixels.size(), 800u * 480u);
    // Wrong pixels are counted instead of checked one by one, as a broken picture could otherwise
    // print 384000 failures.
    int wrong = 0;
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 800; ++x)
            wrong += d.at(x, y) != Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0x40};
    EXPECT_EQ(wrong, 0);
}

TEST_F(FramebufferPngTest, AFailedSaveSaysWhyAndLeavesWhatWasThere)
{
    // A phone on disk, laid out as tovan-sim lays it out.
    std::string root = scratch.dir() + "/phone";
    ASSERT_EQ(lay_out_profile(manifest("framebuffer 0 4x4\n"), root), "");
    std::string dir = scratch.dir() + "/pngs";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string kept = dir + "/kept.png";
    ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);  // a directory where the PNG should go

    struct Case {
        // The failures are, in order: a missing target directory, a directory in the place of the
        // file, a screen the phone lacks, and a directory that holds no phone.
        std::string root;
        unsigned index;
        std::string png, error;
    } cases[] = {
        {root, 0, dir + "/none/screen.png", "cannot write " + dir + "/none/screen.png: No such file or directory"},
        {root, 0, kept, "cannot write " + kept + ": Is a directory"},
        {root, 1, dir + "/screen.png", "the phone in " + root + " has no /dev/fb1"},
        {dir, 0, dir + "/screen.png",
         dir + " holds no laid-out phone (" + dir + "/.sim/devices: No such file or directory)"},
    };
    for (const Case &c : cases) EXPECT_EQ(save_framebuffer_png(c.root, c.index, c.png), c.error) << c.png;
    EXPECT_THAT(std::filesystem::is_empty(kept), true);
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    EXPECT_THAT(names, ::testing::ElementsAre("kept.png")) << "half-written files left behind";

    // Memory that is not the recorded screen's size is named, not saved.
    std::string png = dir + "/screen.png";
    // 10 bytes are fewer than the 4 * 4 * 3 = 48 of the recorded screen. Restoring the length
    // further down makes the same save succeed, so the size alone was the reason.
    ASSERT_EQ(truncate((root + "/dev/fb0").c_str(), 10), 0);
    EXPECT_EQ(save_framebuffer_png(root, 0, png),
              root + "/dev/fb0 holds 10 bytes, not the 48 of a 4x4 screen of 24 bits per pixel");
    EXPECT_FALSE(std::filesystem::exists(png));
    ASSERT_EQ(truncate((root + "/dev/fb0").c_str(), 48), 0);
    EXPECT_EQ(save_framebuffer_png(root, 0, png), "");
    EXPECT_THAT(decode_png(png).error, IsEmpty());
}

TEST_F(FramebufferDeathTest, AFailedSaveOfAPhoneSaysWhy)
{
    // This fixture does not skip by itself as FramebufferPngTest does, so the test has to ask.
    if (!framebuffer_png_supported()) GTEST_SKIP() << "this build of the sim has no libpng";
    give_framebuffer(phone, 0, 2, 2);
    std::string png = scratch.dir() + "/none/screen.png";
    // Given a phone, the function ends the process with the reason; given a root directory, as in
    // the test above, it returns the reason as text.
    EXPECT_DEATH(save_framebuffer_png(phone, 0, png), "cannot write " + png + ": No such file or directory");
}

// A whole program on a phone of tovan-sim: it sees the screen of the
// profile, and what it draws is in the state directory's screen afterwards.
TEST_F(FramebufferTest, AWholeProgramDrawsOnTheScreenOfItsPhone)
{
    std::string state = scratch.dir() + "/state";
    std::vector<std::string> words;
    std::istringstream emulator(TOVANSIM_TEST_EMULATOR);
    // The emulator's command may consist of several words. If there are none, the simulator itself
    // becomes the program to start.
    for (std::string w; emulator >> w;) words.push_back(w);
    for (const char *w : {TOVANSIM_TEST_SIM, "--state", state.c_str(), "--", TOVANSIM_TEST_PROBE, "17", "5", "c0ffee"})
        words.push_back(w);
    // These pointers refer to the strings in words, so that vector must be complete before they
    // are taken; growing it later could move the text.
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"TOVANSIM_EMULATOR=" TOVANSIM_TEST_EMULATOR};
    // Settings of the simulator inherited from the surrounding run are dropped, so the child sees
    // just the one set above.
    for (char **e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("TOVANSIM_")) env_text.push_back(*e);
    std::vector<char *> envp;
    for (auto &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    // Both ends close by themselves when the child starts its program. The copy made on descriptor
    // 1 does not inherit that flag and stays open as its standard output.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end before reading, or the loop below would never see
    // the end of the output.
    close(out[1]);
    // posix_spawnp returns the error number instead of setting errno.
    ASSERT_EQ(rc, 0) << strerror(rc);
    std::string printed;
    char buf[256];
    // The output is read to its end before waiting, so a child that fills the pipe cannot block
    // forever.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(printed, "800 480 24\n");

    int fd = ::open((state + "/dev/fb0").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char pixel[4] = {};
    // Pixel (17, 5) starts at byte (5 * 800 + 17) * 3 = 12051. The fourth byte read belongs to the
    // next pixel and must still be zero.
    EXPECT_EQ(pread(fd, pixel, 4, (5 * 800 + 17) * 3), 4);
    close(fd);
    EXPECT_EQ(std::string(pixel, 4), "\xee\xff\xc0\x00"s);

    std::string png = scratch.dir() + "/program.png";
    if (!framebuffer_png_supported()) {
        // Without libpng the save has to say so and create no file; the pixels were already
        // checked above, so the test can end here.
        EXPECT_THAT(save_framebuffer_png(state, 0, png), HasSubstr("has no PNG support"));
        EXPECT_FALSE(std::filesystem::exists(png));
        return;
    }
    ASSERT_EQ(save_framebuffer_png(state, 0, png), "");
    Decoded d = decode_png(png);
    ASSERT_THAT(d.error, IsEmpty());
    ASSERT_EQ(d.pixels.size(), 800u * 480u);
    EXPECT_EQ(d.at(17, 5), (Rgb{0xc0, 0xff, 0xee}));
    // One pixel differs from black, so the program drew nothing else.
    EXPECT_EQ(std::count(d.pixels.begin(), d.pixels.end(), Rgb{0, 0, 0}), 800 * 480 - 1);
}

}  // namespace
