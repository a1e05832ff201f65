// A whole program drawing on a virtual phone's screen, the way the library
// does (`tovan-sim --state DIR -- framebuffer_probe X Y RRGGBB`): opens
// /dev/fb0, asks its screen information, maps its pixel memory and stores
// the colour at (X, Y) low byte first. Prints "XRES YRES BPP".
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: framebuffer_probe X Y RRGGBB\n");
        return 2;
    }
    unsigned long x = strtoul(argv[1], NULL, 10), y = strtoul(argv[2], NULL, 10);
    unsigned long colour = strtoul(argv[3], NULL, 16);
    int fd = open("/dev/fb0", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        printf("open failed, errno=%d\n", errno);
        return 1;
    }
    struct fb_var_screeninfo info;
    if (ioctl(fd, FBIOGET_VSCREENINFO, &info) != 0) {
        printf("ioctl failed, errno=%d\n", errno);
        return 1;
    }
    printf("%u %u %u\n", info.xres, info.yres, info.bits_per_pixel);
    if (info.bits_per_pixel != 24 || x >= info.xres || y >= info.yres) return 1;
    size_t length = (size_t)info.xres * info.yres * 3;
    unsigned char *memory = mmap(NULL, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        printf("mmap failed, errno=%d\n", errno);
        return 1;
    }
    unsigned char *pixel = memory + (y * info.xres + x) * 3;
    pixel[0] = colour & 0xff;
    pixel[1] = (colour >> 8) & 0xff;
    pixel[2] = (colour >> 16) & 0xff;
    munmap(memory, length);
    close(fd);
    return 0;
}
