// Drawing speed of the shipped library on the virtual phone's 800 x 480
// screen (a real shared mapping of a file), each figure beside its limit and
// its peers on the same memory: memset or a strided store, a plain C loop,
// and pixman's rectangle fill of an r8g8b8 image laid over the same pages.
// TOVANSIM_LIBTOVAN chooses the library measured, so that two builds can be
// run one after the other with the same figures.
#include <pixman.h>

#include <benchmark/benchmark.h>

#include "fb_figures.h"

using namespace fbfigures;

namespace {

Screen &screen()
{
    static Screen s;
    return s;
}

struct Rect {
    int x, y, w, h;
};
// The whole screen, 100 x 50 at an odd column, and a 64-pixel row block.
constexpr Rect kRects[] = {{0, 0, kX, kY}, {13, 7, 100, 50}, {13, 7, 64, 50}};

void Fill(benchmark::State &state)
{
    auto fill = TOVAN_FN(*screen().lib, fillrect_n);
    Rect r = kRects[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(fill(0, r.x, r.y, r.x + r.w - 1, r.y + r.h - 1, 1));
    state.SetBytesProcessed(state.iterations() * r.w * r.h * 3);
}

void FillMemset(benchmark::State &state)
{
    Rect r = kRects[state.range(0)];
    uint8_t *m = screen().memory;
    for (auto _ : state) {
        if (r.w == kX)
            memset(m, 0x5A, kStride * size_t(r.h));
        else
            for (int y = r.y; y < r.y + r.h; ++y) memset(m + size_t(y) * kStride + size_t(r.x) * 3, 0x5A, size_t(r.w) * 3);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * r.w * r.h * 3);
}

void FillNaive(benchmark::State &state)
{
    Rect r = kRects[state.range(0)];
    for (auto _ : state) {
        naive_fill(screen().memory, r.x, r.y, r.w, r.h);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * r.w * r.h * 3);
}

pixman_image_t *image()
{
    static pixman_image_t *image = pixman_image_create_bits(
        PIXMAN_r8g8b8, kX, kY, reinterpret_cast<uint32_t *>(screen().memory), static_cast<int>(kStride));
    return image;
}

void pixman_rect(int x, int y, int w, int h)
{
    static const pixman_color_t colour = {0x5A5A, 0x6B6B, 0x7C7C, 0xFFFF};
    pixman_rectangle16_t rect = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                                 static_cast<uint16_t>(h)};
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, image(), &colour, 1, &rect);
}

void FillPixman(benchmark::State &state)
{
    Rect r = kRects[state.range(0)];
    for (auto _ : state) {
        pixman_rect(r.x, r.y, r.w, r.h);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * r.w * r.h * 3);
}

// 480 pixels: the diagonal (0) and a column (1).
void Line(benchmark::State &state)
{
    auto line = TOVAN_FN(*screen().lib, line_n);
    bool diagonal = state.range(0) == 0;
    for (auto _ : state) benchmark::DoNotOptimize(diagonal ? line(0, 0, 0, kY - 1, kY - 1, 1) : line(0, 5, 0, 5, kY - 1, 1));
    state.SetItemsProcessed(state.iterations() * kY);
}

void LineStrided(benchmark::State &state)
{
    bool diagonal = state.range(0) == 0;
    for (auto _ : state) {
        strided(screen().memory + (diagonal ? 0 : 15), kStride + (diagonal ? 3 : 0), kY);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kY);
}

void LineBresenham(benchmark::State &state)
{
    bool diagonal = state.range(0) == 0;
    for (auto _ : state) {
        if (diagonal)
            bresenham(screen().memory, 0, 0, kY - 1, kY - 1);
        else
            bresenham(screen().memory, 5, 0, 5, kY - 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kY);
}

void LinePixman(benchmark::State &state)
{
    for (auto _ : state) {
        pixman_rect(5, 0, 1, kY);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kY);
}

void Text(benchmark::State &state)
{
    auto put_string = TOVAN_FN(*screen().lib, put_string_n);
    const char *s = text();
    for (auto _ : state) benchmark::DoNotOptimize(put_string(0, 0, 16, s, 1));
    state.SetItemsProcessed(state.iterations() * 100);
}

void TextMemset(benchmark::State &state)
{
    for (auto _ : state) {
        memset(screen().memory + 16 * kStride, 0x5A, 8 * kStride);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

void TextBitLoop(benchmark::State &state)
{
    const char *s = text();
    for (auto _ : state) {
        bit_loop_text(screen().memory, screen().font, 0, 16, s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

// The frame of a drawing call: checks, lock, one pixel.
void Pixel(benchmark::State &state)
{
    auto pixel = TOVAN_FN(*screen().lib, pixel_n);
    for (auto _ : state) benchmark::DoNotOptimize(pixel(0, 5, 5, 1));
}

// Each figure beside its limit and peers, in turn.
BENCHMARK(Fill)->DenseRange(0, 2);
BENCHMARK(FillMemset)->DenseRange(0, 2);
BENCHMARK(FillNaive)->DenseRange(0, 2);
BENCHMARK(FillPixman)->DenseRange(0, 2);
BENCHMARK(Line)->DenseRange(0, 1);
BENCHMARK(LineStrided)->DenseRange(0, 1);
BENCHMARK(LineBresenham)->DenseRange(0, 1);
BENCHMARK(LinePixman);
BENCHMARK(Text);
BENCHMARK(TextMemset);
BENCHMARK(TextBitLoop);
BENCHMARK(Pixel);

}  // namespace

int main(int argc, char **argv)
{
    // The phone captures standard output for the library's log; the report
    // goes to the terminal.
    int out = dup(STDOUT_FILENO);
    screen();
    dup2(out, STDOUT_FILENO);
    close(out);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
