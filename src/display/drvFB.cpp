// The phone's screens: opening and mapping a framebuffer, its colour table, and drawing pixels, lines,
// rectangles and 8 x 8 text straight into the mapping. Coordinates may be anything a caller's int holds:
// every shape is clipped once to the visible area before a byte is written (a line's ends in 64-bit
// arithmetic, the rest in 32 bits), and the result is pixel for pixel that of plotting each point.
#include <fcntl.h>
#include <linux/fb.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/checks.h"
#include "core/export.h"
#include "core/guard.h"
#include "core/log.h"
#include "tovan/fb.h"
#include "tovan_device_uapi.h"

// The screen information has no pointer field: one layout on every target.
static_assert(sizeof(fb_var_screeninfo) == 160);
static_assert(offsetof(fb_var_screeninfo, bits_per_pixel) == 24);

namespace {

constexpr uint32_t kScreens = 2;
constexpr uint32_t kColours = 256;
constexpr uint32_t kDepth = 24;
constexpr uint32_t kPixelBytes = 3;

enum : int32_t { kClosed = 0, kFailed = -1, kOpen = 1 };

// All zero at the start, so the records take no room in the library file;
// the device handle is kept plus one for that.
struct Screen {
    int32_t fd_plus_one = 0;
    int32_t state = kClosed;
    uint32_t xres = 0;
    uint32_t yres = 0;
    uint32_t bpp = 0;
    void *pixels = nullptr;  // MAP_FAILED after a failed mapping, until the close
    uint32_t length = 0;
    uint8_t colour[kColours][kPixelBytes] = {};

    int fd() const { return fd_plus_one - 1; }
    void set_fd(int fd) { fd_plus_one = fd + 1; }
};

constinit Screen g_screen[kScreens];
pthread_mutex_t g_fbMutex = PTHREAD_MUTEX_INITIALIZER;

bool valid_index(TOVAN_SITE_PARAMS, uint32_t fb_index)
{
    if (fb_index < kScreens) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "invalid fb_index %01d\n", static_cast<int>(fb_index));
    return false;
}

bool valid_colour(TOVAN_SITE_PARAMS, uint32_t color_index)
{
    if (color_index < kColours) return true;
    TOVAN_LOG_AT(TOVAN_HERE, "invalid color_index (%u)\n", color_index);
    return false;
}

// With the lock held: the screen if it is open and mapped, else logged.
Screen *open_screen(TOVAN_SITE_PARAMS, uint32_t fb_index)
{
    Screen &s = g_screen[fb_index];
    if (s.state == kOpen) return &s;
    TOVAN_LOG_AT(TOVAN_HERE, "framebuffer not open\n");
    return nullptr;
}

// Where stores may be unaligned and wide, a row is filled 16 pixels (three
// 16-byte stores) at a time; elsewhere, from the first word boundary, at most
// three pixels in, 4 pixels (three words) at a time.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define TOVAN_FB_WIDE_STORES 1
#else
#define TOVAN_FB_WIDE_STORES 0
#endif

// A colour repeated for fills: 4 pixels as three words, and 16 as three
// blocks where wide stores are used. Built once per call.
struct Pattern {
#if TOVAN_FB_WIDE_STORES
    typedef uint8_t Block __attribute__((vector_size(16)));
    Block blocks[3];
#endif
    uint32_t words[3];

    explicit Pattern(const uint8_t *colour)
    {
        uint8_t bytes[48];
        for (size_t i = 0; i < sizeof bytes; i += kPixelBytes) memcpy(bytes + i, colour, kPixelBytes);
        memcpy(words, bytes, sizeof words);
#if TOVAN_FB_WIDE_STORES
        memcpy(blocks, bytes, sizeof blocks);
#endif
    }
};

