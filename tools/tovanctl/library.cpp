#include "library.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace tovanctl {

namespace {

void *loaded_library = nullptr;

bool path_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// The virtual phone's preload is in this process (tovan-sim, or a program
// run with LD_PRELOAD=libtovansim.so).
bool on_virtual_phone()
{
    void *sim = dlopen("libtovansim.so", RTLD_LAZY | RTLD_NOLOAD);
    if (sim == nullptr) return false;
    dlclose(sim);
    return true;
}

// Every phone boots with a device tree, and the library asks it what the
// phone has; a PC has none.
bool on_phone() { return path_exists("/proc/device-tree") || path_exists("/sys/firmware/devicetree/base"); }

// The library is installed with the phone's own libraries, which tovanctl
// links: where the loader found those (through LD_LIBRARY_PATH, this
// program's run path or the system's directories), it is. Not dlopen by
// name alone: whose run path that searches depends on the caller, which is
// a sanitizer's interceptor in an instrumented build.
std::string library_path()
{
    std::string path = "libtovan.so.1";
    void *platform = dlopen("librivevive_vovid.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (platform == nullptr) return path;
    char origin[PATH_MAX];
    if (dlinfo(platform, RTLD_DI_ORIGIN, origin) == 0) path = std::string(origin) + "/" + path;
    dlclose(platform);
    return path;
}

}  // namespace

bool load_library(const std::string &words)
{
    if (!on_virtual_phone() && !on_phone()) {
        fprintf(stderr,
                "tovanctl: this is no phone (it has no device tree) and no virtual phone; "
                "to run it on the virtual phone: tovan-sim -- tovanctl %s\n",
                words.c_str());
        return false;
    }
    loaded_library = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded_library == nullptr) {
        fprintf(stderr, "tovanctl: cannot load the library: %s\n", dlerror());
        return false;
    }
    return true;
}

void *library_symbol(const char *name)
{
    void *symbol = loaded_library != nullptr ? dlsym(loaded_library, name) : nullptr;
    if (symbol == nullptr) {
        fprintf(stderr, "tovanctl: the library has no %s%s\n", name, loaded_library ? "" : " (not loaded)");
        exit(1);
    }
    return symbol;
}

}  // namespace tovanctl
