# SPDX-License-Identifier: MIT
# `make package`: a Debian package of whatever `make install` installs, under /usr, for
# the machine at hand; a cross build makes none. lintian --pedantic --info
# --display-experimental (2.116) reports no tag at all on it, and the package.contents
# test (tests/package.sh) keeps it so: a tag that is ever accepted is explained here,
# next to what causes it. Its bytes depend on the umask and the clock, which the make
# target sets (umask 022, SOURCE_DATE_EPOCH).
set(TOOLKIT_PACKAGE_MAINTAINER "pbkdf-toolkit developers <pbkdf-toolkit@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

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
if(CMAKE_CROSSCOMPILING)
  return()
endif()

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
# Written by hand rather than by dpkg-shlibdeps, which would ask for the libgcrypt20 of
# the build machine; every libgcrypt20 has what the programs call. libc6 2.34 is what
# the binaries need on Debian 12 (__libc_start_main@GLIBC_2.34); the package test checks
# that no newer one, and no other library, has become necessary.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcrypt20 (>= 1.5.0)")
# Installing one named component (all of ours are the default one) makes CPack's staging
# install keep its list of files apart, instead of overwriting the install_manifest.txt
# of a real `make install`, which `make uninstall` reads.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