// A glyph's rows taken a word at a time: the whole glyph on a 64-bit core,
// four rows of it on a 32-bit one. Bit i of a part is row i / 8, column i % 8.
typedef unsigned long GlyphBits;
constexpr uint32_t kPartBits = 8 * sizeof(GlyphBits);
constexpr uint32_t kParts = 64 / kPartBits;

// A string's glyph cells, the same for each: the offset of each bit of a
// part from the part's first pixel, the rows on the screen as masks of each
// part's bits, and the colour as a halfword and a byte.
struct Cells {
    ptrdiff_t offsets[kPartBits];
    GlyphBits rows[kParts];
    uint16_t c01;
    uint8_t c2;
};

// One drawing call: the screen's visible area and the colour's bytes. The
// visible area fits an int32_t (its bytes fit 32 bits), and so does every
// coordinate once clipped.
struct Canvas {
    uint8_t *pixels;
    int32_t xres;
    int32_t yres;
    size_t stride;  // bytes from a row to the next
    const uint8_t *colour;

    uint8_t *at(int32_t x, int32_t y) const
    {
        return pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * kPixelBytes;
    }
    void put(uint8_t *p) const
    {
        p[0] = colour[0];
        p[1] = colour[1];
        p[2] = colour[2];
    }
    void plot(int32_t x, int32_t y) const
    {
        // Negative values wrap to beyond any resolution.
        if (static_cast<uint32_t>(x) < static_cast<uint32_t>(xres) && static_cast<uint32_t>(y) < static_cast<uint32_t>(yres))
            put(at(x, y));
    }

    // `count` pixels from p on. Where wide stores are used, inlined in the
    // loop over a rectangle's rows, which then keeps the pattern in registers.
#if TOVAN_FB_WIDE_STORES
    __attribute__((always_inline))
#endif
    static void fill(uint8_t *p, size_t count, const Pattern &pattern)
    {
#if TOVAN_FB_WIDE_STORES
        if (count >= 16) {
            // The last 16 pixels are stored over whatever the loop left.
            Pattern::Block a = pattern.blocks[0], b = pattern.blocks[1], c = pattern.blocks[2];
            uint8_t *last = p + (count - 16) * kPixelBytes;
            for (; p < last; p += 48) {
                memcpy(p, &a, 16);
                memcpy(p + 16, &b, 16);
                memcpy(p + 32, &c, 16);
            }
            memcpy(last, &a, 16);
            memcpy(last + 16, &b, 16);
            memcpy(last + 32, &c, 16);
            return;
        }
#endif
        // The colour in registers: byte stores could alias the pattern.
        uint32_t w0 = pattern.words[0], w1 = pattern.words[1], w2 = pattern.words[2];
        uint8_t c0 = static_cast<uint8_t>(w0), c1 = static_cast<uint8_t>(w0 >> 8), c2 = static_cast<uint8_t>(w0 >> 16);
        for (; count != 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0; --count, p += kPixelBytes) {
            p[0] = c0;
            p[1] = c1;
            p[2] = c2;
        }
        for (size_t n = count / 16; n != 0; --n, p += 48) {
            uint32_t *w = static_cast<uint32_t *>(__builtin_assume_aligned(p, 4));
            w[0] = w0, w[1] = w1, w[2] = w2;
            w[3] = w0, w[4] = w1, w[5] = w2;
            w[6] = w0, w[7] = w1, w[8] = w2;
            w[9] = w0, w[10] = w1, w[11] = w2;
        }
        for (count %= 16; count >= 4; count -= 4, p += 12) {
            uint32_t *w = static_cast<uint32_t *>(__builtin_assume_aligned(p, 4));
            w[0] = w0;
            w[1] = w1;
            w[2] = w2;
        }
        for (; count != 0; --count, p += kPixelBytes) {
            p[0] = c0;
            p[1] = c1;
            p[2] = c2;
        }
    }

