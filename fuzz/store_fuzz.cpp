// libFuzzer target of the configuration store's parser: the input is the
// store's file, as a hand, a cut-short write or a damaged flash leaves it.
// A read gives a NUL-terminated value of the length it returns; a commit
// that succeeds changes its one entry and keeps every other as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "configdata.h"

namespace {

std::string g_directory, g_store;

void check(bool holds)
{
    if (!holds) abort();
}

// The value of entry, or "<-E>" for a failure.
std::string value_of(int entry)
{
    constexpr size_t kSize = 64;
    char *value = static_cast<char *>(malloc(kSize));  // exact, for AddressSanitizer
    memset(value, 0x5A, kSize);
    int rc = ConfigData_Read(entry, value, kSize);
    std::string text = "<" + std::to_string(rc) + ">";
    if (rc >= 0) {
        check(static_cast<size_t>(rc) < kSize && strlen(value) == static_cast<size_t>(rc));
        text = value;
    }
    free(value);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char directory[] = "/tmp/tovan-store-fuzz-XXXXXX";
    if (mkdtemp(directory) == nullptr) abort();
    g_directory = directory;
    g_store = g_directory + "/configdata";
    setenv("TOVAN_CONFIGDATA", g_store.c_str(), 1);
    atexit([] {
        unlink(g_store.c_str());
        unlink((g_store + ".lock").c_str());  // the writers' lock beside the store
        rmdir(g_directory.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = open(g_store.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) abort();
    constexpr int kEntries[] = {0, 1, 2, 10, 65535};
    std::string before[std::size(kEntries)];
    for (size_t i = 0; i < std::size(kEntries); ++i) before[i] = value_of(kEntries[i]);
    if (ConfigData_WriteCommit(2, "committed") == 0) {
        for (size_t i = 0; i < std::size(kEntries); ++i)
            check(value_of(kEntries[i]) == (kEntries[i] == 2 ? "committed" : before[i]));
    }
    return 0;
}
