// Opening, closing and the colour table of the screens, the argument checks
// of every function, and the exact pixels of lines, rectangles and text.
#include <fcntl.h>

#include <functional>

#include "fb_phone.h"

using namespace tovansim;
using namespace fbtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Preset for out-values. No test screen reports 77 as its width, height or depth, so a refused
// call that still wrote its result would be noticed.
constexpr uint32_t kUntouched = 77;
// The three bytes are in the order they lie in pixel memory, low byte of the colour value first.
constexpr Colour kInk = {0x56, 0x34, 0x12};  // colour value 0x123456
using Pixels = std::vector<std::pair<int, int>>;

// Fixture for tests that start from one open screen. open_screen has to run before lit or blank:
// they build their image from the size it stores, and with the initial 0 x 0 that image is an
// empty string.
class FbTest : public FbPhone {
protected:
    // Screen 0 of the given size, open, colour 1 the ink; records cleared.
    void open_screen(uint32_t xres = 16, uint32_t yres = 8)
    {
        // The phone gets its screen before boot, and the library's open needs both. The records
        // are cleared last, so a test that later finds phone.opens() empty has shown that its own
        // calls opened nothing.
        give_screen(phone, 0, xres, yres);
        boot();
        ASSERT_EQ(TOVAN_FN(*lib, open_framebuffer_n)(0), 0);
        ASSERT_EQ(TOVAN_FN(*lib, setcolor_n)(0, 1, 0x123456), 0);
        xres_ = xres;
        yres_ = yres;
        phone.clear_records();
    }
    // The expected bytes of the whole screen, black outside the listed pixels. Comparing screen()
    // with it catches stray pixels as well as missing ones, and a pixel listed twice does no harm.
    std::string lit(const Pixels &pixels) const { return image(xres_, yres_, pixels, kInk); }
    std::string blank() const { return lit({}); }

    uint32_t xres_ = 0, yres_ = 0;
};

TEST_F(FbTest, OpenMapsTheVisibleAreaAndReportsResolutionAndDepth)
{
    give_screen(phone, 0, 240, 320);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, open_framebuffer_n)(0), 0);
    // The list has to match in full: one open of the device, for reading and writing and with
    // close-on-exec, followed below by a single ioctl that asks for the variable screen
    // information.
    EXPECT_THAT(phone.opens(), ElementsAre(OpenRecord{"/dev/fb0", O_RDWR | O_CLOEXEC}));
    auto ioctls = phone.ioctls();
    ASSERT_EQ(ioctls.size(), 1u);
    EXPECT_EQ(ioctls[0].path, "/dev/fb0");
    EXPECT_EQ(ioctls[0].request, kGetVarScreenInfo);

    uint32_t xres = kUntouched, yres = kUntouched, bpp = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, get_framebuffer_resolution_n)(0, &xres, &yres), 0);
    EXPECT_EQ(TOVAN_FN(*lib, get_framebuffer_bitsPerPixel_n)(0, &bpp), 0);
    EXPECT_EQ(xres, 240u);
    EXPECT_EQ(yres, 320u);
    EXPECT_EQ(bpp, 24u);

    // The mapping reaches the last byte of the 240 x 320 x 3 bytes.
    EXPECT_EQ(TOVAN_FN(*lib, setcolor_n)(0, 9, 0xFFFFFF), 0);
    // The bottom right pixel lies at byte (319 * 240 + 239) * 3 = 230397 of 230400, so its three
    // bytes are the last ones of the screen memory.
    EXPECT_EQ(TOVAN_FN(*lib, pixel_n)(0, 239, 319, 9), 0);
    std::string bytes = screen();
    ASSERT_EQ(bytes.size(), 240u * 320 * 3);
    EXPECT_EQ(bytes.substr(bytes.size() - 3), "\xFF\xFF\xFF");
    // The first byte that is not black is the first byte of that last pixel, so nothing before it
    // was written.
    EXPECT_EQ(bytes.find_first_not_of('\0'), bytes.size() - 3);
    EXPECT_THAT(phone.log(), IsEmpty());

    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
    EXPECT_THAT(phone.open_fds(), IsEmpty());
}

// One way for the open to fail. `build` prepares the phone before boot, and `message` is the log
// line expected from both tries, so the cause set up has to last beyond the first open.
struct OpenFailure {
    const char *name;
    std::function<void(Phone &)> build;
    const char *message;
};

// googletest finds this overload through the argument's type and prints the case name in its
// reports instead of the raw bytes of the struct.
void PrintTo(const OpenFailure &f, std::ostream *os) { *os << f.name; }

class FbOpenFailureTest : public FbPhone, public ::testing::WithParamInterface<OpenFailure> {};

