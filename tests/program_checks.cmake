# SPDX-License-Identifier: MIT
# Checks of each finished program as built: toolkit_check_program(NAME NEEDED lib...)
# registers a test that its ELF headers show the hardening asked for and exactly the
# NEEDED libraries given, and one that runs it under valgrind's memcheck over the
# inputs listed for it in valgrind.sh. Not in the sanitizer build, whose programs
# carry the sanitizer runtimes and cannot run under valgrind.
function(toolkit_check_program program)
  cmake_parse_arguments(PARSE_ARGV 1 CHECK "" "" "NEEDED")
  if(TOOLKIT_SANITIZE)
    return()
  endif()
  add_test(NAME hardening.${program}
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/hardening.sh
                   $<TARGET_FILE:${program}> ${CHECK_NEEDED})
  # The C library whose checked functions hardening.sh looks for is the target's.
  set_tests_properties(hardening.${program} PROPERTIES ENVIRONMENT "CC=${CMAKE_C_COMPILER}")
  add_test(NAME valgrind.${program}
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/valgrind.sh ${program}
                   $<TARGET_FILE:${program}> ${toolkit_launcher_file})
  set_tests_properties(valgrind.${program} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "PRELOAD_OLD_GCRYPT=$<TARGET_FILE:preload_old_gcrypt>;PRELOAD_FAILING_KDF=$<TARGET_FILE:preload_failing_kdf>")
endfunction()

if(NOT TOOLKIT_SANITIZE)
  # The check must be able to fail: on a program built without any hardening, every
  # one of its checks fails.
  add_executable(unhardened_probe unhardened_probe.c)
  set_target_properties(unhardened_probe PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(unhardened_probe PRIVATE -fno-stack-protector -U_FORTIFY_SOURCE
                         -Wno-stringop-truncation)
  target_link_options(unhardened_probe PRIVATE -Wl,-z,norelro,-z,lazy,-z,execstack)
  target_link_libraries(unhardened_probe PRIVATE m)
  add_test(NAME hardening.check_catches_an_unhardened_program
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/hardening.sh
                   $<TARGET_FILE:unhardened_probe> libc.so.6)
  set_tests_properties(hardening.check_catches_an_unhardened_program PROPERTIES
                       PASS_REGULAR_EXPRESSION ": 7 of 7 checks failed"
                       ENVIRONMENT "CC=${CMAKE_C_COMPILER}")
endif()
