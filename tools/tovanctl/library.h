// The library, loaded at run time. Its load-time steps open the phone's
// devices, so tovanctl loads it only once a command line has parsed and is
// about to run: help and bad usage touch no device. Every function and
// object of the library is reached by its name through here, with the type
// its public header declares; the tool is not linked against the library.
#pragma once

#include <string>

namespace tovanctl {

// Loads libtovan.so.1, which runs its load-time steps now, when this is a
// phone (it has a device tree) or a virtual phone (libtovansim is
// preloaded). Otherwise, or when the library cannot be loaded, it says why
// on standard error (how to reach the virtual phone, with `words`, the
// command line) and returns false.
bool load_library(const std::string &words);

// The address of the loaded library's symbol `name`; a missing one ends
// the tool with a message.
void *library_symbol(const char *name);

// The library's function or data object `name`, of type T.
template <class T>
T &library_object(const char *name)
{
    return *reinterpret_cast<T *>(library_symbol(name));
}

// A library function held by name and resolved when it is called, for the
// command tables that are built before the library is loaded.
template <class F>
struct LibFn;
template <class R, class... A>
struct LibFn<R(A...)> {
    const char *name;
    R operator()(A... args) const { return library_object<R(A...)>(name)(args...); }
};

}  // namespace tovanctl

// The library's function or object `name`, as its public header declares
// it: LIBTOVAN(SetLedPattern)(led, pattern), LIBTOVAN(g_ledType)[led].
#define LIBTOVAN(name) (::tovanctl::library_object<decltype(::name)>(#name))

// A library function as the command tables take it, named once: its name
// as a string, then the function, resolved when it is called.
#define TOVANCTL_FN(function) #function, ::tovanctl::LibFn<decltype(::function)>{#function}
