#include "core/log.h"

#include <cstdarg>
#include <cstdio>

namespace tovan {

// Prefix and message go out as one line: stdout stays locked between the
// two, so the lines of several threads never mix.

void log_line(const char *func, uint32_t where, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    flockfile(stdout);
    printf("libtovan (line %d of %s in %s): ", line_of(where), func, file_of(where));
    vprintf(format, args);
    funlockfile(stdout);
    va_end(args);
}

void check_line(const char *func, uint32_t where, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    flockfile(stdout);
    printf("%s[%d] %s(): ERROR! ", file_of(where), line_of(where), func);
    vprintf(format, args);
    funlockfile(stdout);
    va_end(args);
}

void plain_line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

}  // namespace tovan
