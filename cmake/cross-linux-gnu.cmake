# SPDX-License-Identifier: MIT
# Cross build for another Debian architecture with Debian's cross compiler
# (`make check-arch ARCH=...`):
#   cmake -S . -B build-ARCH --toolchain cmake/cross-linux-gnu.cmake -DTOOLKIT_ARCH=ARCH \
#         -DCMAKE_SYSROOT=<root made by scripts/cross-sysroot> [-DTOOLKIT_EMULATE=ON]
# ARCH is a row of cmake/architectures.txt. Everything but the compiler comes from the
# root. The programs run natively where this kernel can, on the root's loader and
# libraries, else (or with TOOLKIT_EMULATE) under qemu-user: CTest and test discovery
# put the emulator in front of the test executables, and the test runner in front of
# every program of the build that a test starts.
set(TOOLKIT_ARCH "i386" CACHE STRING "Debian architecture to build for (cmake/architectures.txt)")
option(TOOLKIT_EMULATE "Run the programs under qemu-user even where this kernel can" OFF)
# The try_compile projects read this file too: they must see the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOOLKIT_ARCH TOOLKIT_EMULATE)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.txt toolkit_arch REGEX "^${TOOLKIT_ARCH}[ \t]")
string(REGEX REPLACE "[ \t]+" ";" toolkit_arch "${toolkit_arch}")
list(LENGTH toolkit_arch toolkit_columns)
if(NOT toolkit_columns EQUAL 3 OR NOT IS_DIRECTORY "${CMAKE_SYSROOT}/usr")
  message(FATAL_ERROR "TOOLKIT_ARCH must be a row of cmake/architectures.txt, not "
                      "'${TOOLKIT_ARCH}', and CMAKE_SYSROOT its root")
endif()
list(GET toolkit_arch 1 toolkit_triplet)
list(GET toolkit_arch 2 toolkit_qemu)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${toolkit_triplet})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${toolkit_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${toolkit_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-multiarch
                OUTPUT_VARIABLE CMAKE_LIBRARY_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

execute_process(COMMAND arch-test -n ${TOOLKIT_ARCH} OUTPUT_QUIET ERROR_QUIET
                RESULT_VARIABLE toolkit_not_native)
# The programs are built as a user gets them, but for what a native run needs below.
set(CMAKE_SKIP_BUILD_RPATH ON)
if(toolkit_not_native OR TOOLKIT_EMULATE)
  message(STATUS "${TOOLKIT_ARCH}: the programs run under ${toolkit_qemu}")
  find_program(toolkit_qemu_path ${toolkit_qemu} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${toolkit_qemu_path} -L ${CMAKE_SYSROOT})
else()
  message(STATUS "${TOOLKIT_ARCH}: this kernel runs the programs natively")
  # The kernel starts the root's loader, which finds the root's libraries (also those
  # that libraries need: DT_RPATH, not RUNPATH): nothing of this machine's is taken.
  file(GLOB toolkit_loader ${CMAKE_SYSROOT}/lib/ld-*)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--dynamic-linker=${toolkit_loader},--disable-new-dtags\
,-rpath,${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
