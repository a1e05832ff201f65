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

#ifdef TOVANCTL_PNG
std::string framebuffer_device(uint32_t index)
{
    char path[32];
    snprintf(path, sizeof path, TOVAN_FB_DEVICE_FORMAT, static_cast<int>(index));
    return path;
}

// The screen's size, asked of the device; "" or what is wrong with it.
std::string read_screen(uint32_t index, uint32_t &xres, uint32_t &yres)
{
    std::string path = framebuffer_device(index);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path + ": " + strerror(errno);
    fb_var_screeninfo info{};
    std::string error;
    if (ioctl(fd, FBIOGET_VSCREENINFO, &info) != 0) {
        error = "cannot ask " + path + " for its screen information: " + strerror(errno);
    } else if (info.bits_per_pixel != 24) {
        error = path + " has " + std::to_string(info.bits_per_pixel) + " bits per pixel, not 24";
    }
    xres = info.xres;
    yres = info.yres;
    close(fd);
    return error;
}

#endif

// The screen's pixel memory as the device holds it, read through the device
// file itself (3 bytes a pixel, a colour value's low byte first), as a PNG.
std::string save_png(uint32_t index, const std::string &file)
{
#ifdef TOVANCTL_PNG
    uint32_t xres = 0, yres = 0;
    std::string error = read_screen(index, xres, yres);
    if (!error.empty()) return error;
    std::string path = framebuffer_device(index);
    std::vector<unsigned char> pixels(size_t{xres} * yres * 3);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path + ": " + strerror(errno);
    ssize_t n = pread(fd, pixels.data(), pixels.size(), 0);
    close(fd);
    if (n != static_cast<ssize_t>(pixels.size())) return "cannot read the pixel memory of " + path;
    // A colour value 0xRRGGBB is stored low byte first: B G R.
    for (size_t i = 0; i < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = xres;
    image.height = yres;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr))
        return "cannot write " + file + ": " + image.message;
    return {};
#else
    (void)index;
    (void)file;
    return "this build of tovanctl cannot write PNG images";
#endif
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
    add_command(*fb, out, "save", "the screen as a PNG image (RGB, 8 bits a channel)", {"fb_index", "file"},
                [&out](const Words &words) -> Call {
                    uint32_t index = static_cast<uint32_t>(parse_number(words.at(0), 0, 1, "fb_index"));
                    std::string file = words.at(1);
                    return [&out, index, file] {
                        std::string error = save_png(index, file);
                        if (!error.empty()) {
                            out.failed = true;
                            out.data["error"] = error;
                            if (!out.json) fprintf(stderr, "tovanctl: %s\n", error.c_str());
                            return;
                        }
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
    add_command(*bl, out, "get-lcd-backlight-n", "GpioGetLcdBacklight_n(bl_index) -> level", {"bl_index"},
                [&out](const Words &words) -> Call {
                    uint32_t index = static_cast<uint32_t>(parse_number(words.at(0), 0, UINT32_MAX, "bl_index"));
                    return [&out, index] {
                        int level = LIBTOVAN(GpioGetLcdBacklight_n)(index);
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
    add_value_getter(*lcd, out, TOVANCTL_FN(LcdContrastGet), "chevrons");
}

}  // namespace tovanctl