    // Row y from column xa to xb, xa <= xb.
    void row(int32_t xa, int32_t xb, int32_t y) const
    {
        if (y < 0 || y >= yres) return;
        if (xa < 0) xa = 0;
        if (xb >= xres) xb = xres - 1;
        if (xa <= xb) fill(at(xa, y), static_cast<uint32_t>(xb - xa) + 1, Pattern(colour));
    }

    // Column x from row ya to yb, ya <= yb.
    void column(int32_t x, int32_t ya, int32_t yb) const
    {
        if (x < 0 || x >= xres) return;
        if (ya < 0) ya = 0;
        if (yb >= yres) yb = yres - 1;
        if (ya > yb) return;
        uint8_t c0 = colour[0], c1 = colour[1], c2 = colour[2];
        uint8_t *p = at(x, ya);
        for (uint32_t n = static_cast<uint32_t>(yb - ya) + 1; n != 0; --n, p += stride) {
            p[0] = c0;
            p[1] = c1;
            p[2] = c2;
        }
    }

    void box(int32_t xa, int32_t ya, int32_t xb, int32_t yb) const
    {
        if (xa < 0) xa = 0;
        if (xb >= xres) xb = xres - 1;
        if (ya < 0) ya = 0;
        if (yb >= yres) yb = yres - 1;
        if (xa > xb || ya > yb) return;
        size_t width = static_cast<uint32_t>(xb - xa) + 1;
        uint32_t rows = static_cast<uint32_t>(yb - ya) + 1;
        Pattern pattern(colour);
        // Full-width rows lie end to end: one run.
        if (width == static_cast<uint32_t>(xres)) return fill(at(0, ya), width * rows, pattern);
        for (uint8_t *p = at(xa, ya); rows != 0; --rows, p += stride) fill(p, width, pattern);
    }

    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void glyph(int32_t x, int32_t y, unsigned char code, const Cells &cells) const;
    void text(int64_t x, int32_t y, const unsigned char *string) const;
};

// Bresenham along the major axis, both ends drawn, ties x-major, and for
// dy < 0 an error term one less, so that a line and its reverse plot the
// same pixels. After i steps the minor coordinate has moved
// d(i) = floor((2 * minor * i + major - bias) / (2 * major)) times, so the
// walk starts at the first step whose major coordinate is on the screen and
// stops at the last: at most a screen's width or height of steps. The minor
// coordinate lies between the ends, so it fits an int32_t; it moves one way,
// so the pixels on the screen are one run of steps, walked with a pointer.
void Canvas::line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    if (y1 == y2) return row(x1 < x2 ? x1 : x2, x1 < x2 ? x2 : x1, y1);
    if (x1 == x2) return column(x1, y1 < y2 ? y1 : y2, y1 < y2 ? y2 : y1);
    int64_t dx = int64_t{x2} - x1;
    int64_t dy = int64_t{y2} - y1;
    int32_t sx = dx >= 0 ? 1 : -1;
    int32_t sy = dy < 0 ? -1 : 1;
    uint64_t adx = static_cast<uint64_t>(dx * sx);
    uint64_t ady = static_cast<uint64_t>(dy * sy);
    bool x_major = adx >= ady;
    uint64_t major = x_major ? adx : ady;
    uint64_t minor = x_major ? ady : adx;
    uint64_t bias = dy < 0 ? 1 : 0;
    int64_t a = x_major ? x1 : y1;  // major coordinate
    int32_t b = x_major ? y1 : x1;  // minor coordinate
    int32_t sa = x_major ? sx : sy;
    int32_t sb = x_major ? sy : sx;
    int32_t limit = x_major ? xres : yres;
    uint32_t minor_limit = static_cast<uint32_t>(x_major ? yres : xres);

    // Steps first..last put the major coordinate on the screen.
    int64_t first = sa > 0 ? -a : a - (limit - 1);
    int64_t last = sa > 0 ? limit - 1 - a : a;
    if (first < 0) first = 0;
    if (last > static_cast<int64_t>(major)) last = static_cast<int64_t>(major);
    if (first > last) return;

    // minor * first < 2^64: both are below 2^32.
    uint64_t product = minor * static_cast<uint64_t>(first);
    uint64_t q = product / major;
    uint64_t r = product % major;
    bool carry = 2 * r + major - bias >= 2 * major;
    int64_t e = static_cast<int64_t>(2 * r + 2 * minor) - static_cast<int64_t>(major + bias) -
                (carry ? static_cast<int64_t>(2 * major) : 0);
    int32_t ma = static_cast<int32_t>(a + sa * first);
    b = static_cast<int32_t>(b + sb * static_cast<int64_t>(q + carry));
    int64_t straight = static_cast<int64_t>(2 * minor);
    int64_t diagonal = straight - static_cast<int64_t>(2 * major);
    uint32_t steps = static_cast<uint32_t>(last - first);

    // One step on: whether it moves the minor coordinate too.
    auto step = [&]() __attribute__((always_inline)) {
        if (e < 0) {
            e += straight;
            return false;
        }
        e += diagonal;
        b += sb;
        return true;
    };
    // Up to the first step on the screen, if any.
    for (; static_cast<uint32_t>(b) >= minor_limit; --steps, ma += sa) {
        if (steps == 0) return;
        step();
    }
    uint8_t *p = x_major ? at(ma, b) : at(b, ma);
    ptrdiff_t pixel_step = static_cast<ptrdiff_t>(kPixelBytes), row_step = static_cast<ptrdiff_t>(stride);
    ptrdiff_t step_a = x_major ? sa * pixel_step : sa * row_step;
    ptrdiff_t step_b = x_major ? sb * row_step : sb * pixel_step;
    uint8_t c0 = colour[0], c1 = colour[1], c2 = colour[2];
    for (;; --steps, p += step_a) {
        p[0] = c0;
        p[1] = c1;
        p[2] = c2;
        if (steps == 0) return;
        if (step()) {
            if (static_cast<uint32_t>(b) >= minor_limit) return;
            p += step_b;
        }
    }
}

