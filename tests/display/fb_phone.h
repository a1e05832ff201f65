// A phone with framebuffers for the display suites, and the per-pixel
// reference of the drawing that the library's clipped paths must equal.
#pragma once

#include <linux/fb.h>
#include <sys/mman.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "phone_test.h"
#include "tovan/fb.h"
#include "tovansim/framebuffer.h"
#include "tovansim/node.h"

namespace fbtest {

constexpr unsigned long kGetVarScreenInfo = 0x4600;  // FBIOGET_VSCREENINFO

inline std::string fb_path(unsigned index) { return "/dev/fb" + std::to_string(index); }

// The driver side of a screen: answers the screen information request with
// the given resolution and depth, refuses everything else.
inline tovansim::IoctlHandler screen_driver(uint32_t xres, uint32_t yres, uint32_t bpp)
{
    return [=](unsigned long request, void *arg) -> tovansim::IoctlResult {
        if (request != kGetVarScreenInfo) return {-1, ENOTTY};
        fb_var_screeninfo info{};
        info.xres = xres;
        info.yres = yres;
        info.xres_virtual = xres;
        info.yres_virtual = yres;
        info.bits_per_pixel = bpp;
        memcpy(arg, &info, sizeof info);
        return {0, 0};
    };
}

inline size_t screen_record_size(unsigned long) { return sizeof(fb_var_screeninfo); }

// A screen of the virtual phone's framebuffer model: its pixel memory is a
// file of the phone, all black, and the library's mapping of it is a real one.
inline void give_screen(tovansim::Phone &phone, unsigned index, uint32_t xres, uint32_t yres,
                        uint32_t bpp = 24)
{
    tovansim::give_framebuffer(phone, index, xres, yres, bpp);
}

// A screen device that refuses to be mapped.
class UnmappableScreen : public tovansim::DeviceNode {
public:
    using DeviceNode::DeviceNode;
    void *mmap(void *, size_t, int, int, int, int64_t) override
    {
        errno = ENODEV;
        return MAP_FAILED;
    }
};

using Colour = std::array<uint8_t, 3>;

// The library instance's three glyph tables.
struct Glyphs {
    const unsigned char (*basic)[8];
    const unsigned char (*control)[8];
    const unsigned char (*ext_latin)[8];

    static Glyphs of(const tovansim::Library &lib)
    {
        return {lib.var<const unsigned char[128][8]>("font8x8_basic"),
                lib.var<const unsigned char[32][8]>("font8x8_control"),
                lib.var<const unsigned char[96][8]>("font8x8_ext_latin")};
    }
    const unsigned char *glyph(unsigned char c) const
    {
        return c < 128 ? basic[c] : c < 160 ? control[c - 128] : ext_latin[c - 160];
    }
};

// The drawing as plain per-pixel steps: render_pixel, render_line and
// render_char_8x8 written out as the algorithm reads, in 64-bit arithmetic so
// that no coordinate overflows. Its only shortcut: a line's walk skips the
// steps whose major coordinate is off the screen (they plot nothing), so that
// lines across the whole int range stay fast.
class Reference {
public:
    Reference(uint32_t xres, uint32_t yres, Glyphs glyphs)
        : xres_(xres), yres_(yres), bytes_(size_t{xres} * yres * 3, '\0'), glyphs_(glyphs) {}

    const std::string &bytes() const { return bytes_; }
    std::string &bytes() { return bytes_; }
    void colour(Colour c) { colour_ = c; }

    void pixel(int64_t x, int64_t y)
    {
        if (x >= 0 && x < xres_ && y >= 0 && y < yres_)
            memcpy(&bytes_[static_cast<size_t>((y * xres_ + x) * 3)], colour_.data(), 3);
    }

    // `walk_all`: every step from the start, with no skip and no early stop.
    void line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool walk_all = false)
    {
        int64_t dx = x2 - x1, dy = y2 - y1;
        int64_t sx = dx >= 0 ? 1 : -1;
        int64_t sy = dy < 0 ? -1 : 1;
        int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        bool x_major = adx >= ady;
        int64_t major = x_major ? adx : ady, minor = x_major ? ady : adx;
        int64_t straight_x = x_major ? sx : 0, straight_y = x_major ? 0 : sy;
        int64_t e = 2 * minor - major - (dy < 0 ? 1 : 0);
        int64_t x = x1, y = y1;
        int64_t start = walk_all ? 0 : first_visible_step(x_major ? x1 : y1, x_major ? sx : sy, major, x_major ? xres_ : yres_);
        if (start > major) return;
        if (start > 0) skip(start, major, minor, dy < 0, straight_x, straight_y, sx, sy, x, y, e);
        pixel(x, y);
        for (int64_t i = start; i < major; ++i) {
            if (e < 0) {
                x += straight_x;
                y += straight_y;
                e += 2 * minor;
            } else {
                x += sx;
                y += sy;
                e += 2 * (minor - major);
            }
            pixel(x, y);
            // Past the far edge of the major axis nothing more can show.
            if (!walk_all && (x_major ? (sx > 0 ? x >= xres_ : x < 0) : (sy > 0 ? y >= yres_ : y < 0))) return;
        }
    }

