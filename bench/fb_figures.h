// The drawing figures measured on the virtual phone's 800 x 480 screen, each
// beside its limit and a plain implementation of the same pixels: shared by
// the Google Benchmark run (fb_bench) and the instruction count of the armhf
// build under qemu-arm (fb_count).
#pragma once

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tovan/fb.h"
#include "tovansim/phone.h"

namespace fbfigures {

constexpr int kX = 800, kY = 480;
constexpr size_t kStride = size_t{kX} * 3;
constexpr uint8_t kColour[3] = {0x7C, 0x6B, 0x5A};

// Screen 0, open, colour 1 set; `memory` is the same file's pages.
struct Screen {
    tovansim::Phone phone;
    std::unique_ptr<tovansim::Library> lib;
    uint8_t *memory = nullptr;
    const unsigned char (*font)[8] = nullptr;

    Screen()
    {
        phone.device("/dev/fb0", [](unsigned long request, void *arg) -> tovansim::IoctlResult {
            if (request != FBIOGET_VSCREENINFO) return {-1, ENOTTY};
            fb_var_screeninfo info{};
            info.xres = kX;
            info.yres = kY;
            info.bits_per_pixel = 24;
            memcpy(arg, &info, sizeof info);
            return {0, 0};
        });
        phone.file("/dev/fb0", std::string(kStride * kY, '\0'));
        int fd = open(phone.host_path("/dev/fb0").c_str(), O_RDWR | O_CLOEXEC);
        memory = static_cast<uint8_t *>(mmap(nullptr, kStride * kY, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
        lib = phone.boot();
        TOVAN_FN(*lib, open_framebuffer_n)(0);
        TOVAN_FN(*lib, setcolor_n)(0, 1, 0x5A6B7C);
        font = lib->var<const unsigned char[128][8]>("font8x8_basic");
    }
};

// The text figure: 100 glyphs, a screen's width.
inline const char *text()
{
    static char s[101];
    for (int i = 0; i < 100; ++i) s[i] = static_cast<char>('!' + i % 94);
    return s;
}

inline void put(uint8_t *p)
{
    p[0] = kColour[0];
    p[1] = kColour[1];
    p[2] = kColour[2];
}

// The plain ways: a loop per pixel, textbook Bresenham, every bit of a glyph.
// Out of line, so that the compiler cannot fold the figure's constants in.
__attribute__((noinline)) inline void naive_fill(uint8_t *m, int x, int y, int w, int h)
{
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c) put(m + size_t(r) * kStride + size_t(c) * 3);
}

__attribute__((noinline)) inline void bresenham(uint8_t *m, int x1, int y1, int x2, int y2)
{
    int dx = x2 > x1 ? x2 - x1 : x1 - x2, sx = x1 < x2 ? 1 : -1;
    int dy = y2 > y1 ? y1 - y2 : y2 - y1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        put(m + size_t(y1) * kStride + size_t(x1) * 3);
        if (x1 == x2 && y1 == y2) return;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

__attribute__((noinline)) inline void bit_loop_text(uint8_t *m, const unsigned char (*font)[8], int x, int y, const char *s)
{
    for (; *s != '\0'; ++s, x += 8) {
        const unsigned char *g = font[static_cast<unsigned char>(*s) & 127];
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k)
                if ((g[r] >> k) & 1) put(m + size_t(y + r) * kStride + size_t(x + k) * 3);
    }
}

// The limit of a line: one pixel's store per step, `step` bytes apart.
__attribute__((noinline)) inline void strided(uint8_t *p, size_t step, int n)
{
    for (; n > 0; --n, p += step) put(p);
}

}  // namespace fbfigures