// Only the glyph's bits on the screen are walked, and of them only the set
// ones. Kept out of line: the walk needs all the registers there are.
__attribute__((noinline)) void Canvas::glyph(int32_t x, int32_t y, unsigned char code, const Cells &cells) const
{
    const unsigned char *g = code < 128   ? font8x8_basic[code]
                             : code < 160 ? font8x8_control[code - 128]
                                          : font8x8_ext_latin[code - 160];
    uint32_t columns = 0xFF;
    if (x < 0) columns &= 0xFFu << -x;
    if (x > xres - 8) columns &= 0xFFu >> (x - (xres - 8));
    GlyphBits columns_of_part = columns * (~GlyphBits{0} / 0xFF);
    // The cell's first pixel may lie off the screen; only the bits' pixels are on it.
    uintptr_t part = reinterpret_cast<uintptr_t>(pixels) + static_cast<uintptr_t>(static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(stride) + static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(kPixelBytes));
    uint16_t c01 = cells.c01;
    uint8_t c2 = cells.c2;
    for (uint32_t h = 0; h < kParts; ++h, part += kPartBits / 8 * stride) {
        GlyphBits bits;
        memcpy(&bits, g + h * sizeof bits, sizeof bits);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        bits = static_cast<GlyphBits>(sizeof bits == 8 ? __builtin_bswap64(bits) : __builtin_bswap32(static_cast<uint32_t>(bits)));
#endif
        for (bits &= columns_of_part & cells.rows[h]; bits != 0; bits &= bits - 1) {
            uint8_t *p = reinterpret_cast<uint8_t *>(part + static_cast<uintptr_t>(cells.offsets[__builtin_ctzl(bits)]));
            memcpy(p, &c01, 2);
            p[2] = c2;
        }
    }
}

