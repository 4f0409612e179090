# SPDX-License-Identifier: MIT
# toolkit_runtime_libraries(VARIABLE DECLARATIONS EXPRESSION): sets VARIABLE to the shared
# libraries beyond libc that a program needs at run time for computing EXPRESSION on
# operands that the compiler cannot see through (DECLARATIONS declares them volatile).
# Where the target has no instruction for an operation, GCC calls a helper of libgcc_s
# (32-bit ARM's integer division, __aeabi_uidiv; the software long double of arm64 and
# mips64el). The probe is C++ linked like the programs, with their options and
# --as-needed, so its NEEDED entries are theirs for that operation.
function(toolkit_runtime_libraries variable declarations expression)
  if(NOT CMAKE_READELF)
    message(FATAL_ERROR "no readelf found to read the probe's NEEDED entries with")
  endif()
  string(MAKE_C_IDENTIFIER "${variable}" name)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/${name}_probe)
  string(JOIN " " options ${TOOLKIT_PROGRAM_OPTIONS} -O2)
  try_compile(built SOURCE_FROM_CONTENT probe.cc
              "${declarations}\nint main() { return static_cast<int>(${expression}); }\n"
              COMPILE_DEFINITIONS ${options} LINK_OPTIONS -Wl,--as-needed
              COPY_FILE ${probe} OUTPUT_VARIABLE log)
  if(NOT built)
    message(FATAL_ERROR "the run-time library probe for ${variable} did not build:\n${log}")
  endif()
  execute_process(COMMAND ${CMAKE_READELF} --dynamic --wide ${probe}
                  OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" entries "${dynamic}")
  set(libraries)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" library "${entry}")
    # libc, and the loader that some architectures name as NEEDED too, every program has.
    if(NOT library MATCHES "^(libc[.]so[.]|ld)")
      list(APPEND libraries ${library})
    endif()
  endforeach()
  # The newest version of libgcc_s's symbols that the probe imports, which is the
  # oldest libgcc-s1 that has them all (as its symbols file says), in
  # TOOLKIT_LIBGCC_VERSION over every probe.
  execute_process(COMMAND ${CMAKE_READELF} --dyn-syms --wide ${probe}
                  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL " UND [^ @]+@GCC_[0-9.]+" imports "${symbols}")
  set(version ${TOOLKIT_LIBGCC_VERSION})
  foreach(import IN LISTS imports)
    string(REGEX REPLACE ".*@GCC_" "" import_version "${import}")
    if(NOT version OR import_version VERSION_GREATER version)
      set(version ${import_version})
    endif()
  endforeach()
  set(TOOLKIT_LIBGCC_VERSION ${version} PARENT_SCOPE)
  message(STATUS "Run-time libraries for ${variable}: ${libraries}")
  set(${variable} ${libraries} PARENT_SCOPE)
endfunction()
