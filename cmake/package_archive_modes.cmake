# SPDX-License-Identifier: MIT
# Run by CPack after it wrote the .deb: CPack gives the members of the outer ar archive
# (debian-binary, control.tar.gz, data.tar.gz) the modes of its scratch files, which
# come from the umask. dpkg ignores those modes, but they make two builds under two
# umasks differ; each member's mode field (8 bytes at byte 40 of its 60-byte header)
# becomes 100644, written in place with dd since CMake cannot write binary files.
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/ar-mode" "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" deb_size)
  set(offset 8)
  while(offset LESS deb_size)
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND dd "if=${CPACK_TOPLEVEL_DIRECTORY}/ar-mode" "of=${deb}" bs=1
                            seek=${mode_offset} conv=notrunc status=none
                    COMMAND_ERROR_IS_FATAL ANY)
    # Members start on even offsets.
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
