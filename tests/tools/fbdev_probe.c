// A whole program using a screen as a UI toolkit's framebuffer backend does
// (`fbdev_probe DEVICE X Y RRGGBB`): open, the fixed and variable
// information, the same mode put back, another mode refused, a mapping of
// smem_len drawn at line_length stride, pan, colour map and blank. Prints
// one line per request with its answer, so that a test compares the table.
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef FBIO_WAITFORVSYNC
#define FBIO_WAITFORVSYNC _IOW('F', 0x20, __u32)
#endif

static const char *answer(int rc)
{
    static char text[32];
    if (rc == 0) return "0";
    switch (errno) {
    case EINVAL: return "-1 EINVAL";
    case ENOTTY: return "-1 ENOTTY";
    case EFAULT: return "-1 EFAULT";
    default: snprintf(text, sizeof text, "-1 errno %d", errno); return text;
    }
}

static void print_mode(const char *what, const struct fb_var_screeninfo *v)
{
    printf("%s %ux%u virtual %ux%u offset %u,%u bpp %u gray %u rgb %u/%u,%u/%u,%u/%u activate %u\n", what,
           v->xres, v->yres, v->xres_virtual, v->yres_virtual, v->xoffset, v->yoffset, v->bits_per_pixel,
           v->grayscale, v->red.offset, v->red.length, v->green.offset, v->green.length, v->blue.offset,
           v->blue.length, v->activate);
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: fbdev_probe DEVICE X Y RRGGBB\n");
        return 2;
    }
    unsigned long x = strtoul(argv[2], NULL, 10), y = strtoul(argv[3], NULL, 10);
    unsigned long colour = strtoul(argv[4], NULL, 16);
    int fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        printf("open %s\n", answer(fd));
        return 1;
    }
    struct fb_fix_screeninfo fix;
    memset(&fix, 0xa5, sizeof fix);  // every byte must come from the device
    int rc = ioctl(fd, FBIOGET_FSCREENINFO, &fix);
    printf("FBIOGET_FSCREENINFO %s\n", answer(rc));
    if (rc != 0) return 1;
    printf("  id \"%.16s\" smem_start %lu smem_len %u type %u type_aux %u visual %u\n", fix.id, fix.smem_start,
           fix.smem_len, fix.type, fix.type_aux, fix.visual);
    printf("  panstep %u,%u ywrapstep %u line_length %u mmio %lu,%u accel %u capabilities %u\n", fix.xpanstep,
           fix.ypanstep, fix.ywrapstep, fix.line_length, fix.mmio_start, fix.mmio_len, fix.accel,
           fix.capabilities);

    struct fb_var_screeninfo var, put;
    memset(&var, 0xa5, sizeof var);
    rc = ioctl(fd, FBIOGET_VSCREENINFO, &var);
    printf("FBIOGET_VSCREENINFO %s\n", answer(rc));
    if (rc != 0) return 1;
    print_mode("  mode", &var);

    // The mode as it is, with the activate flags toolkits give: answered
    // with the current record.
    const unsigned activates[] = {FB_ACTIVATE_NOW, FB_ACTIVATE_NOW | FB_ACTIVATE_FORCE, FB_ACTIVATE_TEST};
    for (size_t i = 0; i < sizeof activates / sizeof activates[0]; ++i) {
        put = var;
        put.activate = activates[i];
        put.pixclock = 39721;  // timings are the driver's own
        printf("FBIOPUT_VSCREENINFO same activate %u %s\n", activates[i], answer(ioctl(fd, FBIOPUT_VSCREENINFO, &put)));
        print_mode("  answered", &put);
        printf("  pixclock %u\n", put.pixclock);
    }
    // Another mode: a double-height virtual screen, another depth, another size.
    struct {
        const char *what;
        unsigned xres, yres_virtual, bpp;
    } others[] = {{"double-buffer", var.xres, var.yres * 2, var.bits_per_pixel},
                  {"16bpp", var.xres, var.yres, 16},
                  {"wider", var.xres + 8, var.yres, var.bits_per_pixel}};
    for (size_t i = 0; i < sizeof others / sizeof others[0]; ++i) {
        put = var;
        put.xres = put.xres_virtual = others[i].xres;
        put.yres_virtual = others[i].yres_virtual;
        put.bits_per_pixel = others[i].bpp;
        struct fb_var_screeninfo asked = put;
        printf("FBIOPUT_VSCREENINFO %s %s\n", others[i].what, answer(ioctl(fd, FBIOPUT_VSCREENINFO, &put)));
        printf("  record %s\n", memcmp(&asked, &put, sizeof put) == 0 ? "kept" : "changed");
    }
    struct fb_var_screeninfo after;
    memset(&after, 0xa5, sizeof after);
    rc = ioctl(fd, FBIOGET_VSCREENINFO, &after);
    printf("FBIOGET_VSCREENINFO again %s mode %s\n", answer(rc),
           memcmp(&after, &var, sizeof var) == 0 ? "unchanged" : "changed");

    unsigned char *memory = mmap(NULL, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    printf("mmap smem_len %s\n", memory == MAP_FAILED ? answer(-1) : "0");
    if (memory != MAP_FAILED && x < var.xres && y < var.yres) {
        unsigned char *pixel = memory + y * fix.line_length + x * (var.bits_per_pixel / 8);
        pixel[0] = colour & 0xff;
        pixel[1] = (colour >> 8) & 0xff;
        pixel[2] = (colour >> 16) & 0xff;
        munmap(memory, fix.smem_len);
    }

    put = var;
    printf("FBIOPAN_DISPLAY 0,0 %s\n", answer(ioctl(fd, FBIOPAN_DISPLAY, &put)));
    put.yoffset = 1;
    printf("FBIOPAN_DISPLAY 0,1 %s\n", answer(ioctl(fd, FBIOPAN_DISPLAY, &put)));

    unsigned short red[16], green[16], blue[16];
    struct fb_cmap cmap = {0, 16, red, green, blue, NULL};
    memset(red, 0, sizeof red);
    rc = ioctl(fd, FBIOGETCMAP, &cmap);
    printf("FBIOGETCMAP 0+16 %s", answer(rc));
    if (rc == 0) printf(" red[1] 0x%04x red[15] 0x%04x", red[1], red[15]);
    printf("\n");
    printf("FBIOPUTCMAP 0+16 %s\n", answer(ioctl(fd, FBIOPUTCMAP, &cmap)));

    printf("FBIOBLANK powerdown %s\n", answer(ioctl(fd, FBIOBLANK, FB_BLANK_POWERDOWN)));
    printf("FBIOBLANK 5 %s\n", answer(ioctl(fd, FBIOBLANK, FB_BLANK_POWERDOWN + 1)));
    printf("FBIOBLANK normal %s\n", answer(ioctl(fd, FBIOBLANK, FB_BLANK_NORMAL)));
    unsigned int crtc = 0;
    printf("FBIO_WAITFORVSYNC %s\n", answer(ioctl(fd, FBIO_WAITFORVSYNC, &crtc)));
    close(fd);
    return 0;
}
