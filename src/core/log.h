// The library's two log line formats. Every message goes through
// tovan::log_line or tovan::check_line, so the compiler checks each message's
// arguments, and the line prefixes exist once.
#pragma once

#include <cstdint>

namespace tovan {

// The source files that log lines name, one string, each name ending in NUL.
// (A test that builds library code in adds its own names.)
#ifndef TOVAN_EXTRA_SOURCE_FILES
#define TOVAN_EXTRA_SOURCE_FILES ""
#endif
inline constexpr char kSourceFiles[] =
    "capability.cpp\0drvLED.cpp\0drvL2Switch.cpp\0net_ioctl.cpp\0"
    "drvETH.cpp\0firewall.cpp\0networking.cpp\0drvKEYPAD.cpp\0drvBM.cpp\0drvBMslave.cpp\0drvMedia.cpp\0drvUSB.cpp\0"
    "drvPwrStat.cpp\0drvGPIO.cpp\0drvChsCharger.cpp\0drvFB.cpp\0drvBacklight.cpp\0drvLCD.cpp\0drvUSBHID.cpp\0"
    "drvHookswitch.cpp\0"
    "drvEEPROM.cpp\0time_date.cpp\0file_system.cpp\0"
    "ipv6_api.cpp\0"
    TOVAN_EXTRA_SOURCE_FILES;

// Not constexpr: reaching it in a constant evaluation is the compile error
// for a file missing from kSourceFiles.
inline void source_file_not_listed() {}

// A message's place, as one word: the line, and the file's offset in
// kSourceFiles above it.
consteval uint32_t where(const char *file, int line)
{
    for (uint32_t at = 0; at < sizeof kSourceFiles - 1;) {
        uint32_t i = 0;
        while (file[i] != '\0' && kSourceFiles[at + i] == file[i]) ++i;
        if (file[i] == '\0' && kSourceFiles[at + i] == '\0') return static_cast<uint32_t>(line) | at << 16;
        while (kSourceFiles[at] != '\0') ++at;
        ++at;
    }
    source_file_not_listed();
    return 0;
}

inline int line_of(uint32_t where) { return static_cast<int>(where & 0xFFFF); }
inline const char *file_of(uint32_t where) { return kSourceFiles + (where >> 16); }

// Where a message stands, kept by an object that reports later (the guards).
struct Site {
    const char *func;
    uint32_t where;
};

// "libtovan (line %d of %s in %s): " + message.
__attribute__((format(printf, 3, 4))) void log_line(const char *func, uint32_t where, const char *format, ...);
// A message without prefix, for the few lines that have none.
__attribute__((format(printf, 1, 2))) void plain_line(const char *format, ...);
// "%s[%d] %s(): ERROR! " + message, the switch check message.
__attribute__((format(printf, 3, 4))) void check_line(const char *func, uint32_t where, const char *format, ...);

}  // namespace tovan

// The function and line a message reports, as two arguments: a helper takes
// them with TOVAN_SITE_PARAMS and hands them on with TOVAN_HERE, so its
// messages name the function that called it. Two plain arguments travel in
// registers; a site object would be a relocated constant per call.
#define TOVAN_SITE TOVAN_SITE_AS(__func__)
// The same under the name of the step whose code this is, where that step
// runs inside a function of another name.
#define TOVAN_SITE_AS(name) name, ::tovan::where(__FILE_NAME__, __LINE__)
#define TOVAN_SITE_PARAMS const char *site_func, uint32_t site_where
#define TOVAN_HERE site_func, site_where

#define TOVAN_LOG(fmt, ...) ::tovan::log_line(TOVAN_SITE, fmt __VA_OPT__(, ) __VA_ARGS__)
// The same line for a site handed down (TOVAN_HERE, or a Site's func, where).
#define TOVAN_LOG_AT(site, fmt, ...) ::tovan::log_line(site, fmt __VA_OPT__(, ) __VA_ARGS__)
// The same line under a step's name (see TOVAN_SITE_AS).
#define TOVAN_LOG_AS(name, fmt, ...) TOVAN_LOG_AT(TOVAN_SITE_AS(name), fmt __VA_OPT__(, ) __VA_ARGS__)
#define TOVAN_CHECK_LOG_AT(site, fmt, ...) ::tovan::check_line(site, fmt __VA_OPT__(, ) __VA_ARGS__)
#define TOVAN_CHECK_LOG(fmt, ...) TOVAN_CHECK_LOG_AT(TOVAN_SITE, fmt __VA_OPT__(, ) __VA_ARGS__)
