# SPDX-License-Identifier: MIT
# debian/changelog, Debian's format, one entry per release, the newest first. The
# version stays project()'s alone: the changelog must have an entry for it on top. Sets
# TOOLKIT_RELEASE_DATE, the date of the manual pages: SOURCE_DATE_EPOCH's day when that
# is set (as reproducible builds set it), else the newest entry's, as YYYY-MM-DD.
set(TOOLKIT_CHANGELOG ${PROJECT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOOLKIT_CHANGELOG})
file(STRINGS ${TOOLKIT_CHANGELOG} toolkit_changelog_top LIMIT_COUNT 1)
if(NOT toolkit_changelog_top MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog begins '${toolkit_changelog_top}', not an entry "
                      "for version ${PROJECT_VERSION} of project(): add one on top")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) takes SOURCE_DATE_EPOCH for the current time.
  string(TIMESTAMP TOOLKIT_RELEASE_DATE "%Y-%m-%d" UTC)
else()
  file(STRINGS ${TOOLKIT_CHANGELOG} toolkit_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
  # `date -d ""` would give today, silently.
  if(NOT toolkit_changelog_trailer MATCHES ">  ([^ ].+)$")
    message(FATAL_ERROR "debian/changelog: no date in '${toolkit_changelog_trailer}'")
  endif()
  execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%F
                  OUTPUT_VARIABLE TOOLKIT_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
