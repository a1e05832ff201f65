/* The phone's LEDs: direct patterns, the priority manager and the test mode. */
#ifndef TOVAN_LED_H
#define TOVAN_LED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
