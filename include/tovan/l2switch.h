/* The phone's built-in Layer-2 Ethernet switch, managed through the network
 * driver device. */
#ifndef TOVAN_L2SWITCH_H
#define TOVAN_L2SWITCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handle of the network driver device, opened when the library is loaded on a
 * phone with Ethernet; -1 otherwise. */
extern int Net_fd;

#ifdef __cplusplus
}
#endif

#endif
