# The kernel's names of input event types and codes, for the virtual phone's
# keypad profile lines and `tovanctl keypad`: every EV_, SYN_, KEY_, BTN_, ...
# of the target's own <linux/input-event-codes.h>, as its compiler sees it,
# as the table kInputNames of ${TOVAN_GENERATED_DIR}/input_names.h.
set(TOVAN_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
execute_process(COMMAND ${CMAKE_C_COMPILER} -E -dM -include linux/input-event-codes.h -x c /dev/null
                OUTPUT_VARIABLE input_defines RESULT_VARIABLE input_status)
if(NOT input_status EQUAL 0)
  message(FATAL_ERROR "cannot read <linux/input-event-codes.h> with ${CMAKE_C_COMPILER}")
endif()
string(REGEX MATCHALL "#define (EV|SYN|KEY|BTN|REL|ABS|SW|MSC|LED|REP|SND)_[A-Z0-9_]+" input_names "${input_defines}")
list(TRANSFORM input_names REPLACE "^#define (.*)$" "    {\"\\1\", \\1},")
list(FILTER input_names EXCLUDE REGEX "_(MAX|CNT)\",")
list(SORT input_names)
list(JOIN input_names "\n" input_names)
file(CONFIGURE OUTPUT ${TOVAN_GENERATED_DIR}/input_names.h @ONLY CONTENT "\
// The kernel's names of input event types and codes (EV_KEY, KEY_A, BTN_LEFT,
// SW_LID, ...), as the build found them in <linux/input-event-codes.h>.
// Made by cmake/InputNames.cmake.
#pragma once

#include <linux/input-event-codes.h>

struct InputName {
    const char *name;
    unsigned value;
};
inline constexpr InputName kInputNames[] = {
@input_names@
};
")
