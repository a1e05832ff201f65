// What the library exports: exactly the names of libtovan.exports, which the
// linker's version script also holds; everything else is hidden.
#pragma once

#define TOVAN_EXPORT extern "C" __attribute__((visibility("default")))
// An exported data object, defined inside an extern "C" block (a definition
// declared extern "C" on its own line would be only a declaration).
#define TOVAN_EXPORT_DATA __attribute__((visibility("default")))
