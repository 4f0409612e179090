# SPDX-License-Identifier: MIT
# Cross build for another Debian architecture with Debian's cross compiler
# (`make check-arch ARCH=...`):
#   cmake -S . -B build-ARCH --toolchain cmake/cross-linux-gnu.cmake -DTOOLKIT_ARCH=ARCH \
#         -DTOOLKIT_SYSROOT=<folder filled by scripts/cross-sysroot> [-DTOOLKIT_EMULATE=ON]
# ARCH is i386, arm64 or s390x. libgcrypt and GoogleTest come from the private folder only.
# With TOOLKIT_EMULATE, the build's programs run under qemu-user: CTest and test
# discovery put the emulator in front of the test executables, and the test runner in
# front of every program of the build that a test starts.
set(TOOLKIT_ARCH "i386" CACHE STRING "Debian architecture to build for: i386, arm64 or s390x")
set(TOOLKIT_SYSROOT "${CMAKE_BINARY_DIR}/sysroot"
    CACHE PATH "Folder filled by scripts/cross-sysroot for TOOLKIT_ARCH")
option(TOOLKIT_EMULATE "Run the programs and tests under qemu-user" OFF)
# The try_compile projects read this file too: they must see the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOOLKIT_ARCH TOOLKIT_SYSROOT TOOLKIT_EMULATE)

if(TOOLKIT_ARCH STREQUAL "i386")
  set(toolkit_compiler_prefix i686-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
  set(toolkit_qemu qemu-i386-static)
elseif(TOOLKIT_ARCH STREQUAL "arm64")
  set(toolkit_compiler_prefix aarch64-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
  set(toolkit_qemu qemu-aarch64-static)
elseif(TOOLKIT_ARCH STREQUAL "s390x")
  set(toolkit_compiler_prefix s390x-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR s390x)
  set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
  set(toolkit_qemu qemu-s390x-static)
else()
  message(FATAL_ERROR "TOOLKIT_ARCH must be i386, arm64 or s390x, not '${TOOLKIT_ARCH}'")
endif()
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
# private folder. i386 programs run on the libgcrypt20:i386 installed in the multiarch
# folder; arm64 and s390x ones on the cross compiler's C library and the private
# folder's libgcrypt, which the emulator is told of.
set(CMAKE_SKIP_BUILD_RPATH ON)
set(toolkit_private_libs
    "${TOOLKIT_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}:${TOOLKIT_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
# The linker finds libgcrypt's own dependency, libgpg-error, there too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${toolkit_private_libs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${toolkit_private_libs}")
if(TOOLKIT_EMULATE)
  find_program(toolkit_qemu_path ${toolkit_qemu} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${toolkit_qemu_path})
  if(NOT TOOLKIT_ARCH STREQUAL "i386")
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${toolkit_compiler_prefix} -E
         "LD_LIBRARY_PATH=${toolkit_private_libs}")
  endif()
endif()
