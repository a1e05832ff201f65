/* A stand-in for libtovan.so.1 that says when it is loaded, found first
 * through LD_LIBRARY_PATH: a program that must not load the library can be
 * run outside the virtual phone without touching the host's devices. */
#include <stdio.h>

__attribute__((constructor)) static void loaded(void)
{
    fputs("libtovan.so.1 was loaded\n", stderr);
}
