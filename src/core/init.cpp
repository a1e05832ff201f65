#include "core/init.h"

// The only constructor of the library: modules have none of their own, so the
// order in which they open their devices is fixed here.
__attribute__((constructor)) static void tovan_load(void)
{
    BMslave_init();
    BM_init();
    drvLED_init();
    Net_fd_init();
    drvKEYPAD_init();
}