// A failed open leaves a state between closed and open: drawing and queries are refused as on a
// closed screen, yet a further open is refused as on an open one. A close ends that state, after
// which the open goes back to the device and fails for the same cause.
TEST_P(FbOpenFailureTest, LeavesTheScreenFailedUntilClosed)
{
    GetParam().build(phone);
    boot();
    auto open = TOVAN_FN(*lib, open_framebuffer_n);
    EXPECT_EQ(open(0), -1);
    uint32_t xres = kUntouched, yres = kUntouched;
    EXPECT_EQ(TOVAN_FN(*lib, get_framebuffer_resolution_n)(0, &xres, &yres), -1);
    EXPECT_EQ(xres, kUntouched);
    EXPECT_EQ(yres, kUntouched);
    EXPECT_EQ(TOVAN_FN(*lib, pixel_n)(0, 0, 0, 0), -1);
    EXPECT_EQ(open(0), -1);  // refused without a second try at the device
    // The lines are compared in call order. The last one differs from the first although both come
    // from open_framebuffer_n, which shows that the second open stopped before the device.
    EXPECT_THAT(phone.log(),
                ElementsAre(line_of("open_framebuffer_n", GetParam().message),
                            line_of("get_framebuffer_resolution_n", "framebuffer not open\n"),
                            line_of("pixel_n", "framebuffer not open\n"),
                            line_of("open_framebuffer_n", "seems to have already been called\n")));
    // A failed open is recorded as well, even for a missing device, so a count of one after two
    // calls means that the second call did not reach it.
    EXPECT_EQ(phone.opens().size(), 1u);
    phone.clear_log();

    // The close releases what the open kept, and the next open tries again.
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
    EXPECT_THAT(phone.open_fds(), IsEmpty());
    EXPECT_EQ(open(0), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line_of("open_framebuffer_n", GetParam().message)));
    EXPECT_EQ(phone.opens().size(), 2u);
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
    // The missing_device case has no file whose bytes could be read. In the others the refused
    // pixel call and the failed opens must have left the memory black.
    if (phone.exists("/dev/fb0")) {
        EXPECT_EQ(screen().find_first_not_of('\0'), std::string::npos);
    }
}

// The cases follow the steps of an open: the device, the ioctl, the depth check, the mapping. The
// messages carry Linux errno numbers in decimal: 2 is ENOENT, 13 EACCES, 5 EIO, 19 ENODEV and 12
// ENOMEM.
INSTANTIATE_TEST_SUITE_P(
    Fb, FbOpenFailureTest,
    ::testing::Values(
        OpenFailure{"missing_device", [](Phone &) {}, "open failed, errno=2\n"},
        OpenFailure{"refused_open",
                    [](Phone &p) {
                        give_screen(p, 0, 8, 8);
                        p.fail("/dev/fb0", Op::Open, EACCES);
                    },
                    "open failed, errno=13\n"},
        OpenFailure{"failed_ioctl",
                    [](Phone &p) {
                        give_screen(p, 0, 8, 8);
                        p.fail("/dev/fb0", Op::Ioctl, EIO);
                    },
                    "ioctl failed, errno=5\n"},
        OpenFailure{"depth_16", [](Phone &p) { give_screen(p, 0, 8, 8, 16); }, "unsupported bpp (16)\n"},
        OpenFailure{"depth_32", [](Phone &p) { give_screen(p, 0, 8, 8, 32); }, "unsupported bpp (32)\n"},
        OpenFailure{"failed_mmap",
                    [](Phone &p) {
                        // The driver reports a depth of 24 here, so the open gets past the depth
                        // check and fails at the mapping, with the ENODEV that UnmappableScreen
                        // sets.
                        p.node("/dev/fb0", std::make_shared<UnmappableScreen>(screen_driver(8, 8, 24),
                                                                              screen_record_size));
                    },
                    "mmap failed, errno=19\n"},
        // 65536 x 65536 x 3 bytes does not fit the mapped length's 32 bits.
        OpenFailure{"area_beyond_4_GiB",
                    [](Phone &p) { p.device("/dev/fb0", screen_driver(65536, 65536, 24), screen_record_size); },
                    "mmap failed, errno=12\n"}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(FbTest, ASecondOpenIsRefusedAndLeavesTheScreenMapped)
{
    open_screen();
    EXPECT_EQ(TOVAN_FN(*lib, open_framebuffer_n)(0), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line_of("open_framebuffer_n", "seems to have already been called\n")));
    // open_screen cleared the records, so an empty list means that the refused open did not touch
    // the device. The pixel drawn next shows that the first mapping still works.
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_EQ(TOVAN_FN(*lib, pixel_n)(0, 3, 2, 1), 0);
    EXPECT_EQ(screen(), lit({{3, 2}}));
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
}

// Screen 0 has a device that was not opened and screen 1 has no device at all. Both closes return
// 0, and so does the plain twin, without a log line or an open.
TEST_F(FbTest, CloseOfAScreenNeverOpenedSucceedsSilently)
{
    give_screen(phone, 0, 8, 8);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer)(), 0);
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_THAT(phone.opens(), IsEmpty());
}

