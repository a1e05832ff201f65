/**
 * @file fb.h
 * @brief The phone's screens: framebuffer access, drawing and 8 x 8 text.
 *
 * Screens are numbered by `fb_index` 0 and 1, the framebuffer devices
 * /dev/fb0 and /dev/fb1; both numbers are accepted on every model, and a
 * screen the model lacks fails at the open. A screen is opened read-write and
 * its visible area mapped (shared with the device, 3 bytes per pixel, rows
 * packed: pixel (x, y) starts at byte (y * xres + x) * 3); only 24 bits per
 * pixel are supported. Whatever is drawn shows at once: there is no refresh.
 *
 * Open state per screen: closed, open, or failed (an open that did not
 * finish). An open is refused unless the screen is closed, so after a failed
 * open the caller closes the screen before trying again. Everything but the
 * open and the close works only on an open screen.
 *
 * Colours are colour numbers `color_index` 0-255 into a table per screen.
 * The table keeps its entries across close and reopen; all start black.
 *
 * Coordinates are signed, x to the right, y downwards, (0, 0) the first pixel.
 * Everything drawn is clipped pixel by pixel to the visible area, so shapes
 * and text may lie partly or wholly off the screen, at any coordinates.
 *
 * Each function with the suffix _n has a plain twin that calls it with
 * `fb_index` 0 and returns its result, messages included.
 *
 * Arguments are checked in parameter order before anything else; a rejected
 * one is logged on standard output and the call changes nothing, neither a
 * screen nor an out-value. Failures are logged as one line on standard
 * output.
 *
 * errno: a rejected argument or a closed screen sets none; a failed open
 * leaves the errno of the system call that failed, as logged.
 *
 * Threads: every function but the 8 x 16 placeholders holds the library's
 * framebuffer lock (with thread cancellation disabled) for its whole work, for
 * both screens, so a screen is never closed while another thread draws on
 * it and two drawings never interleave. The functions may be called from
 * several threads.
 */
