# SPDX-License-Identifier: MIT
# toolkit_architecture(KEY VALUE PREFIX): finds the row of architectures.txt whose
# column KEY (NAME, TRIPLET or MULTIARCH) is VALUE and sets PREFIX_NAME, PREFIX_TRIPLET,
# PREFIX_MULTIARCH, PREFIX_QEMU and PREFIX_NATIVE in the caller's scope; PREFIX_NAME is
# empty when no row matches. Also sets TOOLKIT_ARCHITECTURES, every NAME but the first.
function(toolkit_architecture key value prefix)
  set(columns NAME TRIPLET MULTIARCH QEMU NATIVE)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/architectures.txt rows REGEX "^[^#]")
  set(names)
  set(${prefix}_NAME "" PARENT_SCOPE)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "[ \t]+" ";" row "${row}")
    list(GET row 0 name)
    list(APPEND names ${name})
    list(FIND columns ${key} index)
    list(GET row ${index} cell)
    if(cell STREQUAL value)
      foreach(column IN LISTS columns)
        list(FIND columns ${column} index)
        list(GET row ${index} cell)
        set(${prefix}_${column} ${cell} PARENT_SCOPE)
      endforeach()
    endif()
  endforeach()
  list(REMOVE_AT names 0)
  set(TOOLKIT_ARCHITECTURES ${names} PARENT_SCOPE)
endfunction()
