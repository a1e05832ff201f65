# Flags shared by every target of the project.
set(TOVAN_WARNINGS
  -Wall -Wextra -Wformat=2 -Wshadow -Wcast-align -Wpointer-arith
  -Wundef -Wvla -Wnull-dereference -Wdouble-promotion -Werror)
# Our own targets link tovan_warnings; third-party code built here (GoogleTest)
# keeps its own flags.
add_library(tovan_warnings INTERFACE)
target_compile_options(tovan_warnings INTERFACE ${TOVAN_WARNINGS})

if(TOVAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# What the shipped libraries (libtovan and the platform libraries) are built with:
# no exceptions, no RTTI, hidden symbols; they use nothing of the C++ runtime,
# and --as-needed keeps it (and libm) out of their dependencies.
function(tovan_shipped_library target)
  target_link_libraries(${target} PRIVATE tovan_warnings)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -fvisibility=hidden)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now)
endfunction()