#ifndef TOVAN_FB_H
#define TOVAN_FB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** @name Glyph tables
 * Eight row bytes per glyph, top row first; in each byte bit 0 is the
 * leftmost pixel. Text takes its bytes as Latin-1 codes.
 * @{ */

/** Glyphs of the codes 0-127 (Basic Latin), by code. */
extern const unsigned char font8x8_basic[128][8];
/** Glyphs of the codes 128-159 (C1 controls), by code - 128; all blank. */
extern const unsigned char font8x8_control[32][8];
/** Glyphs of the codes 160-255 (Latin-1 Supplement), by code - 160. */
extern const unsigned char font8x8_ext_latin[96][8];

/** @} */

/** @name Framebuffer access
 * @{ */

/** Opens /dev/fbN read-write, reads its resolution and depth and maps its
 * visible area.
 * @param fb_index screen 0 or 1
 * @return 0 when the screen is open and mapped; -1 for an invalid index, a
 *         screen not closed (left as it was), or a failed open, screen
 *         information request or mapping, or a depth other than 24 bits per
 *         pixel (these leave the screen failed until it is closed; errno is
 *         the failed call's) */
int open_framebuffer_n(uint32_t fb_index);
/** open_framebuffer_n() on screen 0.
 * @return as open_framebuffer_n() */
int open_framebuffer(void);

/** Unmaps and closes the screen, whatever its state, and leaves it closed.
 * Failures of the unmap or the close are not reported.
 * @param fb_index screen 0 or 1
 * @return 0 for a valid index; -1 for an invalid one */
int close_framebuffer_n(uint32_t fb_index);
/** close_framebuffer_n() on screen 0.
 * @return as close_framebuffer_n() */
int close_framebuffer(void);

/** The visible resolution of an open screen.
 * @param fb_index screen 0 or 1
 * @param xres receives the width in pixels
 * @param yres receives the height in pixels
 * @return 0 with both filled; -1 for an invalid index, a null pointer or a
 *         screen not open, with nothing written */
int get_framebuffer_resolution_n(uint32_t fb_index, uint32_t *xres, uint32_t *yres);
/** get_framebuffer_resolution_n() on screen 0.
 * @param xres receives the width in pixels
 * @param yres receives the height in pixels
 * @return as get_framebuffer_resolution_n() */
int get_framebuffer_resolution(uint32_t *xres, uint32_t *yres);

/** The depth of an open screen.
 * @param fb_index screen 0 or 1
 * @param bpp receives the bits per pixel, always 24
 * @return 0 with `bpp` filled; -1 for an invalid index, a null pointer or a
 *         screen not open, with nothing written */
int get_framebuffer_bitsPerPixel_n(uint32_t fb_index, uint32_t *bpp);
/** get_framebuffer_bitsPerPixel_n() on screen 0.
 * @param bpp receives the bits per pixel, always 24
 * @return as get_framebuffer_bitsPerPixel_n() */
int get_framebuffer_bitsPerPixel(uint32_t *bpp);

/** Sets a colour number of an open screen. A pixel drawn in it receives the
 * colour's three low bytes, low byte first (bits 0-7, 8-15, 16-23); bits
 * 24-31 are ignored and the device's colour layout is not consulted.
 * @param fb_index screen 0 or 1
 * @param color_index colour number 0-255
 * @param color the colour value
 * @return 0; -1 for an invalid index or colour number or a screen not open */
int setcolor_n(uint32_t fb_index, uint32_t color_index, uint32_t color);
/** setcolor_n() on screen 0.
 * @param color_index colour number 0-255
 * @param color the colour value
 * @return as setcolor_n() */
int setcolor(uint32_t color_index, uint32_t color);

/** @} */

/** @name Drawing
 * Each returns 0 when drawn (also when nothing of it lies on the screen) and
 * -1 for an invalid index or colour number or a screen not open, drawing
 * nothing.
 * @{ */

/** Draws one pixel.
 * @param fb_index screen 0 or 1
 * @param x column
 * @param y row
 * @param color_index colour number 0-255
 * @return 0 or -1, see Drawing */
int pixel_n(uint32_t fb_index, int32_t x, int32_t y, uint32_t color_index);
/** pixel_n() on screen 0.
 * @param x column
 * @param y row
 * @param color_index colour number 0-255
 * @return as pixel_n() */
int pixel(int32_t x, int32_t y, uint32_t color_index);

/** Draws a line, both end points included: Bresenham steps along the longer
 * axis (the x axis when both are equal), with exactly max(|x2 - x1|,
 * |y2 - y1|) + 1 pixels.
 * @param fb_index screen 0 or 1
 * @param x1 column of the start
 * @param y1 row of the start
 * @param x2 column of the end
 * @param y2 row of the end
 * @param color_index colour number 0-255
 * @return 0 or -1, see Drawing */
int line_n(uint32_t fb_index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index);
/** line_n() on screen 0.
 * @param x1 column of the start
 * @param y1 row of the start
 * @param x2 column of the end
 * @param y2 row of the end
 * @param color_index colour number 0-255
 * @return as line_n() */
int line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index);

/** Draws the outline of a rectangle given by any two opposite corners,
 * both rows and both columns included.
 * @param fb_index screen 0 or 1
 * @param x1 column of one corner
 * @param y1 row of one corner
 * @param x2 column of the opposite corner
 * @param y2 row of the opposite corner
 * @param color_index colour number 0-255
 * @return 0 or -1, see Drawing */
int rect_n(uint32_t fb_index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index);
/** rect_n() on screen 0.
 * @param x1 column of one corner
 * @param y1 row of one corner
 * @param x2 column of the opposite corner
 * @param y2 row of the opposite corner
 * @param color_index colour number 0-255
 * @return as rect_n() */
int rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index);