    void rect(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
    {
        line(x1, y1, x2, y1);
        line(x2, y1, x2, y2);
        line(x2, y2, x1, y2);
        line(x1, y2, x1, y1);
    }

    // Rows off the screen plot nothing, so only the visible ones are walked.
    void fillrect(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
    {
        int64_t lo = std::min(y1, y2), hi = std::max(y1, y2);
        for (int64_t y = std::max<int64_t>(lo, 0); y <= std::min<int64_t>(hi, yres_ - 1); ++y) line(x1, y, x2, y);
    }

    void glyph(int64_t x, int64_t y, unsigned char c)
    {
        const unsigned char *g = glyphs_.glyph(c);
        for (int r = 0; r < 8; ++r) {
            unsigned bits = g[r];
            for (int k = 0; k < 8 && bits != 0; ++k) {
                if (bits & 1) pixel(x + k, y + r);
                bits >>= 1;
            }
        }
    }

    void text(int64_t x, int64_t y, const std::string &s)
    {
        for (size_t i = 0; i < s.size(); ++i) glyph(x + 8 * static_cast<int64_t>(i), y, static_cast<unsigned char>(s[i]));
    }

    void text_centred(int64_t x, int64_t y, const std::string &s)
    {
        text(x - 4 * static_cast<int64_t>(s.size()), y - 4, s);
    }

    // The first step of a walk from `at` in direction `step` whose coordinate
    // lies in [0, limit); major + 1 when there is none.
    static int64_t first_visible_step(int64_t at, int64_t step, int64_t major, int64_t limit)
    {
        int64_t first = step > 0 ? -at : at - (limit - 1);
        if (first < 0) first = 0;
        int64_t last = step > 0 ? limit - 1 - at : at;
        if (last > major) last = major;
        return first > last ? major + 1 : first;
    }

    // Moves the walk n steps on at once. After n steps the walk has taken
    // d = floor((2 minor n + major - bias) / (2 major)) diagonal steps; the
    // tests check this against the step-by-step walk.
    static void skip(int64_t n, int64_t major, int64_t minor, bool bias, int64_t straight_x, int64_t straight_y,
                     int64_t sx, int64_t sy, int64_t &x, int64_t &y, int64_t &e)
    {
        uint64_t product = static_cast<uint64_t>(minor) * static_cast<uint64_t>(n);
        uint64_t q = product / static_cast<uint64_t>(major), r = product % static_cast<uint64_t>(major);
        int64_t d = static_cast<int64_t>(q) + (2 * static_cast<int64_t>(r) + major - bias >= 2 * major ? 1 : 0);
        int64_t straight = n - d;
        x += straight * straight_x + d * sx;
        y += straight * straight_y + d * sy;
        // e(n) = e(0) + 2 minor n - 2 major d, with minor n = q major + r.
        e = 2 * minor - major - bias + 2 * static_cast<int64_t>(r) - 2 * major * (d - static_cast<int64_t>(q));
    }

private:
    int64_t xres_, yres_;
    std::string bytes_;
    Colour colour_{};
    Glyphs glyphs_;
};

// The fixture: a phone with screen 0 (and 1 where a test gives it).
class FbPhone : public PhoneTest {
protected:
    std::string screen(unsigned index = 0) const { return phone.contents(fb_path(index)); }

    static std::string line_of(const char *function, const char *message)
    {
        return tovansim::lib_line(function, "drvFB.cpp", message);
    }

    // The screen's bytes when exactly `pixels` have the colour's bytes and
    // the rest is black.
    static std::string image(uint32_t xres, uint32_t yres, const std::vector<std::pair<int, int>> &pixels, Colour c)
    {
        std::string bytes(size_t{xres} * yres * 3, '\0');
        for (auto [x, y] : pixels) memcpy(&bytes[(static_cast<size_t>(y) * xres + static_cast<size_t>(x)) * 3], c.data(), 3);
        return bytes;
    }
};

}  // namespace fbtest
