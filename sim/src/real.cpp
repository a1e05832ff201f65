// The real functions are looked up when the sim is loaded, before any thread
// of the program can race a dlopen for the loader's lock (see real.h).
#include "real.h"

namespace {

__attribute__((constructor)) void resolve_real_functions() { tovansim::real::resolve_all(); }

}  // namespace
