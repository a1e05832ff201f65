/*
 * Builds the `fb`, `backlight` and `lcd` command groups. Drawing, brightness and contrast go
 * through library functions, mostly by way of add_call. The `info` and `save` commands bypass the
 * library and ask the framebuffer device directly: both start with ask_screen, and save_png then
 * uses the reported geometry to read the pixels and reorder them. Helpers return an error as text,
 * empty for success, and the caller records it in the output.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef TOVANCTL_PNG
#include <png.h>
#endif

#include "call.h"
#include "tovan/backlight.h"
#include "tovan/fb.h"
#include "tovan/lcd.h"
#include "tovanctl.h"
#include "tovan_device_uapi.h"

namespace tovanctl {

namespace {

std::string framebuffer_device(uint32_t index)
{
    char path[32];
    snprintf(path, sizeof path, TOVAN_FB_DEVICE_FORMAT, static_cast<int>(index));
    return path;
}

// The screen's fixed and variable information, asked of the device; "" or
// what failed.
std::string ask_screen(uint32_t index, fb_fix_screeninfo &fix, fb_var_screeninfo &var)
{
    std::string path = framebuffer_device(index);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path + ": " + strerror(errno);
    std::string error;
    if (ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0 || ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0)
        error = "cannot ask " + path + " for its screen information: " + strerror(errno);
    // The error text is built before this, because close may change errno.
    close(fd);
    return error;
}

// The screen's pixel memory as the device holds it, read through the device
// file itself (rows line_length apart, 3 bytes a pixel, a colour value's low
// byte first), as a PNG.
std::string save_png(uint32_t index, const std::string &file)
{
#ifdef TOVANCTL_PNG
    fb_fix_screeninfo fix{};
    fb_var_screeninfo var{};
    std::string error = ask_screen(index, fix, var);
    if (!error.empty()) return error;
    std::string path = framebuffer_device(index);
    // The copy below moves three bytes for each pixel, so any other depth would be read wrongly.
    if (var.bits_per_pixel != 24)
        return path + " has " + std::to_string(var.bits_per_pixel) + " bits per pixel, not 24";
    // Bytes of visible pixels in one row: 320 pixels take 960. The size_t keeps the product from
    // being worked out in 32 bits.
    const size_t row = size_t{var.xres} * 3;
    // A device row may be longer than the visible part, through padding, but not shorter. This
    // keeps from[i + 2] inside the row in the loop below.
    if (fix.line_length < row) return path + " has rows of " + std::to_string(fix.line_length) + " bytes";
    // memory holds whole device rows with their padding, pixels only the visible part. With 320 x
    // 240 pixels and a line_length of 1024 that is 245760 and 230400 bytes.
    std::vector<unsigned char> memory(size_t{fix.line_length} * var.yres), pixels(row * var.yres);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path + ": " + strerror(errno);
    // One read has to deliver everything; a short count is treated as a failure, so a partly
    // filled image is not written.
    ssize_t n = pread(fd, memory.data(), memory.size(), 0);
    close(fd);
    if (n != static_cast<ssize_t>(memory.size())) return "cannot read the pixel memory of " + path;
    // A colour value 0xRRGGBB is stored low byte first: B G R.
    for (size_t y = 0; y < var.yres; ++y) {
        // The two sides step differently: the source by line_length, which skips the padding, the
        // target by the packed row.
        const unsigned char *from = &memory[y * fix.line_length];
        unsigned char *to = &pixels[y * row];
        for (size_t i = 0; i < row; i += 3) {
            // The first and third bytes change places: 0x112233 lies in memory as 33 22 11 and
            // comes out as 11 22 33, the order PNG_FORMAT_RGB expects.
            to[i] = from[i + 2];
            to[i + 1] = from[i + 1];
            to[i + 2] = from[i];
        }
    }
    // libpng's simplified interface wants the structure zeroed and its version set before use.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = var.xres;
    image.height = var.yres;
    image.format = PNG_FORMAT_RGB;
    // The second 0 is the row stride and lets libpng assume packed rows, which is how pixels was
    // filled. There is no colour map, hence the null.
    if (!png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr))
        return "cannot write " + file + ": " + image.message;
    return {};
#else
    (void)index;
    (void)file;
    return "this build of tovanctl cannot write PNG images";
#endif
}

// Each list is indexed by the fbdev constant, so the order of its names matters. A value beyond
// the list is printed as its number: 7 against five names gives "7".
std::string name_of(uint32_t value, const std::vector<const char *> &names)
{
    return value < names.size() ? names[value] : std::to_string(value);
}

// What a program sees of the screen through the fbdev requests, and on the
// virtual phone the blank level it was last given (FBIOBLANK has no reading).
void screen_info(Output &out, uint32_t index)
{
    fb_fix_screeninfo fix{};
    fb_var_screeninfo var{};
    std::string error = ask_screen(index, fix, var);
    if (!error.empty()) {
        out.failed = true;
        out.data["error"] = error;
        if (!out.json) fprintf(stderr, "tovanctl: %s\n", error.c_str());
        return;
    }
    // Puts a string in the data and on a printed line, as Output::value does for numbers.
    auto text = [&out](const std::string &name, const std::string &value) {
        out.data[name] = value;
        out.line(name + " " + value);
    };
    // The id field is a fixed array that may be filled without a terminating zero, so its length
    // is limited to the array's size.
    text("id", std::string(fix.id, strnlen(fix.id, sizeof fix.id)));
    out.value("xres", var.xres);
    out.value("yres", var.yres);
    out.value("bits_per_pixel", var.bits_per_pixel);
    out.value("line_length", fix.line_length);
    out.value("smem_len", fix.smem_len);
    text("type", name_of(fix.type, {"packed-pixels", "planes", "interleaved-planes", "text", "vga-planes"}));
    text("visual", name_of(fix.visual, {"mono01", "mono10", "truecolor", "pseudocolor", "directcolor",
                                        "static-pseudocolor"}));
    using Blank = int (*)(unsigned);
    // Looked up directly and not through sim_control, because a missing symbol is no error here:
    // the level stays -1, the blank line is left out and the command still succeeds.
    auto blank = reinterpret_cast<Blank>(dlsym(RTLD_DEFAULT, "tovansim_fb_blank"));
    int level = blank != nullptr ? blank(index) : -1;
    if (level >= 0)
        text("blank", name_of(static_cast<uint32_t>(level),
                              {"unblank", "normal", "vsync-suspend", "hsync-suspend", "powerdown"}));
}

}  // namespace

void add_fb(CLI::App &app, Output &out)
{
    auto *fb = app.add_subcommand("fb", "the screens: open, colours, drawing, text, and saving a screen as PNG");
    fb->require_subcommand(1, 0);  // several, in order: the mapping belongs to this process
    fb->footer(std::string("fb_index is 0 or 1; colours are numbers 0-255 of the screen's colour table, set "
                           "with setcolor-n to a value 0xRRGGBB. What is drawn stays on the screen after "
                           "tovanctl ends. Coordinates may be negative. ") +
               kNumberRule);
    add_call(*fb, out, TOVANCTL_FN(open_framebuffer_n), "fb_index");
    add_call(*fb, out, TOVANCTL_FN(close_framebuffer_n), "fb_index");
    add_call(*fb, out, TOVANCTL_FN(get_framebuffer_resolution_n), "fb_index", "xres", "yres");
    add_call(*fb, out, TOVANCTL_FN(get_framebuffer_bitsPerPixel_n), "fb_index", "bpp");
    add_call(*fb, out, TOVANCTL_FN(setcolor_n), "fb_index", "color_index", "color");
    add_call(*fb, out, TOVANCTL_FN(pixel_n), "fb_index", "x", "y", "color_index");
    add_call(*fb, out, TOVANCTL_FN(line_n), "fb_index", "x1", "y1", "x2", "y2", "color_index");
    add_call(*fb, out, TOVANCTL_FN(rect_n), "fb_index", "x1", "y1", "x2", "y2", "color_index");
    add_call(*fb, out, TOVANCTL_FN(fillrect_n), "fb_index", "x1", "y1", "x2", "y2", "color_index");
    add_call(*fb, out, TOVANCTL_FN(put_string_n), "fb_index", "x", "y", "string", "color_index");
    add_call(*fb, out, TOVANCTL_FN(put_string_center_n), "fb_index", "x", "y", "string", "color_index");
    add_command(*fb, out, "info",
                "the screen as its device describes it (id, size, depth, row length, memory, type, visual) and, "
                "on the virtual phone, its blank level",
                {"fb_index"},
                [&out](const Words &words) -> Call {
                    // These commands go to the device file themselves, so the index is limited to
                    // 0 and 1 here.
                    uint32_t index = static_cast<uint32_t>(parse_number(words.at(0), 0, 1, "fb_index"));
                    return [&out, index] { screen_info(out, index); };
                });
    add_command(*fb, out, "save", "the screen as a PNG image (RGB, 8 bits a channel)", {"fb_index", "file"},
                [&out](const Words &words) -> Call {
                    uint32_t index = static_cast<uint32_t>(parse_number(words.at(0), 0, 1, "fb_index"));
                    // Copied out of words because the closure keeps the name for its own use.
                    std::string file = words.at(1);
                    return [&out, index, file] {
                        std::string error = save_png(index, file);
                        if (!error.empty()) {
                            out.failed = true;
                            out.data["error"] = error;
                            if (!out.json) fprintf(stderr, "tovanctl: %s\n", error.c_str());
                            return;
                        }
                        // Reached only once the PNG has been written, so "saved" does not appear
                        // together with an error.
                        out.data["saved"] = file;
                        out.line("saved " + file);
                    };
                });
}

void add_backlight(CLI::App &app, Output &out)
{
    auto *bl = app.add_subcommand("backlight", "the screens' backlights: levels 0-7, on/off, raw brightness");
    bl->require_subcommand(1, 0);  // several, in order
    bl->footer(std::string("bl_index is 0 or 1; bk_lt 1 switches the backlight on, 0 off. ") + kNumberRule);
    add_call(*bl, out, TOVANCTL_FN(Cap_Backlight), "capable");
    add_call(*bl, out, TOVANCTL_FN(GpioSetLcdBacklight_n), "bl_index", "state");
    // Written by hand because the function takes an input and also returns the level as its
    // result. add_call would treat that result as a status, and add_value_getter accepts only
    // functions without parameters.
    add_command(*bl, out, "get-lcd-backlight-n", "GpioGetLcdBacklight_n(bl_index) -> level", {"bl_index"},
                [&out](const Words &words) -> Call {
                    uint32_t index = static_cast<uint32_t>(parse_number(words.at(0), 0, UINT32_MAX, "bl_index"));
                    return [&out, index] {
                        int level = LIBTOVAN(GpioGetLcdBacklight_n)(index);
                        // A level of 0 or more is the answer and skips the check; only a negative
                        // result is handed to it as a status.
                        if (level < 0 && !out.check(level, "GpioGetLcdBacklight_n")) return;
                        out.data["level"] = level;
                        out.line("level " + std::to_string(level));
                    };
                })
        ->alias("GpioGetLcdBacklight_n");
    add_call(*bl, out, TOVANCTL_FN(BacklightOnOff_n), "bl_index", "bk_lt");
    add_call(*bl, out, TOVANCTL_FN(Backlight_Init));
    add_call(*bl, out, TOVANCTL_FN(Backlight_SetRawBrightness_n), "bl_index", "brightness");
    add_call(*bl, out, TOVANCTL_FN(Backlight_GetRawBrightness_n), "bl_index", "brightness");
}

void add_lcd(CLI::App &app, Output &out)
{
    auto *lcd = app.add_subcommand("lcd", "screen start-up and contrast");
    lcd->require_subcommand(1, 0);  // several, in order
    lcd->footer(std::string("Contrast is set in chevrons 1-15 or raw. ") + kNumberRule);
    add_call(*lcd, out, TOVANCTL_FN(Cap_Contrast), "capable");
    add_call(*lcd, out, TOVANCTL_FN(LCDPreInit), "priority");
    add_call(*lcd, out, TOVANCTL_FN(LcdInit));
    add_call(*lcd, out, TOVANCTL_FN(LcdContrastSet), "chevrons");
    add_call(*lcd, out, TOVANCTL_FN(LcdRawContrastSet), "contrast");
    // LcdContrastGet returns the chevrons as its result, so this uses add_value_getter; add_call
    // would take the number for a status.
    add_value_getter(*lcd, out, TOVANCTL_FN(LcdContrastGet), "chevrons");
}

}  // namespace tovanctl