/** Fills a rectangle given by any two opposite corners, both included.
 * @param fb_index screen 0 or 1
 * @param x1 column of one corner
 * @param y1 row of one corner
 * @param x2 column of the opposite corner
 * @param y2 row of the opposite corner
 * @param color_index colour number 0-255
 * @return 0 or -1, see Drawing */
int fillrect_n(uint32_t fb_index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index);
/** fillrect_n() on screen 0.
 * @param x1 column of one corner
 * @param y1 row of one corner
 * @param x2 column of the opposite corner
 * @param y2 row of the opposite corner
 * @param color_index colour number 0-255
 * @return as fillrect_n() */
int fillrect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color_index);

/** Draws a string in 8 x 8 cells from left to right, the first cell's
 * top-left corner at (x, y), with a transparent background. Each byte up to
 * the NUL takes one cell, a blank glyph too (codes 0-32, 127, 128-160, 173;
 * a newline is one of them): no wrapping, no line breaks.
 * @param fb_index screen 0 or 1
 * @param x column of the first cell's left edge
 * @param y row of the cells' top edge
 * @param string the text, NUL-terminated, Latin-1; not NULL
 * @param color_index colour number 0-255
 * @return 0 or -1, see Drawing; -1 also for a NULL string */
int put_string_n(uint32_t fb_index, int32_t x, int32_t y, const char *string, uint32_t color_index);
/** put_string_n() on screen 0.
 * @param x column of the first cell's left edge
 * @param y row of the cells' top edge
 * @param string the text, NUL-terminated, Latin-1; not NULL
 * @param color_index colour number 0-255
 * @return as put_string_n() */
int put_string(int32_t x, int32_t y, const char *string, uint32_t color_index);

/** Draws a string as put_string_n() does, centred on (x, y): the first cell
 * starts at column x - 4 * length and row y - 4.
 * @param fb_index screen 0 or 1
 * @param x column of the text's centre
 * @param y row of the text's centre
 * @param string the text, NUL-terminated, Latin-1; not NULL
 * @param color_index colour number 0-255
 * @return 0 or -1, see Drawing; -1 also for a NULL string */
int put_string_center_n(uint32_t fb_index, int32_t x, int32_t y, const char *string, uint32_t color_index);
/** put_string_center_n() on screen 0.
 * @param x column of the text's centre
 * @param y row of the text's centre
 * @param string the text, NUL-terminated, Latin-1; not NULL
 * @param color_index colour number 0-255
 * @return as put_string_center_n() */
int put_string_center(int32_t x, int32_t y, const char *string, uint32_t color_index);

/** Placeholder for 8 x 16 text: logs "Not implemented yet!", checks
 * nothing, takes no lock.
 * @param fb_index ignored
 * @param x ignored
 * @param y ignored
 * @param string ignored
 * @param color_index ignored
 * @return -1, always */
int put_stringFont8x16_n(uint32_t fb_index, int32_t x, int32_t y, const char *string, uint32_t color_index);
/** put_stringFont8x16_n() on screen 0.
 * @param x ignored
 * @param y ignored
 * @param string ignored
 * @param color_index ignored
 * @return -1, always */
int put_stringFont8x16(int32_t x, int32_t y, const char *string, uint32_t color_index);
/** Placeholder for centred 8 x 16 text: logs "Not implemented yet!",
 * checks nothing, takes no lock.
 * @param fb_index ignored
 * @param x ignored
 * @param y ignored
 * @param string ignored
 * @param color_index ignored
 * @return -1, always */
int put_string_centerFont8x16_n(uint32_t fb_index, int32_t x, int32_t y, const char *string,
                                uint32_t color_index);
/** put_string_centerFont8x16_n() on screen 0.
 * @param x ignored
 * @param y ignored
 * @param string ignored
 * @param color_index ignored
 * @return -1, always */
int put_string_centerFont8x16(int32_t x, int32_t y, const char *string, uint32_t color_index);

/** @} */

#ifdef __cplusplus
}
#endif

#endif
