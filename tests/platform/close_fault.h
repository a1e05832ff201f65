// Makes close fail for the descriptors of one file, as a file system does
// when it can report a write's error only then: the descriptor is released
// all the same, as Linux always does, and close returns -1 with the errno
// given. The test executable's own close stands in for libc's, so the
// library under test reaches it unchanged.
#pragma once

#include <string>

class CloseFault {
public:
    CloseFault(const std::string &path, int error);
    CloseFault(const CloseFault &) = delete;
    CloseFault &operator=(const CloseFault &) = delete;
    ~CloseFault();

    // How often a descriptor of the file was closed while armed.
    int closes() const;
};
