# SPDX-License-Identifier: MIT
# `make package`: a Debian package of whatever `make install` installs, under /usr.
# lintian --pedantic --info --display-experimental (2.116) reports no tag at all on it,
# and the package.contents test (tests/package.sh) keeps it so: a tag that is ever accepted
# is explained here, next to what causes it.
set(TOOLKIT_PACKAGE_MAINTAINER "pbkdf-toolkit developers <pbkdf-toolkit@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password-based key derivation tools (PBKDF2-HMAC-SHA1)")
set(CPACK_PACKAGE_DESCRIPTION
    "derive-key derives key material from a passphrase read on standard input,\n"
    "calibrate-iterations finds the iteration count that takes a given time on this\n"
    "machine, and random-hex prints random bytes from the kernel as a hex salt.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOOLKIT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Directories 0755 whatever the builder's umask; files get their modes from install().
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_archive_modes.cmake)

# The architecture the programs are built for, not the build machine's (which is what
# CPack asks dpkg for), so that a cross build is labelled right. Debian's multiarch
# triplet, as the compiler reports it, maps to the architecture's name.
# The flags count: gcc -m32 on amd64 builds for i386.
separate_arguments(toolkit_c_flags UNIX_COMMAND "${CMAKE_C_FLAGS}")
execute_process(COMMAND ${CMAKE_C_COMPILER} ${CMAKE_C_COMPILER_ARG1} ${toolkit_c_flags}
                        -print-multiarch
                OUTPUT_VARIABLE toolkit_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT toolkit_multiarch)
  set(toolkit_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
toolkit_architecture(MULTIARCH "${toolkit_multiarch}" toolkit_package_arch)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${toolkit_package_arch_NAME})
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND CMAKE_CROSSCOMPILING)
  message(WARNING "no Debian architecture known for '${toolkit_multiarch}': the package "
                  "is labelled with the build machine's")
endif()

# Stripping (CPack's, or `cmake --install --strip`) also drops .comment, the compiler's
# version strings that GCC's start-up objects bring in whatever the flags. The
# programs are the files installed under bin/.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      if(file MATCHES "/@CMAKE_INSTALL_BINDIR@/[^/]+$")
        execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment
                                "$ENV{DESTDIR}${file}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
]] toolkit_strip_comment @ONLY)
install(CODE "${toolkit_strip_comment}")
# Written by hand rather than by dpkg-shlibdeps, which would ask for the libgcrypt20 of
# the build machine; every libgcrypt20 has what the programs call. libc6 2.34 is what
# the binaries need on Debian 12 (__libc_start_main@GLIBC_2.34); the package test checks
# that no newer one has become necessary.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcrypt20 (>= 1.5.0)")
# The other libraries a program needs on this target (the probes in CMakeLists.txt), by
# the package that holds them.
set(toolkit_package_libraries)
foreach(program IN LISTS TOOLKIT_PROGRAMS)
  list(APPEND toolkit_package_libraries ${TOOLKIT_NEEDED_${program}})
endforeach()
list(REMOVE_DUPLICATES toolkit_package_libraries)
list(REMOVE_ITEM toolkit_package_libraries libc.so.6 libgcrypt.so.20)
foreach(library IN LISTS toolkit_package_libraries)
  if(library STREQUAL "libgcc_s.so.1")
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libgcc-s1 (>= ${TOOLKIT_LIBGCC_VERSION})")
  else()
    message(FATAL_ERROR "no Debian package known for ${library}, which a program needs")
  endif()
endforeach()
# Installing one named component (all of ours are the default one) makes CPack's staging
# install keep its list of files apart, instead of overwriting the install_manifest.txt
# of a real `make install`, which `make uninstall` reads.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
