// Drawing speed of the shipped library on the virtual phone's framebuffers
// (real shared mappings of files), with two figures for the same bytes:
// memset, the limit of a one-byte fill, and pixman's rectangle fill of an
// r8g8b8 image laid over the same memory. Screen 0 is 800 x 480, screen 1
// 240 x 320; the argument is the screen.
#include <fcntl.h>
#include <linux/fb.h>
#include <pixman.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "tovan/fb.h"
#include "tovansim/phone.h"

namespace {

struct Size {
    uint32_t xres, yres;
};
constexpr Size kScreens[] = {{800, 480}, {240, 320}};

struct Bench {
    tovansim::Phone phone;
    std::unique_ptr<tovansim::Library> lib;
    uint8_t *memory[2] = {};

    Bench()
    {
        for (unsigned i = 0; i < 2; ++i) {
            std::string path = "/dev/fb" + std::to_string(i);
            Size s = kScreens[i];
            phone.device(path, [s](unsigned long request, void *arg) -> tovansim::IoctlResult {
                if (request != FBIOGET_VSCREENINFO) return {-1, ENOTTY};
                fb_var_screeninfo info{};
                info.xres = s.xres;
                info.yres = s.yres;
                info.bits_per_pixel = 24;
                memcpy(arg, &info, sizeof info);
                return {0, 0};
            });
            phone.file(path, std::string(size_t{s.xres} * s.yres * 3, '\0'));
            // The same file's pages, for memset and pixman.
            int fd = open(phone.host_path(path).c_str(), O_RDWR | O_CLOEXEC);
            memory[i] = static_cast<uint8_t *>(
                mmap(nullptr, size_t{s.xres} * s.yres * 3, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            close(fd);
        }
        lib = phone.boot();
        for (unsigned i = 0; i < 2; ++i) {
            TOVAN_FN(*lib, open_framebuffer_n)(i);
            TOVAN_FN(*lib, setcolor_n)(i, 1, 0x5A6B7C);
        }
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

unsigned screen_of(const benchmark::State &state) { return static_cast<unsigned>(state.range(0)); }

// The rectangles: the whole screen, and one that starts and ends mid-row.
void rectangle(const benchmark::State &state, int &x, int &y, int &w, int &h)
{
    Size s = kScreens[screen_of(state)];
    bool whole = state.range(1) == 0;
    x = whole ? 0 : 13;
    y = whole ? 0 : 7;
    w = whole ? static_cast<int>(s.xres) : static_cast<int>(s.xres) - 40;
    h = whole ? static_cast<int>(s.yres) : static_cast<int>(s.yres) / 2;
}

void Fillrect(benchmark::State &state)
{
    auto fill = TOVAN_FN(*bench().lib, fillrect_n);
    unsigned i = screen_of(state);
    int x, y, w, h;
    rectangle(state, x, y, w, h);
    for (auto _ : state) benchmark::DoNotOptimize(fill(i, x, y, x + w - 1, y + h - 1, 1));
    state.SetBytesProcessed(state.iterations() * w * h * 3);
}

void Memset(benchmark::State &state)
{
    unsigned i = screen_of(state);
    Size s = kScreens[i];
    int x, y, w, h;
    rectangle(state, x, y, w, h);
    uint8_t *memory = bench().memory[i];
    for (auto _ : state) {
        if (w == static_cast<int>(s.xres)) {
            memset(memory, 0x5A, size_t(w) * h * 3);
        } else {
            for (int r = y; r < y + h; ++r) memset(memory + (size_t(r) * s.xres + x) * 3, 0x5A, size_t(w) * 3);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * w * h * 3);
}

void Pixman(benchmark::State &state)
{
    unsigned i = screen_of(state);
    Size s = kScreens[i];
    int x, y, w, h;
    rectangle(state, x, y, w, h);
    pixman_image_t *image = pixman_image_create_bits(PIXMAN_r8g8b8, static_cast<int>(s.xres), static_cast<int>(s.yres),
                                                     reinterpret_cast<uint32_t *>(bench().memory[i]),
                                                     static_cast<int>(s.xres * 3));
    pixman_color_t colour = {0x5A5A, 0x6B6B, 0x7C7C, 0xFFFF};
    pixman_rectangle16_t rect = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                                 static_cast<uint16_t>(h)};
    for (auto _ : state) {
        pixman_image_fill_rectangles(PIXMAN_OP_SRC, image, &colour, 1, &rect);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(image);
    state.SetBytesProcessed(state.iterations() * w * h * 3);
}

// 64 lines across the screen at every slope between the two diagonals.
void Line(benchmark::State &state)
{
    auto line = TOVAN_FN(*bench().lib, line_n);
    unsigned i = screen_of(state);
    int xr = static_cast<int>(kScreens[i].xres), yr = static_cast<int>(kScreens[i].yres);
    int64_t pixels = 0;
    for (int k = 0; k < 64; ++k) pixels += std::max(xr - 1, std::abs(yr - 1 - 2 * k * (yr - 1) / 63)) + 1;
    for (auto _ : state)
        for (int k = 0; k < 64; ++k) benchmark::DoNotOptimize(line(i, 0, k * (yr - 1) / 63, xr - 1, yr - 1 - k * (yr - 1) / 63, 1));
    state.SetItemsProcessed(state.iterations() * pixels);
}

// The screen full of 8 x 8 text, one string per text row.
void Text(benchmark::State &state)
{
    auto put = TOVAN_FN(*bench().lib, put_string_n);
    unsigned i = screen_of(state);
    Size s = kScreens[i];
    std::string text;
    for (uint32_t c = 0; c < s.xres / 8; ++c) text += static_cast<char>('!' + c % 94);
    for (auto _ : state)
        for (uint32_t y = 0; y + 8 <= s.yres; y += 8) benchmark::DoNotOptimize(put(i, 0, static_cast<int>(y), text.c_str(), 1));
    state.SetItemsProcessed(state.iterations() * (s.yres / 8) * static_cast<int64_t>(text.size()));
}

// {screen, 0 whole screen or 1 a rectangle inside it}
BENCHMARK(Fillrect)->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(Memset)->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(Pixman)->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(Line)->Arg(0)->Arg(1);
BENCHMARK(Text)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char **argv)
{
    // The phone captures standard output for the library's log; the report
    // goes to the terminal.
    int out = dup(STDOUT_FILENO);
    bench();
    dup2(out, STDOUT_FILENO);
    close(out);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
