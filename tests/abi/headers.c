/* Every public header, as a C99 application includes it. */
#include "tovan/tovan.h"
#include "tovan/capability.h"
#include "tovan/l2switch.h"
#include "tovan/led.h"

int main(void) { return 0; }
