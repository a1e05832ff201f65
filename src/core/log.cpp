#include "core/log.h"

#include <cstdarg>
#include <cstdio>

namespace tovan {

void log_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

}  // namespace tovan
