/**
 * @file eeprom.h
 * @brief The phone's EEPROM data: entries of the configuration store, the
 * model number and backlight level A.
 *
 * The EEPROM data lives in the configuration store as numbered entries whose
 * values are NUL-terminated text (see configdata.h of the platform). Every
 * read here takes at most 32 bytes, NUL included, so a buffer handed to a
 * fixed getter must hold 32 bytes. The well-known entries: 14 factory test
 * request, 19 tester IP address, 20 testee IP address, 21 and 22 the
 * touch-screen X and Y calibration vectors, 108 PTI, 207 the model string
 * (MODEL_NUM), 208 hardware version, 209 generation version, 212 Bluetooth
 * device address, 293 backlight level A (NM_BKLITE_LVL).
 *
 * Results of the store are passed back unchanged: 0 or more on success, the
 * store's negative errno value on failure, and store failures are not
 * logged here.
 *
 * Threads: thread cancellation is disabled around every store call; every
 * function may be called from any thread. Only ModelType() keeps state (the
 * model number, under a lock of its own).
 */
#ifndef TOVAN_EEPROM_H
#define TOVAN_EEPROM_H

#ifdef __cplusplus
extern "C" {
#endif

/** Does nothing; the store needs no set-up.
 * @return 0 */
int EepromInit(void);

/** Reads one entry of the configuration store.
 * @param entry the entry's number
 * @param[out] value receives the value, NUL-terminated
 * @param size the size of `value` in bytes
 * @return the store's result: the value's length, or a negative errno value */
int EepromGetEntry2(int entry, char *value, int size);

/** Reads one entry into a buffer of 32 bytes: EepromGetEntry2(entry, value, 32).
 * @param entry the entry's number
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetEntry(int entry, char *value);

/** The length of one entry's value, as read into 32 bytes (at most 31).
 * @param entry the entry's number
 * @param[out] length receives the number of characters
 * @return 0; -1 for a NULL pointer ("Value of length is NULL", nothing
 *         read); or the store's negative result, `*length` untouched */
int EepromGetEntryLength(int entry, unsigned int *length);

/** Stores and commits a new value of one entry.
 * @param entry the entry's number
 * @param value the new value, NUL-terminated
 * @return the store's result, unchanged (0, or a negative errno value) */
int EepromSetEntry(int entry, const char *value);

/** The phone's model number, from the beginning of entry 207: "RA10" 9,
 * "RA20" 4, "RB30" 11, "RB40" 16, "RB50" 12, "RB60" 14, "RB70" 15, "RB80" 13,
 * "KXM10" and "KXM20" 17; characters after the model string are ignored.
 * The first number found is kept for the life of the process, so later
 * changes of the entry are not seen. An unreadable entry (silent) or an
 * unknown value (logged "Unknown value for MODEL_NUM \"%s\"") gives 0 and
 * is read again on the next call.
 * @return the model number, or 0 when it cannot be told
 * Threads: concurrent first calls read the store once. */
unsigned int ModelType(void);

/** Backlight level A, from the first character of entry 293.
 * @return 0 to 7 for '0' to '7'; 6 for an unreadable entry (silent) or any
 *         other value (logged "Unknown value for NM_BKLITE_LVL \"%s\"") */
int EepromBacklight_LvlA_Get(void);

/** The model string, entry 207.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetModel(char *value);

/** The hardware version, entry 208.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetHwVer(char *value);

/** The generation version, entry 209.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetGenVer(char *value);

/** The PTI, entry 108.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetPTI(char *value);

/** The factory test request, entry 14.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetFactoryTestRequest(char *value);

/** The tester's IP address, entry 19.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetTesterIPAddr(char *value);

/** The testee's IP address, entry 20.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetTesteeIPAddr(char *value);

/** The Bluetooth device address, entry 212.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetBtDevAddr(char *value);

/** The touch-screen X calibration vector, entry 21.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetTscXVec(char *value);

/** Stores the touch-screen X calibration vector, entry 21.
 * @param value the new value, NUL-terminated
 * @return as EepromSetEntry() */
int EepromSetTscXVec(const char *value);

/** The touch-screen Y calibration vector, entry 22.
 * @param[out] value a buffer of at least 32 bytes
 * @return as EepromGetEntry2() */
int EepromGetTscYVec(char *value);

/** Stores the touch-screen Y calibration vector, entry 22.
 * @param value the new value, NUL-terminated
 * @return as EepromSetEntry() */
int EepromSetTscYVec(const char *value);

#ifdef __cplusplus
}
#endif

#endif
