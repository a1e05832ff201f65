// Interposers of printf and vprintf, through which the library prints its
// log lines: while tracing, each line is a record in place among the
// accesses that caused it. Otherwise they only hand on.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "real.h"
#include "trace/trace.h"

using namespace tovansim;

namespace {

int traced_vprintf(const char *format, va_list ap)
{
    va_list again;
    va_copy(again, ap);
    char text[1024];
    int n = vsnprintf(text, sizeof text, format, again);
    va_end(again);
    int printed = real::vprintf(format, ap);
    trace::printed(format, text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
    return printed;
}

}  // namespace

extern "C" {

int vprintf(const char *format, va_list ap)
{
    if (trace::on()) [[unlikely]] return traced_vprintf(format, ap);
    return real::vprintf(format, ap);
}

int printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = trace::on() ? traced_vprintf(format, ap) : real::vprintf(format, ap);
    va_end(ap);
    return n;
}

}  // extern "C"