// Every function that checks `fb_index`, called with the given index and
// valid other arguments.
struct IndexedCall {
    // The name is also the function name expected in the log line, so it has to be spelled as the
    // library logs it.
    const char *name;
    std::function<int(const Library &, uint32_t fb_index, uint32_t color_index)> call;
    // False for the entries whose lambda ignores color_index; the test of invalid colour numbers
    // skips those.
    bool takes_colour;
};

std::vector<IndexedCall> indexed_calls()
{
    // Static, so that the lambdas can use the two variables without a capture and their addresses
    // stay valid after this function has returned. The results stored in them are not looked at.
    static uint32_t x, y;
    return {
        {"open_framebuffer_n", [](const Library &l, uint32_t i, uint32_t) { return TOVAN_FN(l, open_framebuffer_n)(i); }, false},
        {"close_framebuffer_n", [](const Library &l, uint32_t i, uint32_t) { return TOVAN_FN(l, close_framebuffer_n)(i); }, false},
        {"get_framebuffer_resolution_n",
         [](const Library &l, uint32_t i, uint32_t) { return TOVAN_FN(l, get_framebuffer_resolution_n)(i, &x, &y); }, false},
        {"get_framebuffer_bitsPerPixel_n",
         [](const Library &l, uint32_t i, uint32_t) { return TOVAN_FN(l, get_framebuffer_bitsPerPixel_n)(i, &x); }, false},
        {"setcolor_n", [](const Library &l, uint32_t i, uint32_t c) { return TOVAN_FN(l, setcolor_n)(i, c, 0xFFFFFF); }, true},
        {"pixel_n", [](const Library &l, uint32_t i, uint32_t c) { return TOVAN_FN(l, pixel_n)(i, 1, 1, c); }, true},
        {"line_n", [](const Library &l, uint32_t i, uint32_t c) { return TOVAN_FN(l, line_n)(i, 0, 0, 5, 3, c); }, true},
        {"rect_n", [](const Library &l, uint32_t i, uint32_t c) { return TOVAN_FN(l, rect_n)(i, 0, 0, 5, 3, c); }, true},
        {"fillrect_n", [](const Library &l, uint32_t i, uint32_t c) { return TOVAN_FN(l, fillrect_n)(i, 0, 0, 5, 3, c); }, true},
        {"put_string_n", [](const Library &l, uint32_t i, uint32_t c) { return TOVAN_FN(l, put_string_n)(i, 0, 0, "Hi", c); }, true},
        {"put_string_center_n",
         [](const Library &l, uint32_t i, uint32_t c) { return TOVAN_FN(l, put_string_center_n)(i, 8, 4, "Hi", c); }, true},
    };
}

// Screen 0 is open and the colour number 256 is invalid too. A single line about the index
// therefore shows that the index is checked before the colour.
TEST_F(FbTest, AnInvalidIndexIsRejectedFirstAndTouchesNothing)
{
    open_screen();
    for (uint32_t index : {2u, 0xFFFFFFFFu})
        for (const IndexedCall &c : indexed_calls()) {
            EXPECT_EQ(c.call(*lib, index, 256), -1) << c.name;
            // The message shows the index as a signed number, so 0xFFFFFFFF appears as -1.
            std::string shown = index == 2 ? "2" : "-1";
            EXPECT_THAT(phone.log(), ElementsAre(line_of(c.name, ("invalid fb_index " + shown + "\n").c_str())))
                << c.name;
            // Cleared after each call, so that the next comparison sees the line of one call
            // alone.
            phone.clear_log();
        }
    EXPECT_THAT(phone.opens(), IsEmpty());
    EXPECT_THAT(phone.ioctls(), IsEmpty());
    EXPECT_EQ(screen(), blank());
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
}

// Two errors apply to each call here, the closed screen and the colour number, and the message
// must name the colour. 256 is the first number past the end: colour 255 is set and drawn with in
// another test.
TEST_F(FbTest, AnInvalidColourNumberIsRejectedBeforeTheScreenIsLookedAt)
{
    give_screen(phone, 0, 8, 8);
    boot();  // screen 0 closed
    for (const IndexedCall &c : indexed_calls()) {
        if (!c.takes_colour) continue;
        EXPECT_EQ(c.call(*lib, 0, 256), -1) << c.name;
        EXPECT_THAT(phone.log(), ElementsAre(line_of(c.name, "invalid color_index (256)\n"))) << c.name;
        phone.clear_log();
    }
}

