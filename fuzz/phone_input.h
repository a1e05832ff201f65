// A phone whose every file answers with the fuzz input: while an input is
// served, each open of a device, attribute or /proc file and each fopen and
// popen reads that input, writes go nowhere, and no command, clock change or
// sleep reaches the host. Descriptors the library keeps open (its devices)
// read each new input from its start. It is also the targets'
// LLVMFuzzerInitialize: the library's lines go to /dev/null, not over the
// fuzzer's output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Serves `size` bytes at `data` until the next call; nullptr stops serving.
void serve(const uint8_t *data, size_t size);

// Serves the input while it lives.
struct Serving {
    Serving(const uint8_t *data, size_t size) { serve(data, size); }
    ~Serving() { serve(nullptr, 0); }
    Serving(const Serving &) = delete;
    Serving &operator=(const Serving &) = delete;
};

}  // namespace fuzz
