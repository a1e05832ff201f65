# Flags shared by every target of the project. Our own targets link
# tovan_warnings; third-party code built here (GoogleTest) keeps its own flags.
set(TOVAN_WARNINGS
  -Wall -Wextra -Wformat=2 -Wshadow -Wcast-align -Wpointer-arith
  -Wundef -Wvla -Wdouble-promotion -Werror)
# GCC's null-dereference analysis misfires on inlined library code (CLI11's,
# nlohmann-json's, the standard library's) under ThreadSanitizer's
# instrumentation, and at -O1, at which the tests are built in optimised
# builds (tests/CMakeLists.txt): a directory that sets TOVAN_QUICK_BUILD
# leaves it out.
define_property(TARGET PROPERTY TOVAN_QUICK_BUILD INHERITED
  BRIEF_DOCS "Built for a quick build" FULL_DOCS "Set on the directory of the tests")
set(TOVAN_NULL_DEREFERENCE)
if(NOT TOVAN_TSAN)
  set(TOVAN_NULL_DEREFERENCE $<$<NOT:$<BOOL:$<TARGET_PROPERTY:TOVAN_QUICK_BUILD>>>:-Wnull-dereference>)
endif()
add_library(tovan_warnings INTERFACE)
target_compile_options(tovan_warnings INTERFACE ${TOVAN_WARNINGS} ${TOVAN_NULL_DEREFERENCE})

if(TOVAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a build with AddressSanitizer. The virtual
# phone itself stays uninstrumented: its own lock is taken past the
# interceptors, so TSan would see its bookkeeping as racy, and a report made
# while the sim holds that lock deadlocks on the reporter's own file opens.
# The tsan test preset also ignores the libc calls the sim makes.
option(TOVAN_TSAN "Build with ThreadSanitizer" OFF)
if(TOVAN_TSAN)
  if(TOVAN_SANITIZE)
    message(FATAL_ERROR "TOVAN_TSAN and TOVAN_SANITIZE exclude each other")
  endif()
  add_compile_options($<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:NAME>,tovansim>>:-fsanitize=thread>
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# What the shipped libraries (libtovan and the platform libraries) are built with:
# no exceptions, no RTTI, hidden symbols; they use nothing of the C++ runtime,
# and --as-needed keeps it (and libm) out of their dependencies.
function(tovan_shipped_library target)
  target_link_libraries(${target} PRIVATE tovan_warnings)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -fvisibility=hidden)
  # Large-file interfaces on the 32-bit phone too: the plain readdir there
  # fails with EOVERFLOW on file systems whose directory offsets need 64 bits.
  target_compile_definitions(${target} PRIVATE _FILE_OFFSET_BITS=64)
  # The run path in the build tree is the library's own directory, named
  # relative to it: what is left of it once installed (the string) is then
  # the same few bytes wherever the library was built.
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH_USE_ORIGIN ON)
  # -static-libgcc: the compiler's arithmetic helpers (32-bit ARM division) go
  # into the library, not a run-time dependency on libgcc_s.
  # -Bsymbolic-functions: a call from one exported function to another binds
  # inside the library, with no PLT entry and no relocation per callee.
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now
                      -Wl,-Bsymbolic-functions -static-libgcc)
  # The phone's flash is small: optimised builds are built for size, across
  # the whole library at link time.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Os>)
  target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-Os>)
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
endfunction()
