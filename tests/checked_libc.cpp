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
