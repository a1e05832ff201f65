/* Every family of the phone's hardware-abstraction library. */
#ifndef TOVAN_TOVAN_H
#define TOVAN_TOVAN_H

#include "tovan/capability.h"
#include "tovan/l2switch.h"
#include "tovan/led.h"

#endif
