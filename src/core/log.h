// The library's two log line formats. Every message goes through
// tovan::log_printf, so the compiler checks each message's arguments.
#pragma once

namespace tovan {

__attribute__((format(printf, 1, 2))) void log_printf(const char *format, ...);

// Where a check or message stands: the exported function and source line that
// is reported, also when the work is done by a shared helper.
struct Site {
    const char *file;
    int line;
    const char *func;
};

}  // namespace tovan

#define TOVAN_SITE (::tovan::Site{__FILE_NAME__, __LINE__, __func__})

// Library log line: "libtovan (line %d of %s in %s): " + message.
#define TOVAN_LOG(fmt, ...) \
    ::tovan::log_printf("libtovan (line %d of %s in %s): " fmt, __LINE__, __func__, \
                        __FILE_NAME__ __VA_OPT__(, ) __VA_ARGS__)

// The same line for a site handed down from the exported function.
#define TOVAN_LOG_AT(site, fmt, ...) \
    ::tovan::log_printf("libtovan (line %d of %s in %s): " fmt, (site).line, (site).func, \
                        (site).file __VA_OPT__(, ) __VA_ARGS__)

// Switch check message: "%s[%d] %s(): ERROR! " + check.
#define TOVAN_CHECK_LOG_AT(site, fmt, ...)                                               \
    ::tovan::log_printf("%s[%d] %s(): ERROR! " fmt, (site).file, (site).line, (site).func \
                        __VA_OPT__(, ) __VA_ARGS__)
#define TOVAN_CHECK_LOG(fmt, ...) TOVAN_CHECK_LOG_AT(TOVAN_SITE, fmt __VA_OPT__(, ) __VA_ARGS__)