void Canvas::text(int64_t x, int32_t y, const unsigned char *string) const
{
    if (y <= -8 || y >= yres) return;
    Cells cells;
    for (uint32_t i = 0; i < kPartBits; ++i)
        cells.offsets[i] = static_cast<ptrdiff_t>(i / 8 * stride + i % 8 * kPixelBytes);
    uint64_t rows = ~uint64_t{0};
    if (y < 0) rows <<= 8 * -y;
    if (y > yres - 8) rows &= ~uint64_t{0} >> 8 * (y - (yres - 8));
    for (uint32_t h = 0; h < kParts; ++h) cells.rows[h] = static_cast<GlyphBits>(rows >> (h * kPartBits % 64));
    memcpy(&cells.c01, colour, 2);
    cells.c2 = colour[2];
    // Cells wholly left of the screen are passed over; none right of it can show.
    for (; *string != '\0' && x < xres; ++string, x += 8)
        if (x > -8) glyph(static_cast<int32_t>(x), y, *string, cells);
}

Canvas canvas_of(const Screen &s, uint32_t color_index)
{
    return {static_cast<uint8_t *>(s.pixels), static_cast<int32_t>(s.xres), static_cast<int32_t>(s.yres),
            size_t{s.xres} * kPixelBytes, s.colour[color_index]};
}

enum class Shape : uint8_t { Pixel, Line, Rect, Fill };

// The frame every drawing function shares: the checks, the guard, the open
// screen, then the shape.
int draw(TOVAN_SITE_PARAMS, uint32_t fb_index, uint32_t color_index, Shape shape, int32_t x1, int32_t y1,
         int32_t x2, int32_t y2)
{
    if (!valid_index(TOVAN_HERE, fb_index) || !valid_colour(TOVAN_HERE, color_index)) return -1;
    tovan::ModuleGuard guard(g_fbMutex, TOVAN_HERE);
    Screen *s = open_screen(TOVAN_HERE, fb_index);
    if (s == nullptr) return -1;
    Canvas canvas = canvas_of(*s, color_index);
    int32_t xa = x1 < x2 ? x1 : x2, xb = x1 < x2 ? x2 : x1;
    int32_t ya = y1 < y2 ? y1 : y2, yb = y1 < y2 ? y2 : y1;
    switch (shape) {
    case Shape::Pixel: canvas.plot(x1, y1); break;
    case Shape::Line: canvas.line(x1, y1, x2, y2); break;
    case Shape::Rect:
        canvas.row(xa, xb, y1);
        canvas.row(xa, xb, y2);
        canvas.column(x1, ya, yb);
        canvas.column(x2, ya, yb);
        break;
    case Shape::Fill: canvas.box(xa, ya, xb, yb); break;
    }
    return 0;
}

int draw_text(TOVAN_SITE_PARAMS, uint32_t fb_index, int32_t x, int32_t y, const char *string,
              uint32_t color_index, bool centred)
{
    if (!valid_index(TOVAN_HERE, fb_index) || !tovan::check::not_null(TOVAN_HERE, string, "string") ||
        !valid_colour(TOVAN_HERE, color_index))
        return -1;
    tovan::ModuleGuard guard(g_fbMutex, TOVAN_HERE);
    Screen *s = open_screen(TOVAN_HERE, fb_index);
    if (s == nullptr) return -1;
    Canvas canvas = canvas_of(*s, color_index);
    int64_t left = x;
    int64_t top = y;
    if (centred) {
        left -= 4 * static_cast<int64_t>(strlen(string));
        top -= 4;
    }
    if (top <= -8) return 0;
    canvas.text(left, static_cast<int32_t>(top), reinterpret_cast<const unsigned char *>(string));
    return 0;
}

}  // namespace