TEST_F(FbTest, EveryCallButOpenAndCloseNeedsAnOpenScreen)
{
    open_screen();  // screen 1 stays closed, and screen 0 is closed again below
    // Screen 1 comes first, while screen 0 is still open, which shows that the check looks at the
    // screen asked for and not at whether some screen is open. Screen 0 follows once it has been
    // closed, so a screen that had been open is covered too.
    for (uint32_t index : {1u, 0u}) {
        if (index == 0) {
            ASSERT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
        }
        for (const IndexedCall &c : indexed_calls()) {
            std::string name = c.name;
            // Both succeed on a closed screen, and the open would leave it open for the calls that
            // follow in the list.
            if (name == "open_framebuffer_n" || name == "close_framebuffer_n") continue;
            EXPECT_EQ(c.call(*lib, index, 1), -1) << c.name;
            EXPECT_THAT(phone.log(), ElementsAre(line_of(c.name, "framebuffer not open\n"))) << c.name;
            phone.clear_log();
        }
    }
    EXPECT_THAT(phone.opens(), IsEmpty());
}

TEST_F(FbTest, NullResultPointersAreRejectedAfterTheIndex)
{
    open_screen();
    uint32_t value = kUntouched;
    auto resolution = TOVAN_FN(*lib, get_framebuffer_resolution_n);
    // One valid pointer is not enough: the call is refused as a whole, and `value` must still hold
    // its preset at the end.
    EXPECT_EQ(resolution(0, nullptr, &value), -1);
    EXPECT_EQ(resolution(0, &value, nullptr), -1);
    // Index and pointers are both wrong, and the message is the one about the index.
    EXPECT_EQ(resolution(5, nullptr, nullptr), -1);
    EXPECT_EQ(TOVAN_FN(*lib, get_framebuffer_bitsPerPixel_n)(0, nullptr), -1);
    EXPECT_EQ(TOVAN_FN(*lib, put_string_n)(0, 0, 0, nullptr, 1), -1);
    // The colour number 256 is invalid as well, but the null string is reported, so the string is
    // checked before the colour.
    EXPECT_EQ(TOVAN_FN(*lib, put_string_center_n)(0, 0, 0, nullptr, 256), -1);
    EXPECT_EQ(value, kUntouched);
    EXPECT_THAT(phone.log(), ElementsAre(line_of("get_framebuffer_resolution_n", "Value of xres or yres is NULL\n"),
                                         line_of("get_framebuffer_resolution_n", "Value of xres or yres is NULL\n"),
                                         line_of("get_framebuffer_resolution_n", "invalid fb_index 5\n"),
                                         line_of("get_framebuffer_bitsPerPixel_n", "Value of bpp is NULL\n"),
                                         line_of("put_string_n", "string is NULL\n"),
                                         line_of("put_string_center_n", "string is NULL\n")));
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
}

TEST_F(FbTest, PlainTwinsAreTheirIndexedFunctionOnScreenZeroMessagesIncluded)
{
    give_screen(phone, 0, 8, 8);
    give_screen(phone, 1, 8, 8);
    boot();
    uint32_t x = kUntouched, y = kUntouched;
    // Both screens exist but are closed, so the plain calls fail. Their log lines carry the names
    // ending in _n, because the message comes from the indexed function that does the work.
    EXPECT_EQ(TOVAN_FN(*lib, get_framebuffer_resolution)(&x, &y), -1);
    EXPECT_EQ(TOVAN_FN(*lib, get_framebuffer_bitsPerPixel)(&x), -1);
    EXPECT_EQ(TOVAN_FN(*lib, setcolor)(3, 0x0000FF), -1);
    // The colour number is reported here although the screen is closed too, the same order of
    // checks as in pixel_n.
    EXPECT_EQ(TOVAN_FN(*lib, pixel)(0, 0, 300), -1);
    EXPECT_EQ(TOVAN_FN(*lib, line)(0, 0, 1, 1, 1), -1);
    EXPECT_EQ(TOVAN_FN(*lib, rect)(0, 0, 1, 1, 1), -1);
    EXPECT_EQ(TOVAN_FN(*lib, fillrect)(0, 0, 1, 1, 1), -1);
    EXPECT_EQ(TOVAN_FN(*lib, put_string)(0, 0, "A", 1), -1);
    EXPECT_EQ(TOVAN_FN(*lib, put_string_center)(0, 0, "A", 1), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line_of("get_framebuffer_resolution_n", "framebuffer not open\n"),
                                         line_of("get_framebuffer_bitsPerPixel_n", "framebuffer not open\n"),
                                         line_of("setcolor_n", "framebuffer not open\n"),
                                         line_of("pixel_n", "invalid color_index (300)\n"),
                                         line_of("line_n", "framebuffer not open\n"),
                                         line_of("rect_n", "framebuffer not open\n"),
                                         line_of("fillrect_n", "framebuffer not open\n"),
                                         line_of("put_string_n", "framebuffer not open\n"),
                                         line_of("put_string_center_n", "framebuffer not open\n")));

    // With screen 0 open they draw on it, never on screen 1.
    ASSERT_EQ(TOVAN_FN(*lib, open_framebuffer)(), 0);
    // Screen 1 is opened as well, so that a drawing sent to the wrong screen would succeed and
    // show up in its bytes.
    ASSERT_EQ(TOVAN_FN(*lib, open_framebuffer_n)(1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, setcolor)(1, 0x123456), 0);
    EXPECT_EQ(TOVAN_FN(*lib, get_framebuffer_resolution)(&x, &y), 0);
    EXPECT_EQ(x, 8u);
    EXPECT_EQ(TOVAN_FN(*lib, pixel)(1, 1, 1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, line)(0, 7, 7, 7, 1), 0);
    EXPECT_EQ(TOVAN_FN(*lib, fillrect)(6, 0, 7, 0, 1), 0);
    // Eleven pixels: one from pixel, the eight of row 7 from line, and two in row 0 from fillrect.
    // Screen 1 has to stay black.
    EXPECT_EQ(screen(0), image(8, 8, {{1, 1}, {6, 0}, {7, 0}, {0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}}, kInk));
    EXPECT_EQ(screen(1), image(8, 8, {}, kInk));
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer)(), 0);
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(1), 0);
    // The screen is already closed by now; closing it again still returns 0.
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer)(), 0);
}

