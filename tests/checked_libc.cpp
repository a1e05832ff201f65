// Under AddressSanitizer: libc readers whose text input the sanitizer does
// not check (glibc takes its length inside, past the interceptors) get a
// checked strlen of it first, so a text that lost its terminator is a report
// instead of a silent read past its buffer.
#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstring>

namespace {
volatile size_t checked_length;  // kept, so the checked read is not optimised away
}

extern "C" int inet_pton(int family, const char *text, void *address)
{
    using Real = int (*)(int, const char *, void *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "inet_pton"));
    checked_length = strlen(text);
    return real(family, text, address);
}

#ifdef TOVAN_CHECKED_SCANNERS
// The fuzz builds check every reader of outside text: the scanners and the
// number conversions too (glibc's C99 names for the scanners, which its
// headers give the plain ones).
#include <cstdarg>
#include <cstdlib>

namespace {
template <class F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
int __isoc99_vsscanf(const char *text, const char *format, va_list ap)
{
    using Real = int (*)(const char *, const char *, va_list);
    static const Real real = next<Real>("__isoc99_vsscanf");
    checked_length = strlen(text);
    return real(text, format, ap);
}

int __isoc99_sscanf(const char *text, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int items = __isoc99_vsscanf(text, format, ap);
    va_end(ap);
    return items;
}

#define TOVAN_CHECKED_CONVERSION(type, name)                                      \
    type name(const char *text, char **end, int base) noexcept                    \
    {                                                                             \
        using Real = type (*)(const char *, char **, int);                        \
        static const Real real = next<Real>(#name);                               \
        checked_length = strlen(text);                                            \
        return real(text, end, base);                                             \
    }
TOVAN_CHECKED_CONVERSION(long, strtol)
TOVAN_CHECKED_CONVERSION(long long, strtoll)
TOVAN_CHECKED_CONVERSION(unsigned long, strtoul)
TOVAN_CHECKED_CONVERSION(unsigned long long, strtoull)
#undef TOVAN_CHECKED_CONVERSION
}  // extern "C"
#endif
