# SPDX-License-Identifier: MIT
# Cross build for another Debian architecture with Debian's cross compiler
# (`make check-arch ARCH=...`):
#   cmake -S . -B build-ARCH --toolchain cmake/cross-linux-gnu.cmake -DTOOLKIT_ARCH=ARCH \
#         -DTOOLKIT_SYSROOT=<folder filled by scripts/cross-sysroot> [-DTOOLKIT_EMULATE=ON]
# ARCH is a row of cmake/architectures.txt. libgcrypt and GoogleTest come from the private
# folder only.
# With TOOLKIT_EMULATE, the build's programs run under qemu-user: CTest and test
# discovery put the emulator in front of the test executables, and the test runner in
# front of every program of the build that a test starts.
set(TOOLKIT_ARCH "i386" CACHE STRING "Debian architecture to build for (cmake/architectures.txt)")
set(TOOLKIT_SYSROOT "${CMAKE_BINARY_DIR}/sysroot"
    CACHE PATH "Folder filled by scripts/cross-sysroot for TOOLKIT_ARCH")
option(TOOLKIT_EMULATE "Run the programs and tests under qemu-user" OFF)
# The try_compile projects read this file too: they must see the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOOLKIT_ARCH TOOLKIT_SYSROOT TOOLKIT_EMULATE)

# The row of architectures.txt: NAME TRIPLET MULTIARCH QEMU NATIVE.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.txt toolkit_arch
     REGEX "^${TOOLKIT_ARCH}[ \t]+[^ \t]+[ \t]+[^ \t]+[ \t]+qemu")
string(REGEX REPLACE "[ \t]+" ";" toolkit_arch "${toolkit_arch}")
list(LENGTH toolkit_arch toolkit_columns)
if(NOT toolkit_columns EQUAL 5)
  message(FATAL_ERROR "TOOLKIT_ARCH must be a cross row of cmake/architectures.txt, not '${TOOLKIT_ARCH}'")
endif()
list(GET toolkit_arch 1 toolkit_compiler_prefix)
list(GET toolkit_arch 2 CMAKE_LIBRARY_ARCHITECTURE)
list(GET toolkit_arch 3 toolkit_qemu)
list(GET toolkit_arch 4 toolkit_native)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${toolkit_compiler_prefix})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${toolkit_compiler_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${toolkit_compiler_prefix}-g++)

# GoogleTest from the private folder before anything installed for this machine.
list(PREPEND CMAKE_PREFIX_PATH "${TOOLKIT_SYSROOT}/usr")
# pkg-config sees only the private folder, so the amd64 libgcrypt.pc can never be taken.
set(ENV{PKG_CONFIG_LIBDIR} "${TOOLKIT_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# The programs in the build tree are the ones a user installs: no RUNPATH into the
# private folder. Programs of an architecture this kernel may run natively (i386) run on
# its runtime installed in the multiarch folder; the others on the cross compiler's C
# library and the private folder's libgcrypt, which the emulator is told of.
set(CMAKE_SKIP_BUILD_RPATH ON)
set(toolkit_private_libs
    "${TOOLKIT_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}:${TOOLKIT_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
# The linker finds libgcrypt's own dependency, libgpg-error, there too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${toolkit_private_libs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${toolkit_private_libs}")
if(TOOLKIT_EMULATE)
  find_program(toolkit_qemu_path ${toolkit_qemu} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${toolkit_qemu_path})
  if(toolkit_native STREQUAL "no")
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${toolkit_compiler_prefix} -E
         "LD_LIBRARY_PATH=${toolkit_private_libs}")
  endif()
endif()
