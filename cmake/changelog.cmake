# SPDX-License-Identifier: MIT
# packaging/changelog, Debian's format, one entry per release, the newest first. The
# version stays project()'s alone: the changelog must have an entry for it on top. Sets
# TOOLKIT_RELEASE_DATE, the date of the manual pages: SOURCE_DATE_EPOCH's day when that
# is set (as reproducible builds set it), else the newest entry's, as YYYY-MM-DD.
set(TOOLKIT_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOOLKIT_CHANGELOG})
file(STRINGS ${TOOLKIT_CHANGELOG} toolkit_changelog_top LIMIT_COUNT 1)
if(NOT toolkit_changelog_top MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins '${toolkit_changelog_top}', not an entry "
                      "for version ${PROJECT_VERSION} of project(): add one on top")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) takes SOURCE_DATE_EPOCH for the current time.
  string(TIMESTAMP TOOLKIT_RELEASE_DATE "%Y-%m-%d" UTC)
else()
  file(STRINGS ${TOOLKIT_CHANGELOG} toolkit_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT toolkit_changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    message(FATAL_ERROR "packaging/changelog: no date in '${toolkit_changelog_trailer}'")
  endif()
  set(toolkit_day ${CMAKE_MATCH_1})
  set(toolkit_year ${CMAKE_MATCH_3})
  set(toolkit_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND toolkit_months ${CMAKE_MATCH_2} toolkit_month)
  math(EXPR toolkit_month "${toolkit_month} + 1")
  if(toolkit_month EQUAL 0)
    message(FATAL_ERROR "packaging/changelog: no month in '${toolkit_changelog_trailer}'")
  endif()
  string(LENGTH "${toolkit_day}" toolkit_day_digits)
  if(toolkit_day_digits EQUAL 1)
    set(toolkit_day 0${toolkit_day})
  endif()
  if(toolkit_month LESS 10)
    set(toolkit_month 0${toolkit_month})
  endif()
  set(TOOLKIT_RELEASE_DATE ${toolkit_year}-${toolkit_month}-${toolkit_day})
endif()
