// Runs one drawing figure of fb_figures.h a given number of times, for an
// instruction count under qemu-arm (scripts/armhf-insn-count): the count of
// a run of N minus that of a run of 0, over N, is the figure's.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "fb_figures.h"

using namespace fbfigures;

namespace {

Screen *g_screen;
const char *g_text;
decltype(&fillrect_n) g_fill;
decltype(&line_n) g_line;
decltype(&put_string_n) g_put_string;
decltype(&pixel_n) g_pixel;

struct Figure {
    const char *name;
    void (*run)();
};

const Figure kFigures[] = {
    {"fill-screen", [] { g_fill(0, 0, 0, kX - 1, kY - 1, 1); }},
    {"memset-screen", [] { memset(g_screen->memory, 0x5A, kStride * kY); }},
    {"fill-100x50", [] { g_fill(0, 13, 7, 112, 56, 1); }},
    {"memset-100x50",
     [] {
         for (int y = 7; y < 57; ++y) memset(g_screen->memory + size_t(y) * kStride + 39, 0x5A, 300);
     }},
    {"naive-100x50", [] { naive_fill(g_screen->memory, 13, 7, 100, 50); }},
    {"line-diagonal", [] { g_line(0, 0, 0, kY - 1, kY - 1, 1); }},
    {"bresenham-diagonal", [] { bresenham(g_screen->memory, 0, 0, kY - 1, kY - 1); }},
    {"line-vertical", [] { g_line(0, 5, 0, 5, kY - 1, 1); }},
    {"strided-vertical", [] { strided(g_screen->memory + 15, kStride, kY); }},
    {"text", [] { g_put_string(0, 0, 16, g_text, 1); }},
    {"bit-loop-text", [] { bit_loop_text(g_screen->memory, g_screen->font, 0, 16, g_text); }},
    {"pixel", [] { g_pixel(0, 5, 5, 1); }},
    // The libc calls of a drawing call's guard, through the same phone.
    {"lock-calls",
     [] {
         static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
         int old;
         pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
         pthread_mutex_lock(&mutex);
         pthread_mutex_unlock(&mutex);
         pthread_setcancelstate(old, nullptr);
     }},
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: fb_count FIGURE TIMES\n");
        return 2;
    }
    const Figure *figure = nullptr;
    for (const Figure &f : kFigures)
        if (strcmp(f.name, argv[1]) == 0) figure = &f;
    if (figure == nullptr) {
        fprintf(stderr, "fb_count: no figure %s\n", argv[1]);
        return 2;
    }
    long times = atol(argv[2]);
    Screen s;
    g_screen = &s;
    g_text = text();
    g_fill = TOVAN_FN(*s.lib, fillrect_n);
    g_line = TOVAN_FN(*s.lib, line_n);
    g_put_string = TOVAN_FN(*s.lib, put_string_n);
    g_pixel = TOVAN_FN(*s.lib, pixel_n);
    // Pages and lazy bindings are settled by a first call, not counted.
    figure->run();
    for (long i = 0; i < times; ++i) {
        figure->run();
        __asm__ volatile("" ::: "memory");
    }
    return 0;
}
