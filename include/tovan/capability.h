/* Hardware capability queries: which hardware this phone model has.
 * Each query writes its answer through `capable` (0 absent, 1 present, or the
 * count or mask its comment names) and returns 0, or -1 when no answer was
 * written. */
#ifndef TOVAN_CAPABILITY_H
#define TOVAN_CAPABILITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int Cap_ButtonModuleSlave(uint32_t *capable);
int Cap_ButtonModule(uint32_t *capable);
int Cap_Ethernet(uint32_t *capable);
int Cap_USBHost(uint32_t *capable);
int Cap_ChsCharger(uint32_t *capable);
int Cap_PowerStat(uint32_t *capable);
int Cap_Audio(uint32_t *capable);
int Cap_HandsetAmp(uint32_t *capable);
int Cap_Headset(uint32_t *capable);
int Cap_Hookswitch(uint32_t *capable);
/* The Wi-Fi module presence value (normally 0 or 1). */
int Cap_WiFi(uint32_t *capable);
/* 1 only when the Wi-Fi module is present and the phone has Bluetooth. */
int Cap_Bluetooth(uint32_t *capable);
int Cap_NFC(uint32_t *capable);
/* 1 colour display, 0 monochrome display. */
int Cap_Display(uint32_t *capable);
/* Number of screens: 0, 1 or 2. */
int Cap_numDisplay(uint32_t *num_supported);

#ifdef __cplusplus
}
#endif

#endif
