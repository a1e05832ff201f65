// The library's drawing against the per-pixel reference, byte for byte, on
// random shapes: near the screen, far off it and at the ends of the int range.
#include <climits>
#include <random>
#include <sstream>

#include "fb_phone.h"

using namespace tovansim;
using namespace fbtest;

namespace {

// Random shapes are drawn twice, by the library on the phone's screen and by Reference in memory,
// and the two pictures are compared after every shape. Size gives the screen and the number of
// shapes, coordinate() supplies positions from just around the screen to the ends of the int
// range, and neither picture is cleared in between, so the shapes pile up. A separate test needs
// no phone: it holds Reference's own jump over invisible steps against its full walk.
struct Size {
    uint32_t xres, yres;
    int shapes;
};

class FbReferenceTest : public FbPhone, public ::testing::WithParamInterface<Size> {};

// `kind` 0: near the screen, 1: within a few screens, else any of the kinds
// coordinate by coordinate, the ends of the int range among them.
int32_t coordinate(std::mt19937 &rng, int64_t res, unsigned kind)
{
    // Both bounds are inclusive. They are 64-bit so that the sums and the whole int32_t range fit,
    // and every range used here fits the narrowed result.
    auto between = [&](int64_t lo, int64_t hi) {
        return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(rng));
    };
    static const int32_t kEnds[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, -1};
    // With kind 2 the choice is made anew for each coordinate, so one shape can join a point near
    // the screen to one at INT32_MIN.
    switch (kind < 2 ? kind : rng() % 5) {
    case 0: return between(-8, res + 8);
    case 1: return between(-3 * res, 4 * res);
    case 2: return kEnds[rng() % 6];
    case 3: return between(INT32_MIN, INT32_MAX);
    default: return between(-100000, 100000);
    }
}

TEST_P(FbReferenceTest, RandomShapesMatchThePerPixelDrawing)
{
    const auto [xres, yres, shapes] = GetParam();
    give_screen(phone, 0, xres, yres);
    boot();
    ASSERT_EQ(TOVAN_FN(*lib, open_framebuffer_n)(0), 0);
    Reference ref(xres, yres, Glyphs::of(*lib));
    // The seed depends on the size alone, 37023 for 37 x 23, so a failing shape comes back on the
    // next run.
    std::mt19937 rng(xres * 1000 + yres);

    Colour colours[8];
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t value = static_cast<uint32_t>(rng());
        ASSERT_EQ(TOVAN_FN(*lib, setcolor_n)(0, i, value), 0);
        colours[i] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16)};
    }

    for (int n = 0; n < shapes; ++n) {
        uint32_t colour = rng() % 8;
        ref.colour(colours[colour]);
        unsigned kind = rng() % 3;
        int32_t x1 = coordinate(rng, xres, kind), y1 = coordinate(rng, yres, kind);
        int32_t x2 = coordinate(rng, xres, kind), y2 = coordinate(rng, yres, kind);
        std::string text;
        // Bytes run from 1 to 255, since a zero would end the string early for the library but not
        // for the reference. The length is 0 to 12.
        for (size_t k = rng() % 13; k > 0; --k) text += static_cast<char>(1 + rng() % 255);
        std::ostringstream shape;
        int rc = -1;
        switch (rng() % 6) {
        case 0:
            shape << "pixel " << x1 << " " << y1;
            rc = TOVAN_FN(*lib, pixel_n)(0, x1, y1, colour);
            ref.pixel(x1, y1);
            break;
        case 1:
            shape << "line " << x1 << " " << y1 << " " << x2 << " " << y2;
            rc = TOVAN_FN(*lib, line_n)(0, x1, y1, x2, y2, colour);
            ref.line(x1, y1, x2, y2);
            break;
        case 2:
            shape << "rect " << x1 << " " << y1 << " " << x2 << " " << y2;
            rc = TOVAN_FN(*lib, rect_n)(0, x1, y1, x2, y2, colour);
            ref.rect(x1, y1, x2, y2);
            break;
        case 3:
            shape << "fillrect " << x1 << " " << y1 << " " << x2 << " " << y2;
            rc = TOVAN_FN(*lib, fillrect_n)(0, x1, y1, x2, y2, colour);
            ref.fillrect(x1, y1, x2, y2);
            break;
        case 4:
            shape << "put_string " << x1 << " " << y1 << " (" << text.size() << " bytes)";
            rc = TOVAN_FN(*lib, put_string_n)(0, x1, y1, text.c_str(), colour);
            ref.text(x1, y1, text);
            break;
        default:
            shape << "put_string_center " << x1 << " " << y1 << " (" << text.size() << " bytes)";
            rc = TOVAN_FN(*lib, put_string_center_n)(0, x1, y1, text.c_str(), colour);
            ref.text_centred(x1, y1, text);
            break;
        }
        ASSERT_EQ(rc, 0) << shape.str();
        // Comparing inside ASSERT_TRUE keeps both pictures out of the failure message; at 240 x
        // 320 each has 230400 bytes.
        ASSERT_TRUE(screen() == ref.bytes()) << "shape " << n << ": " << shape.str();
    }
    EXPECT_THAT(phone.log(), ::testing::IsEmpty());
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Fb, FbReferenceTest,
                         ::testing::Values(Size{37, 23, 1500}, Size{64, 48, 1000}, Size{240, 320, 300}),
                         [](const auto &param_info) {
                             return std::to_string(param_info.param.xres) + "x" + std::to_string(param_info.param.yres);
                         });