TOVAN_EXPORT int open_framebuffer_n(uint32_t fb_index)
{
    if (!valid_index(TOVAN_SITE, fb_index)) return -1;
    TOVAN_MODULE_GUARD(g_fbMutex);
    Screen &s = g_screen[fb_index];
    if (s.state != kClosed) {
        TOVAN_LOG("seems to have already been called\n");
        return -1;
    }
    s.state = kFailed;  // until the mapping is in place
    char path[16];
    snprintf(path, sizeof path, TOVAN_FB_DEVICE_FORMAT, static_cast<int>(fb_index));
    s.set_fd(open(path, O_RDWR | O_CLOEXEC));
    if (s.fd() < 0) {
        TOVAN_LOG("open failed, errno=%d\n", errno);
        return -1;
    }
    fb_var_screeninfo info{};
    if (ioctl(s.fd(), FBIOGET_VSCREENINFO, &info) < 0) {
        TOVAN_LOG("ioctl failed, errno=%d\n", errno);
        return -1;
    }
    if (info.bits_per_pixel != kDepth) {
        TOVAN_LOG("unsupported bpp (%u)\n", info.bits_per_pixel);
        return -1;
    }
    s.xres = info.xres;
    s.yres = info.yres;
    s.bpp = kDepth;
    uint64_t length = uint64_t{info.xres} * info.yres * kPixelBytes;
    s.length = static_cast<uint32_t>(length);
    // A visible area beyond 4 GiB cannot be mapped on the phone; its length
    // would wrap and the drawing then run past the mapping.
    if (length > UINT32_MAX) {
        errno = ENOMEM;
        s.pixels = MAP_FAILED;
    } else {
        s.pixels = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, s.fd(), 0);
    }
    if (s.pixels == MAP_FAILED) {
        TOVAN_LOG("mmap failed, errno=%d\n", errno);
        return -1;
    }
    s.state = kOpen;
    return 0;
}

TOVAN_EXPORT int open_framebuffer(void) { return open_framebuffer_n(0); }

TOVAN_EXPORT int close_framebuffer_n(uint32_t fb_index)
{
    if (!valid_index(TOVAN_SITE, fb_index)) return -1;
    TOVAN_MODULE_GUARD(g_fbMutex);
    Screen &s = g_screen[fb_index];
    if (s.pixels != nullptr) {
        if (s.pixels != MAP_FAILED) munmap(s.pixels, s.length);
        s.pixels = nullptr;
        s.length = 0;
    }
    if (s.fd() != -1) {
        close(s.fd());
        s.set_fd(-1);
    }
    s.state = kClosed;
    return 0;
}

TOVAN_EXPORT int close_framebuffer(void) { return close_framebuffer_n(0); }

TOVAN_EXPORT int get_framebuffer_resolution_n(uint32_t fb_index, uint32_t *xres, uint32_t *yres)
{
    if (!valid_index(TOVAN_SITE, fb_index)) return -1;
    if (xres == nullptr || yres == nullptr) {
        TOVAN_LOG("Value of xres or yres is NULL\n");
        return -1;
    }
    TOVAN_MODULE_GUARD(g_fbMutex);
    Screen *s = open_screen(TOVAN_SITE, fb_index);
    if (s == nullptr) return -1;
    *xres = s->xres;
    *yres = s->yres;
    return 0;
}

TOVAN_EXPORT int get_framebuffer_resolution(uint32_t *xres, uint32_t *yres)
{
    return get_framebuffer_resolution_n(0, xres, yres);
}

TOVAN_EXPORT int get_framebuffer_bitsPerPixel_n(uint32_t fb_index, uint32_t *bpp)
{
    if (!valid_index(TOVAN_SITE, fb_index)) return -1;
    if (bpp == nullptr) {
        TOVAN_LOG("Value of bpp is NULL\n");
        return -1;
    }
    TOVAN_MODULE_GUARD(g_fbMutex);
    Screen *s = open_screen(TOVAN_SITE, fb_index);
    if (s == nullptr) return -1;
    *bpp = s->bpp;
    return 0;
}

TOVAN_EXPORT int get_framebuffer_bitsPerPixel(uint32_t *bpp) { return get_framebuffer_bitsPerPixel_n(0, bpp); }

