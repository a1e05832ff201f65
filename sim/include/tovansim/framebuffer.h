// The framebuffer model: the phone's screens /dev/fb0 and /dev/fb1.
//
// A screen's device file in the sandbox is its pixel memory: xres x yres x
// bits_per_pixel/8 bytes, rows packed with no gap, zeroed when the screen is
// given. mmap of the device maps that file for real, so what a program draws
// lands in the file and survives the program (in a tovan-sim state
// directory, every program on the phone shares the screen).
//
// As the kernel's framebuffer core does, the device
//   - answers FBIOGET_VSCREENINFO (0x4600) with a struct fb_var_screeninfo of
//     <linux/fb.h>: xres, yres, xres_virtual = xres, yres_virtual = yres,
//     bits_per_pixel, and the colour bit fields of the depth (24 and 32:
//     blue at bit 0, green at 8, red at 16; 16: RGB 5-6-5; 8: grayscale);
//     every other field is 0;
//   - answers FBIOGET_FSCREENINFO (0x4602) with a struct fb_fix_screeninfo:
//     id kFramebufferId, smem_len the size of the pixel memory, type
//     FB_TYPE_PACKED_PIXELS, visual FB_VISUAL_TRUECOLOR (16, 24 and 32 bits)
//     or FB_VISUAL_STATIC_PSEUDOCOLOR (8-bit gray, whose colour map is the
//     fixed ramp i -> 0x0101 * i), line_length xres * bits_per_pixel / 8;
//     every other field (smem_start, the pan steps, accel) is 0;
//   - takes FBIOPUT_VSCREENINFO (0x4601) of the current mode, whatever its
//     `activate` flags (FB_ACTIVATE_TEST too), and answers the current record
//     with the caller's `activate`; a record of another xres, yres, virtual
//     size, offset, depth, grayscale, nonstd or rotate is refused with
//     EINVAL and left as it was, as a fixed-mode panel driver refuses it;
//   - takes FBIOPAN_DISPLAY (0x4606) to offset 0, 0 and refuses any other
//     with EINVAL;
//   - takes FBIOBLANK (0x4611) with an FB_BLANK_* level as the argument
//     (above FB_BLANK_POWERDOWN: EINVAL) and keeps it for the session (see
//     framebuffer_blank);
//   - answers FBIOGETCMAP (0x4604) on a gray screen with the entries of its
//     ramp the caller's range covers (none: EINVAL); FBIOPUTCMAP (0x4605),
//     and FBIOGETCMAP of a true-colour screen, which has no map: EINVAL;
//   - refuses every other request with ENOTTY, and a null record with EFAULT;
//   - refuses an mmap that reaches past the (page-rounded) pixel memory, or
//     at a negative offset, with EINVAL;
//   - keeps its size: an open with O_TRUNC truncates nothing, a write at the
//     end of the memory fails with ENOSPC, past it with EFBIG, and one that
//     crosses the end is cut short there.
//
// Pixel format at 24 bits per pixel: pixel (x, y) is the 3 bytes at
// (y * xres + x) * 3. The library stores a colour value 0xRRGGBB low byte
// first, so memory holds BB GG RR: byte 0 is blue, byte 1 green, byte 2 red.
// 32 bits: the same 3 bytes and one unused. 16 bits: a little-endian RGB
// 5-6-5 word. 8 bits: one gray byte.
//
// The profile line `framebuffer INDEX XRESxYRES [BPP]` (see profile.h) gives a
// phone on disk the same screen.
#pragma once

#include <cstdint>
#include <string>

#include "tovansim/phone.h"

namespace tovansim {

inline constexpr unsigned kFramebufferCount = 2;     // /dev/fb0 and /dev/fb1
inline constexpr uint32_t kFramebufferMaxSide = 4096;  // pixels, either way
inline constexpr const char *kFramebufferId = "dvf9a-fb";  // the panel driver's name

// "/dev/fbINDEX"
std::string framebuffer_path(unsigned index);

// What is wrong with a screen of these dimensions (index 0 or 1; each side
// 1 to kFramebufferMaxSide; 8, 16, 24 or 32 bits per pixel), or "".
std::string framebuffer_problem(unsigned index, uint32_t xres, uint32_t yres, uint32_t bits_per_pixel);

// Gives the phone /dev/fbINDEX with zeroed pixel memory; giving it again
// replaces the screen. Aborts the test with a message for a screen that
// framebuffer_problem() refuses.
void give_framebuffer(Phone &phone, unsigned index, uint32_t xres, uint32_t yres,
                      uint32_t bits_per_pixel = 24);

// The pixel memory of the phone's screen, byte for byte. Aborts for a screen
// the phone was not given (with give_framebuffer or a profile line).
std::string framebuffer_pixels(const Phone &phone, unsigned index);

// Saves the screen as an 8-bit RGB PNG (R = byte 2, G = byte 1, B = byte 0 of
// each 24-bit pixel; the other depths as above), written whole under a
// temporary name and then renamed: a failed save leaves png_path as it was.
// Aborts with a message when the screen is missing or the file cannot be
// written.
void save_framebuffer_png(const Phone &phone, unsigned index, const std::string &png_path);

// The same for the phone of a tovan-sim state directory, whose .sim/devices
// records each screen's dimensions. Returns "" or what went wrong.
std::string save_framebuffer_png(const std::string &state_root, unsigned index, const std::string &png_path);

// The FB_BLANK_* level a program last gave /dev/fbINDEX with FBIOBLANK in the
// phone of `state_root` (a tovan-sim state directory, or Phone::root()); 0,
// FB_BLANK_UNBLANK, for a screen never blanked or given again. It is kept in
// state_root/.sim/fbINDEX.blank, one decimal line replaced by rename.
int framebuffer_blank(const std::string &state_root, unsigned index);

// Whether this build of the sim can write PNGs (it needs libpng for the
// target); without it, saving reports that and writes nothing.
bool framebuffer_png_supported();

}  // namespace tovansim
