# What `cmake --install` puts where: the shipped libraries and their headers,
# the tools, the virtual phone, and the files other builds find the library by.
include(CMakePackageConfigHelpers)
find_program(TOVAN_HELP2MAN help2man)

# `cmake --install` copies what the build made. After a build of some of the
# targets only (scripts/demo makes no manual pages), it first builds what is
# missing, as `ninja install` would, and installs nothing if that fails, so
# that it never leaves half an installation behind.
set(installed_targets tovan rivevive_vovid configdata tovanctl)
if(TOVAN_INSTALL_SIM)
  list(APPEND installed_targets tovan-sim tovansim)
endif()
set(installed_files)
foreach(target ${installed_targets})
  list(APPEND installed_files "$<TARGET_FILE:${target}>")
endforeach()
if(TOVAN_HELP2MAN)
  list(APPEND installed_targets man_pages)
  list(APPEND installed_files ${PROJECT_BINARY_DIR}/man/tovanctl.1)
  if(TOVAN_INSTALL_SIM)
    list(APPEND installed_files ${PROJECT_BINARY_DIR}/man/tovan-sim.1)
  endif()
endif()
string(CONFIGURE [[
set(files "@installed_files@")
set(missing)
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    list(APPEND missing "${file}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(STATUS "Not built yet, building it first:\n  ${missing}")
  execute_process(COMMAND "@CMAKE_COMMAND@" --build "@PROJECT_BINARY_DIR@" --target @installed_targets@
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The build of what the installation needs failed; nothing was installed.")
  endif()
endif()
]] build_missing @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/build-missing.cmake CONTENT "${build_missing}")
install(SCRIPT ${PROJECT_BINARY_DIR}/build-missing.cmake)

# An installed tree works wherever it is, also one that is not where it was
# configured for (`--prefix` at install time, a package unpacked anywhere):
# the run paths name directories relative to the file that has them. libtovan
# finds the platform libraries beside it, for the loader and for the linker of
# a program built against it (GNU ld follows a library's run path to the
# libraries it needs); tovanctl finds the libraries from its own directory. In
# the system's directories these are the loader's own, so they change nothing.
set_target_properties(tovan PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(tovanctl PROPERTIES INSTALL_RPATH "$ORIGIN/${TOVAN_LIBDIR_FROM_BINDIR}")
install(TARGETS tovan rivevive_vovid configdata EXPORT tovanTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/tovan DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tovanctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TOVAN_INSTALL_SIM)
  install(TARGETS tovan-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS tovansim LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tovan)
  install(DIRECTORY sim/profiles/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tovan/profiles)
  install(DIRECTORY sim/panel/page/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tovan/panel)
endif()
install(FILES examples/phone_startup.c examples/idle_screen.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# find_package(tovan): the imported target tovan::tovan.
set(TOVAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tovan)
install(EXPORT tovanTargets NAMESPACE tovan:: DESTINATION ${TOVAN_CMAKE_DIR})
configure_package_config_file(cmake/tovanConfig.cmake.in ${PROJECT_BINARY_DIR}/tovanConfig.cmake
                              INSTALL_DESTINATION ${TOVAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tovanConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tovanConfig.cmake ${PROJECT_BINARY_DIR}/tovanConfigVersion.cmake
        DESTINATION ${TOVAN_CMAKE_DIR})

# pkg-config: paths relative to the .pc file, so that the tree can move.
file(RELATIVE_PATH TOVAN_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TOVAN_PREFIX_FROM_PCDIR "${TOVAN_PREFIX_FROM_PCDIR}")
configure_file(cmake/tovan.pc.in ${PROJECT_BINARY_DIR}/tovan.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tovan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Manual pages, from the programs' own --help, so that they cannot drift.
# The programs run named by their plain name, under the emulator in a cross
# build; help loads no library of the phone's, so no phone is needed.
if(TOVAN_HELP2MAN)
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  set(sim $<TARGET_FILE:tovan-sim>)
  set(ctl $<TARGET_FILE:tovanctl>)
  if(emulator)
    set(run_sim "exec ${emulator} -0 tovan-sim ${sim} \"$@\"")
    set(run_ctl "exec ${emulator} -0 tovanctl ${ctl} \"$@\"")
  else()
    set(run_sim "exec -a tovan-sim ${sim} \"$@\"")
    set(run_ctl "exec -a tovanctl ${ctl} \"$@\"")
  endif()
  # What --help does not say: the state directory, profiles, the virtual
  # clock, exit statuses.
  set(man_include_tovan-sim ${PROJECT_SOURCE_DIR}/sim/launcher/tovan-sim.h2m)
  set(man_pages)
  foreach(page "tovan-sim|run a program on a virtual Tovan phone|${run_sim}"
               "tovanctl|bring-up and diagnostics over libtovan|${run_ctl}")
    string(REPLACE "|" ";" page "${page}")
    list(GET page 0 name)
    list(GET page 1 summary)
    list(GET page 2 run)
    file(GENERATE OUTPUT ${man_dir}/run/${name} CONTENT "#!/bin/bash\n${run}\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(include)
    if(man_include_${name})
      set(include --include=${man_include_${name}})
    endif()
    add_custom_command(OUTPUT ${man_dir}/${name}.1
      COMMAND ${TOVAN_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
              --name=${summary} ${include} --output=${man_dir}/${name}.1 ${man_dir}/run/${name}
      DEPENDS tovan-sim tovanctl tovansim tovan ${man_include_${name}}
      VERBATIM)
    list(APPEND man_pages ${man_dir}/${name}.1)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_dir}/tovanctl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(TOVAN_INSTALL_SIM)
    install(FILES ${man_dir}/tovan-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
else()
  message(STATUS "help2man not found: no manual pages")
endif()