TOVAN_EXPORT int setcolor_n(uint32_t fb_index, uint32_t color_index, uint32_t color)
{
    if (!valid_index(TOVAN_SITE, fb_index) || !valid_colour(TOVAN_SITE, color_index)) return -1;
    TOVAN_MODULE_GUARD(g_fbMutex);
    Screen *s = open_screen(TOVAN_SITE, fb_index);
    if (s == nullptr) return -1;
    uint8_t *entry = s->colour[color_index];
    entry[0] = static_cast<uint8_t>(color);
    entry[1] = static_cast<uint8_t>(color >> 8);
    entry[2] = static_cast<uint8_t>(color >> 16);
    return 0;
}

TOVAN_EXPORT int setcolor(uint32_t color_index, uint32_t color) { return setcolor_n(0, color_index, color); }

TOVAN_EXPORT int pixel_n(uint32_t fb_index, int32_t x, int32_t y, uint32_t color_index)
{
    return draw(TOVAN_SITE, fb_index, color_index, Shape::Pixel, x, y, x, y);
}

TOVAN_EXPORT int pixel(int32_t x, int32_t y, uint32_t color_index) { return pixel_n(0, x, y, color_index); }

TOVAN_EXPORT int line_n(uint32_t fb_index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index)
{
    return draw(TOVAN_SITE, fb_index, color_index, Shape::Line, x1, y1, x2, y2);
}

TOVAN_EXPORT int line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index)
{
    return line_n(0, x1, y1, x2, y2, color_index);
}

TOVAN_EXPORT int rect_n(uint32_t fb_index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index)
{
    return draw(TOVAN_SITE, fb_index, color_index, Shape::Rect, x1, y1, x2, y2);
}

TOVAN_EXPORT int rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index)
{
    return rect_n(0, x1, y1, x2, y2, color_index);
}

TOVAN_EXPORT int fillrect_n(uint32_t fb_index, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            uint32_t color_index)
{
    return draw(TOVAN_SITE, fb_index, color_index, Shape::Fill, x1, y1, x2, y2);
}

TOVAN_EXPORT int fillrect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index)
{
    return fillrect_n(0, x1, y1, x2, y2, color_index);
}

TOVAN_EXPORT int put_string_n(uint32_t fb_index, int32_t x, int32_t y, const char *string, uint32_t color_index)
{
    return draw_text(TOVAN_SITE, fb_index, x, y, string, color_index, false);
}

TOVAN_EXPORT int put_string(int32_t x, int32_t y, const char *string, uint32_t color_index)
{
    return put_string_n(0, x, y, string, color_index);
}

TOVAN_EXPORT int put_string_center_n(uint32_t fb_index, int32_t x, int32_t y, const char *string,
                                     uint32_t color_index)
{
    return draw_text(TOVAN_SITE, fb_index, x, y, string, color_index, true);
}

TOVAN_EXPORT int put_string_center(int32_t x, int32_t y, const char *string, uint32_t color_index)
{
    return put_string_center_n(0, x, y, string, color_index);
}

TOVAN_EXPORT int put_stringFont8x16_n(uint32_t, int32_t, int32_t, const char *, uint32_t)
{
    TOVAN_LOG("Not implemented yet!\n");
    return -1;
}

TOVAN_EXPORT int put_stringFont8x16(int32_t x, int32_t y, const char *string, uint32_t color_index)
{
    return put_stringFont8x16_n(0, x, y, string, color_index);
}

TOVAN_EXPORT int put_string_centerFont8x16_n(uint32_t, int32_t, int32_t, const char *, uint32_t)
{
    TOVAN_LOG("Not implemented yet!\n");
    return -1;
}

TOVAN_EXPORT int put_string_centerFont8x16(int32_t x, int32_t y, const char *string, uint32_t color_index)
{
    return put_string_centerFont8x16_n(0, x, y, string, color_index);
}
