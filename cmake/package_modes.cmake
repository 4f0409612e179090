# SPDX-License-Identifier: MIT
# Run by CPack between its staging install and the archive: every directory of the
# package 0755. CMake's install creates directories through the umask, whatever
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS says, so under umask 077 they would
# be 0700 in the package.
file(GLOB_RECURSE toolkit_entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS toolkit_entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
  endif()
endforeach()