// Every path of the drawing, shape by shape against the reference: rows of
// each width from 1 to 64 pixels starting at each of 16 columns (every
// alignment of a 16-byte store, and of a word), cut by each edge of the
// screen and running to the ends of the int range; lines of each length and
// slope so placed; glyph cells at every column and row across each edge.
TEST_F(FbPhone, EveryWidthAlignmentAndEdgeMatchesThePerPixelDrawing)
{
    constexpr int32_t kX = 101, kY = 23;
    give_screen(phone, 0, kX, kY);
    boot();
    ASSERT_EQ(TOVAN_FN(*lib, open_framebuffer_n)(0), 0);
    Reference ref(kX, kY, Glyphs::of(*lib));
    const Colour colours[] = {{0x12, 0x34, 0x56}, {0xFF, 0x00, 0x80}, {0x01, 0x02, 0x03}, {0xA5, 0x5A, 0xC3}};
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(TOVAN_FN(*lib, setcolor_n)(0, i, colours[i][0] | colours[i][1] << 8 | colours[i][2] << 16), 0);
    auto fill = TOVAN_FN(*lib, fillrect_n);
    auto line = TOVAN_FN(*lib, line_n);
    auto put = TOVAN_FN(*lib, put_string_n);

    int n = 0;
    auto check = [&](const char *what, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        uint32_t colour = static_cast<uint32_t>(n++) % 4;
        ref.colour(colours[colour]);
        std::string name(what);
        if (name == "fillrect") {
            ASSERT_EQ(fill(0, x1, y1, x2, y2, colour), 0);
            ref.fillrect(x1, y1, x2, y2);
        } else if (name == "line") {
            ASSERT_EQ(line(0, x1, y1, x2, y2, colour), 0);
            ref.line(x1, y1, x2, y2);
        } else {
            ASSERT_EQ(put(0, x1, y1, "\x01\xdb#W", colour), 0);
            ref.text(x1, y1, "\x01\xdb#W");
        }
        ASSERT_TRUE(screen() == ref.bytes()) << what << " " << x1 << " " << y1 << " " << x2 << " " << y2;
    };

    for (int32_t w = 1; w <= 64; ++w) {
        for (int32_t x = 0; x < 16; ++x) {
            int32_t y = (w + x) % kY, h = 1 + x % 3;
            check("fillrect", x, y, x + w - 1, y + h - 1);              // inside
            check("fillrect", x - 16, y, x - 16 + w - 1, y);             // the left edge
            check("fillrect", kX - w + x, y, kX + x - 1, y + h - 1);     // the right edge
            check("fillrect", x, -h, x + w - 1, h - 1);                  // the top edge
            check("fillrect", x + w - 1, kY + h - 1, x, kY - h);         // the bottom edge, corners swapped
            check("line", x, y, x + w - 1, y + (w * x) / 16);            // every slope below the diagonal
            check("line", x + w - 1, y, x, y - (w * (16 - x)) / 16);     // and from the other end
            check("line", y, x - 16, y + x / 4, x - 16 + w);             // steep, in from the top
            check("line", kX - 1 - x, kY + w - x, kX - 1 - x - w, x);   // in from the bottom
            check("line", kX + x, y, kX + x - w - 16, y + w / 3);        // in from the right
        }
    }
    for (int32_t x = -9; x <= kX + 1; ++x) check("text", x, (x + 9) % (kY + 18) - 9, 0, 0);
    for (int32_t y = -9; y <= kY + 1; ++y) check("text", y % 11 * 9 - 9, y, 0, 0);
    for (int32_t x = 0; x < 16; ++x) {
        check("fillrect", INT32_MIN, x, x, x + 1);
        check("fillrect", kX - 1 - x, x, INT32_MAX, x);
        check("fillrect", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
        check("line", INT32_MIN, x, INT32_MAX, x + 3);
        check("line", x, INT32_MIN, x + 1, INT32_MAX);
        check("line", INT32_MIN, INT32_MIN + x, INT32_MAX, INT32_MAX - x);
        check("line", INT32_MAX, INT32_MIN, INT32_MIN + x, INT32_MAX);
        check("text", INT32_MAX - x, x, 0, 0);
        check("text", INT32_MIN + x, x, 0, 0);
    }
    EXPECT_THAT(phone.log(), ::testing::IsEmpty());
    EXPECT_EQ(TOVAN_FN(*lib, close_framebuffer_n)(0), 0);
}

// The reference's one shortcut, the jump over steps that cannot reach the
// screen, against walking every step.
TEST(FbReference, SkippingTheOffScreenStepsPlotsWhatTheWholeWalkPlots)
{
    std::mt19937 rng(7);
    // line() never reads a glyph, so null tables will do here.
    Glyphs none{nullptr, nullptr, nullptr};
    for (int n = 0; n < 3000; ++n) {
        Reference skipped(24, 16, none), walked(24, 16, none);
        skipped.colour({1, 2, 3});
        walked.colour({1, 2, 3});
        auto c = [&](int range) { return std::uniform_int_distribution<int>(-range, range)(rng); };
        // Odd rounds stay close to the 24 x 16 screen, and even ones reach far enough out for long
        // jumps.
        int range = n % 2 ? 40 : 3000;
        int x1 = c(range), y1 = c(range), x2 = c(range), y2 = c(range);
        skipped.line(x1, y1, x2, y2);
        walked.line(x1, y1, x2, y2, true);
        ASSERT_EQ(skipped.bytes(), walked.bytes()) << x1 << " " << y1 << " " << x2 << " " << y2;
    }
}

}  // namespace