// The screen is 4 x 1, so its 12 bytes can be written out in full. 0x00FF0000 becomes 00 00 FF,
// and 0xAB010203 becomes 03 02 01 once its top byte is dropped.
TEST_F(FbTest, ColourValuesReachThePixelLowByteFirstAndTheTableOutlivesAClose)
{
    open_screen(4, 1);
    auto setcolor = TOVAN_FN(*lib, setcolor_n);
    auto pixel = TOVAN_FN(*lib, pixel_n);
    EXPECT_EQ(setcolor(0, 1, 0x00FF0000), 0);
    EXPECT_EQ(setcolor(0, 255, 0xAB010203), 0);  // bits 24-31 are dropped
    EXPECT_EQ(pixel(0, 0, 0, 1), 0);
    EXPECT_EQ(pixel(0, 1, 0, 255), 0);
    EXPECT_EQ(pixel(0, 2, 0, 7), 0);  // never set: black
    // The length 12 is given because the literal contains zero bytes, and a plain C string would
    // end at the first of them.
    EXPECT_EQ(screen(), std::string("\x00\x00\xFF\x03\x02\x01\x00\x00\x00\x00\x00\x00", 12));

    ASSERT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
    ASSERT_EQ(TOVAN_FN(*lib, open_framebuffer_n)(0), 0);
    // Colour 255 is not set again after the reopen, so the bytes found at offset 9, the fourth
    // pixel, come from the table as it was before the close.
    EXPECT_EQ(pixel(0, 3, 0, 255), 0);
    EXPECT_EQ(screen().substr(9), "\x03\x02\x01");
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
}

// One drawing call and the pixels it must light on a 16 x 12 screen. `draw` uses colour 1, which
// open_screen sets to the ink. The order of `expected` does not matter.
struct Shape {
    const char *name;
    std::function<int(const Library &)> draw;
    Pixels expected;
};

void PrintTo(const Shape &s, std::ostream *os) { *os << s.name; }

class FbShapeTest : public FbTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(FbShapeTest, LightsExactlyItsPixels)
{
    // The expected pixels in the table below assume this size, with column 15 and row 11 as the
    // last ones. Changing it means changing the clipped cases too.
    open_screen(16, 12);
    EXPECT_EQ(GetParam().draw(*lib), 0);
    EXPECT_EQ(screen(), lit(GetParam().expected));
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
}

auto draw_line(int x1, int y1, int x2, int y2)
{
    // The coordinates are captured by value, so the returned function can be stored in a Shape and
    // called long after draw_line has returned.
    return [=](const Library &l) { return TOVAN_FN(l, line_n)(0, x1, y1, x2, y2, 1); };
}

Pixels row(int xa, int xb, int y)
{
    // Both ends are included: row(2, 4, 5) gives (2, 5), (3, 5) and (4, 5). With xa greater than
    // xb the result is empty.
    Pixels p;
    for (int x = xa; x <= xb; ++x) p.push_back({x, y});
    return p;
}

