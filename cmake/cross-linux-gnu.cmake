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

include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
toolkit_architecture(NAME "${TOOLKIT_ARCH}" toolkit_arch)
if(NOT toolkit_arch_NAME OR toolkit_arch_QEMU STREQUAL "-")
  message(FATAL_ERROR "TOOLKIT_ARCH must be one of ${TOOLKIT_ARCHITECTURES}, not '${TOOLKIT_ARCH}'")
endif()
set(toolkit_compiler_prefix ${toolkit_arch_TRIPLET})
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${toolkit_arch_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${toolkit_arch_MULTIARCH})
set(toolkit_qemu ${toolkit_arch_QEMU})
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
  if(toolkit_arch_NATIVE STREQUAL "no")
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${toolkit_compiler_prefix} -E
         "LD_LIBRARY_PATH=${toolkit_private_libs}")
  endif()
endif()
