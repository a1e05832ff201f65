/**
 * @file media.h
 * @brief Audio hardware: the handset type, the TDM interfaces, the handset
 * amplifier's switch, and audio and DSP entry points that do nothing.
 *
 * Audio itself (codecs, streams, the DSP) belongs to the phone's audio
 * software; this library answers which audio hardware the phone has and
 * switches the handset amplifier. The amplifier's driver has the attribute
 * /sys/class/handset/amp/amp_enable (0 off, 1 on); the handset's type is
 * the word in /sys/class/handset/type/type. The audio flags Cap_Audio(),
 * Cap_HandsetAmp(), Cap_Headset() and Cap_Hookswitch() are in capability.h.
 *
 * Arguments are checked first; a rejected one is logged as one library
 * line on standard output and the call touches nothing and writes no
 * out-value. Every other failure is logged as one library line too.
 *
 * errno: the library sets none of its own; after a failed attribute access
 * it is what that access left, as logged.
 *
 * Threads: no function takes a lock. The three TDM caches of Cap_TDM() are
 * plain integers: two first callers may both ask and then store the same
 * answer. Everything else keeps no state and may be called from any thread.
 */
#ifndef TOVAN_MEDIA_H
#define TOVAN_MEDIA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** @name Audio hardware
 * @{ */

/** Whether the handset is wireless: the type attribute holds a word whose
 * first eight letters are "wireless" (so "wireless-2" is wireless too).
 * Any other word, or an attribute that cannot be read, means a corded
 * handset, silently. Read on every call.
 * @param[out] capable receives 1 (wireless) or 0
 * @return 0; or -1 for a NULL pointer ("capable is NULL"), `*capable`
 *         untouched */
int Cap_HandsetType(uint32_t *capable);

/** The TDM interfaces: bit 0 (1) when the device-tree node "5f00000.tdm"
 * is enabled, bit 1 (2) for "6000000.tdm", bit 2 (4) for "6600000.tdm",
 * all other bits 0. Each node's answer is kept for the life of the process
 * once the device tree told it; a node whose state cannot be told leaves
 * its bit clear and is asked again on the next call.
 * @param[out] tdmifmask receives the mask
 * @return 0; or -1 for a NULL pointer ("tdmifmask is NULL"), `*tdmifmask`
 *         untouched */
int Cap_TDM(uint32_t *tdmifmask);

/** @} */

/** @name Handset amplifier
 * Both need the amplifier (Cap_HandsetAmp()): without it, or when the
 * device tree cannot tell, they log "Handset Amplifier not supported!" and
 * return -1 without touching the attribute.
 * @{ */

/** The amplifier's state: amp_enable read as one unsigned number, passed
 * on unchecked (the driver shows 0 off, 1 on).
 * @param[out] state receives the state; checked before the amplifier
 * @return 0; or -1 for a NULL pointer ("state is NULL"), no amplifier, or
 *         after "Failed to read state, rc=%d, errno=%d" when the attribute
 *         could not be read or held no number; `*state` is then untouched */
int Media_GetHandsetAmpState(uint32_t *state);

/** Switches the amplifier: writes the state to amp_enable.
 * @param state 0 off or 1 on; checked before the amplifier
 * @return 0; or -1 after "invalid handset amp state value to set." for a
 *         state above 1, for no amplifier, or after "Failed to write
 *         state, errno=%d" when the write failed */
int Media_SetHandsetAmpState(uint32_t state);

/** @} */

/** @name Microphone and loudspeaker switches
 * Not implemented: each logs "Not implemented yet!" under its own name and
 * returns -1, touching no hardware.
 * @{ */

/** The handset microphone's switch; not implemented.
 * @return -1 */
int GpioSetMicHandsetEnable(void);
/** The headset microphone's switch; not implemented.
 * @return -1 */
int GpioSetMicHeadsetEnable(void);
/** The loudspeaker amplifier's switch; not implemented.
 * @return -1 */
int GpioSetLSAmplifier(void);

/** @} */

/** @name DSP control
 * Entry points of a DSP control interface that this library exports but
 * does not implement: each returns at once, touches nothing and logs
 * nothing.
 * @{ */

/** Not implemented.
 * @return -1 */
int libSharcInit(void);
/** Not implemented; returns nothing. */
void libSharcTerm(void);
/** Not implemented.
 * @return -1 */
int libSharcGetRegister(void);
/** Not implemented.
 * @return -1 */
int libSharcSetRegister(void);
/** Not implemented.
 * @return -1 */
int libSharcSetRedLed(void);
/** Not implemented.
 * @return -1 */
int libSharcSetBlueLed(void);
/** Not implemented.
 * @return -1 */
int libSharcConfig(void);
/** Not implemented.
 * @return -1 */
int libSharcMicCal(void);
/** Not implemented.
 * @return -1 */
int libSharcKelvorBandwidth(void);
/** Not implemented (the name is spelt as exported).
 * @return -1 */
int libSharcKelvorAvtiveInputs(void);
/** Not implemented.
 * @return -1 */
int libSharcKelvorVolume(void);
/** Not implemented.
 * @return -1 */
int libSharcRegisterCallback(void);
/** Not implemented.
 * @return -1 */
int libSharcRegisterEvent(void);

/** @} */

#ifdef __cplusplus
}
#endif

#endif