Pixels operator+(Pixels a, const Pixels &b)
{
    // The left operand was passed by value, so it can be extended here without changing the
    // caller's list. Pixels present in both lists stay twice.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The ties follow the error term in Reference::line. From (0, 1) to (2, 0) it starts at 2 * 1 - 2
// - 1 = -1, so the first step is straight to (1, 1) and the second diagonal to (2, 0). From (0, 0)
// to (2, 1) it starts at 0, so the diagonal step comes first. The line from x = -1000000 changes
// rows about halfway, near x = -500000, and has long been in row 0 when it enters the screen. Of
// rect_half_off, the right and bottom edges lie outside.
INSTANTIATE_TEST_SUITE_P(
    Fb, FbShapeTest,
    ::testing::Values(
        Shape{"pixel_inside", [](const Library &l) { return TOVAN_FN(l, pixel_n)(0, 15, 11, 1); }, {{15, 11}}},
        Shape{"pixel_left", [](const Library &l) { return TOVAN_FN(l, pixel_n)(0, -1, 0, 1); }, {}},
        Shape{"pixel_at_xres", [](const Library &l) { return TOVAN_FN(l, pixel_n)(0, 16, 0, 1); }, {}},
        Shape{"pixel_at_yres", [](const Library &l) { return TOVAN_FN(l, pixel_n)(0, 0, 12, 1); }, {}},
        Shape{"line_shallow", draw_line(0, 0, 3, 1), {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        Shape{"line_shallow_reversed", draw_line(3, 1, 0, 0), {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        Shape{"line_rising", draw_line(0, 1, 3, 0), {{0, 1}, {1, 1}, {2, 0}, {3, 0}}},
        // A tie of the error term: one less for dy < 0 keeps the straight step.
        Shape{"line_rising_tie", draw_line(0, 1, 2, 0), {{0, 1}, {1, 1}, {2, 0}}},
        Shape{"line_falling_tie", draw_line(0, 0, 2, 1), {{0, 0}, {1, 1}, {2, 1}}},
        Shape{"line_diagonal", draw_line(0, 0, 3, 3), {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        Shape{"line_point", draw_line(4, 5, 4, 5), {{4, 5}}},
        Shape{"line_steep", draw_line(1, 0, 2, 3), {{1, 0}, {1, 1}, {2, 2}, {2, 3}}},
        Shape{"line_steep_rising", draw_line(2, 3, 1, 0), {{2, 3}, {2, 2}, {1, 1}, {1, 0}}},
        Shape{"line_clipped_left", draw_line(-5, 2, 5, 2), row(0, 5, 2)},
        Shape{"line_vertical_clipped", draw_line(7, -100, 7, 2), {{7, 0}, {7, 1}, {7, 2}}},
        Shape{"line_entering_from_far_left", draw_line(-1000000, -1, 15, 0), row(0, 15, 0)},
        Shape{"line_across_the_int_range", draw_line(INT32_MIN, 3, INT32_MAX, 3), row(0, 15, 3)},
        Shape{"line_off_screen", draw_line(-10, -3, 40, -1), {}},
        Shape{"fillrect_rows_reversed", [](const Library &l) { return TOVAN_FN(l, fillrect_n)(0, 2, 10, 4, 5, 1); },
              row(2, 4, 5) + row(2, 4, 6) + row(2, 4, 7) + row(2, 4, 8) + row(2, 4, 9) + row(2, 4, 10)},
        Shape{"fillrect_clipped", [](const Library &l) { return TOVAN_FN(l, fillrect_n)(0, 20, -3, 14, 1, 1); },
              row(14, 15, 0) + row(14, 15, 1)},
        Shape{"fillrect_whole_int_range",
              [](const Library &l) { return TOVAN_FN(l, fillrect_n)(0, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 1); },
              row(0, 15, 0) + row(0, 15, 1) + row(0, 15, 2) + row(0, 15, 3) + row(0, 15, 4) + row(0, 15, 5) +
                  row(0, 15, 6) + row(0, 15, 7) + row(0, 15, 8) + row(0, 15, 9) + row(0, 15, 10) + row(0, 15, 11)},
        Shape{"rect_point", [](const Library &l) { return TOVAN_FN(l, rect_n)(0, 3, 3, 3, 3, 1); }, {{3, 3}}},
        Shape{"rect_outline", [](const Library &l) { return TOVAN_FN(l, rect_n)(0, 4, 3, 1, 1, 1); },
              row(1, 4, 1) + row(1, 4, 3) + Pixels{{1, 2}, {4, 2}}},
        Shape{"rect_half_off", [](const Library &l) { return TOVAN_FN(l, rect_n)(0, 13, 10, 20, 20, 1); },
              row(13, 15, 10) + Pixels{{13, 11}}}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

// Fixture for text on an open 40 x 20 screen, which has room for five cells side by side. The
// close is checked in the teardown, so the tests need no close of their own.
class FbTextTest : public FbTest {
protected:
    void SetUp() override { open_screen(40, 20); }
    void TearDown() override
    {
        // The screen is closed before the base class tears down its part.
        EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
        FbTest::TearDown();
    }
    // The cell of `c` with its top-left corner at (x, y), from the glyph table.
    Pixels cell(int x, int y, unsigned char c) const
    {
        Pixels p;
        // The glyph comes from the library's own table, so tests built on this check where the
        // cells land, while the table test below checks the glyphs.
        const unsigned char *g = Glyphs::of(*lib).glyph(c);
        // Bit 0 of a row is its leftmost column: the first row of 'A', 0x0C, has bits 2 and 3 set
        // and lights columns 2 and 3. The bounds 40 and 20 must match the size in SetUp; a cell
        // wholly outside gives an empty list.
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k)
                if ((g[r] >> k & 1) && x + k >= 0 && x + k < 40 && y + r >= 0 && y + r < 20) p.push_back({x + k, y + r});
        return p;
    }
};

TEST_F(FbTextTest, GlyphTablesHoldTheirGlyphsAndBlankCodes)
{
    Glyphs g = Glyphs::of(*lib);
    const unsigned char a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
    EXPECT_EQ(memcmp(g.basic['A'], a, 8), 0);
    for (unsigned c = 0; c < 256; ++c) {
        // Blank are the codes up to the space, 127, the whole control table from 128 to 159, 160,
        // which is the first entry of the Latin table, and 173. The comparison works both ways, so
        // each other code must have some ink.
        bool blank = c <= 32 || c == 127 || (c >= 128 && c <= 160) || c == 173;
        const unsigned char *rows = g.glyph(static_cast<unsigned char>(c));
        bool empty = std::all_of(rows, rows + 8, [](unsigned char b) { return b == 0; });
        EXPECT_EQ(empty, blank) << c;
    }
}

TEST_F(FbTextTest, StringsTakeOneCellPerByteFromTheirTopLeftCorner)
{
    auto put = TOVAN_FN(*lib, put_string_n);
    EXPECT_EQ(put(0, 0, 0, "AB", 1), 0);
    EXPECT_EQ(screen(), lit(cell(0, 0, 'A') + cell(8, 0, 'B')));

    // Colour 0 has not been set in this fixture and is therefore black, so filling the whole
    // screen with it wipes the text before the next case.
    EXPECT_EQ(TOVAN_FN(*lib, fillrect_n)(0, 0, 0, 39, 19, 0), 0);
    // Blank codes draw nothing but take their cell, the newline too.
    EXPECT_EQ(put(0, 1, 2, "A\x80\xA0\xAD\n\xE9", 1), 0);
    // The sixth byte starts at column 1 + 5 * 8 = 41, past the last column 39, so its cell adds no
    // pixels. If one of the blank codes took no cell, it would move to column 33 and show.
    EXPECT_EQ(screen(), lit(cell(1, 2, 'A') + cell(41, 2, 0xE9)));

    EXPECT_EQ(TOVAN_FN(*lib, fillrect_n)(0, 0, 0, 39, 19, 0), 0);
    // 'W' loses its first four columns at the left edge. From row 15 of 20 the upper five rows of
    // each cell remain.
    EXPECT_EQ(put(0, -4, 15, "Wy\xFF", 1), 0);  // clipped on the left and below
    EXPECT_EQ(screen(), lit(cell(-4, 15, 'W') + cell(4, 15, 'y') + cell(12, 15, 0xFF)));

    EXPECT_EQ(TOVAN_FN(*lib, fillrect_n)(0, 0, 0, 39, 19, 0), 0);
    EXPECT_EQ(put(0, 5, 5, "", 1), 0);
    EXPECT_EQ(put(0, INT32_MAX, INT32_MIN, "far", 1), 0);
    // The second cell would start at INT32_MAX + 5, beyond the int range. Neither it nor the rest
    // of the string may turn up on the screen.
    EXPECT_EQ(put(0, INT32_MAX - 3, 0, "far", 1), 0);
    EXPECT_EQ(screen(), blank());
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(FbTextTest, ACellSevenColumnsOffTheLeftEdgeShowsItsLastColumnAtZero)
{
    // A glyph whose last column has ink, so that the case shows something.
    Glyphs g = Glyphs::of(*lib);
    // The search begins at 33 because the codes up to 32 are blank. Bit 0x80 is column 7, the
    // rightmost of a cell.
    int c = 33;
    while (c < 256 && std::none_of(g.glyph(static_cast<unsigned char>(c)), g.glyph(static_cast<unsigned char>(c)) + 8,
                                   [](unsigned char row) { return row & 0x80; }))
        ++c;
    // Without a match the loop ends at 256, which no byte can hold, so this has to stop the test
    // before `c` is cast.
    ASSERT_LT(c, 256);
    const char text[] = {static_cast<char>(c), '\0'};
    Pixels last = cell(-7, 3, static_cast<unsigned char>(c));
    ASSERT_FALSE(last.empty());
    // With the cell at -7 its column 7 lands on -7 + 7 = 0, and the other columns fall off the
    // screen.
    for (const auto &p : last) EXPECT_EQ(p.first, 0);
    EXPECT_EQ(TOVAN_FN(*lib, put_string_n)(0, -7, 3, text, 1), 0);
    EXPECT_EQ(screen(), lit(last));
    // At -8 the last column would be -1. The screen is not wiped in between, so the earlier pixels
    // must still be there and nothing may join them in row 12 or below.
    EXPECT_EQ(TOVAN_FN(*lib, put_string_n)(0, -8, 12, text, 1), 0);  // wholly off: nothing more
    EXPECT_EQ(screen(), lit(last));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(FbTextTest, CentredStringsStartHalfTheirWidthLeftAndFourRowsUp)
{
    auto centred = TOVAN_FN(*lib, put_string_center_n);
    EXPECT_EQ(centred(0, 20, 10, "abc", 1), 0);  // first cell at (8, 6)
    EXPECT_EQ(screen(), lit(cell(8, 6, 'a') + cell(16, 6, 'b') + cell(24, 6, 'c')));

    EXPECT_EQ(TOVAN_FN(*lib, fillrect_n)(0, 0, 0, 39, 19, 0), 0);
    // One byte moves the start four columns left and four rows up, and from these values both
    // results lie below INT32_MIN.
    EXPECT_EQ(centred(0, INT32_MIN + 2, INT32_MIN, "x", 1), 0);  // no wrap-around onto the screen
    EXPECT_EQ(centred(0, 0, 0, "", 1), 0);
    EXPECT_EQ(screen(), blank());
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(FbTest, TheEightBySixteenTextIsAPlaceholderThatChecksNothing)
{
    boot();  // no screen at all
    // The index, the string and the colour number are all invalid here, yet the placeholder
    // message is the one logged.
    EXPECT_EQ(TOVAN_FN(*lib, put_stringFont8x16_n)(7, 0, 0, nullptr, 999), -1);
    EXPECT_EQ(TOVAN_FN(*lib, put_string_centerFont8x16_n)(0, 0, 0, "A", 1), -1);
    EXPECT_EQ(TOVAN_FN(*lib, put_stringFont8x16)(0, 0, "A", 1), -1);
    EXPECT_EQ(TOVAN_FN(*lib, put_string_centerFont8x16)(0, 0, "A", 1), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line_of("put_stringFont8x16_n", "Not implemented yet!\n"),
                                         line_of("put_string_centerFont8x16_n", "Not implemented yet!\n"),
                                         line_of("put_stringFont8x16_n", "Not implemented yet!\n"),
                                         line_of("put_string_centerFont8x16_n", "Not implemented yet!\n")));
}

// Opening, closing, the queries and drawing run under the screens' lock.
void open_with_ink(Library &l)
{
    // Preparation for the guarded calls that need an open screen. Colour 1 gets the ink so that
    // the pixel_n case leaves a visible mark.
    TOVAN_FN(l, open_framebuffer_n)(0);
    TOVAN_FN(l, setcolor_n)(0, 1, 0x123456);
}
// The number after each call is its expected result. open_framebuffer_n has no preparation, since
// an open on an open screen would be refused with -1.
const GuardedCall kGuarded[] = {
    {"open_framebuffer_n", [](Library &l) { return TOVAN_FN(l, open_framebuffer_n)(0); }, 0},
    {"close_framebuffer_n", [](Library &l) { return TOVAN_FN(l, close_framebuffer_n)(0); }, 0, nullptr,
     open_with_ink},
    // The out-values as the result: xres * 1000 + yres.
    {"get_framebuffer_resolution_n",
     [](Library &l) {
         uint32_t xres = 0, yres = 0;
         int rc = TOVAN_FN(l, get_framebuffer_resolution_n)(0, &xres, &yres);
         // For the 4 x 3 screen that FbGuard prepares this gives 4 * 1000 + 3 = 4003, so that size
         // and the expected value have to change together. A failure code is passed on as it is.
         return rc == 0 ? static_cast<int>(xres * 1000 + yres) : rc;
     },
     4003, nullptr, open_with_ink},
    {"get_framebuffer_bitsPerPixel_n",
     [](Library &l) {
         uint32_t bpp = 0;
         int rc = TOVAN_FN(l, get_framebuffer_bitsPerPixel_n)(0, &bpp);
         return rc == 0 ? static_cast<int>(bpp) : rc;
     },
     24, nullptr, open_with_ink},
    {"pixel_n", [](Library &l) { return TOVAN_FN(l, pixel_n)(0, 1, 1, 1); }, 0, nullptr, open_with_ink},
};

class FbGuard : public GuardFaultTest<FbPhone> {
protected:
    void prepare() override { give_screen(phone, 0, 4, 3); }
    std::vector<std::string> effect() override
    {
        // Drawing goes into mapped memory and makes no device call of its own, so the bytes of the
        // screen are added to what the device saw. PrintToString makes the zero bytes readable in
        // a report.
        auto seen = device_effect();
        seen.push_back("screen " + ::testing::PrintToString(screen()));
        return seen;
    }
    // The library may hold its mutex still: the screen is closed behind it.
    void done() override { close_descriptors(fb_path(0)); }
};

INSTANTIATE_TEST_SUITE_P(Fb, FbGuard, guard_cases(kGuarded, kGuardFaults), guard_case_name);

// The argument is the source file name that the logged lines carry, the same one that line_of
// uses.
TEST_P(FbGuard, FailuresAreLoggedUnderTheCallsNameAndPassedOver) { expect_fault_passed_over("drvFB.cpp"); }

}  // namespace
