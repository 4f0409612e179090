# SPDX-License-Identifier: MIT
# Cross build for 32-bit x86 Linux with Debian's cross compiler (`make check-i386`):
#   cmake -S . -B build-i386 --toolchain cmake/i386-linux-gnu.cmake \
#         -DTOOLKIT_I386_ROOT=<folder filled by scripts/i386-sysroot>
# libgcrypt comes from that private folder only; GoogleTest from libgtest-dev:i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# Where find_package looks for the i386 GoogleTest (/usr/lib/i386-linux-gnu/cmake).
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(TOOLKIT_I386_ROOT "${CMAKE_BINARY_DIR}/i386-root"
    CACHE PATH "Folder holding the unpacked i386 libgcrypt and libgpg-error")
# The try_compile projects read this file too, and the environment is shared: they must
# point pkg-config at the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOOLKIT_I386_ROOT)
# pkg-config sees only the private folder, so the amd64 libgcrypt.pc can never be taken.
set(ENV{PKG_CONFIG_LIBDIR} "${TOOLKIT_I386_ROOT}/usr/lib/i386-linux-gnu/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# The programs in the build tree are the ones a user installs: no RUNPATH into the
# private folder. They run on the libgcrypt20:i386 installed in the multiarch folder.
set(CMAKE_SKIP_BUILD_RPATH ON)
