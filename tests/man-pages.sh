#!/bin/sh
# SPDX-License-Identifier: MIT
# The manual pages as groff, mandoc and man-db read them: not one warning (the terminal
# device breaks lines differently from the default one, so a line that cannot be broken
# may warn on one only; mandoc's lint adds style rules that groff does not check), a
# NAME line that apropos can index, the sections a reader looks for, and this build's
# version in the footer.
# Usage: man-pages.sh MAN_DIR VERSION PROGRAM...
set -eu
# shellcheck source=/dev/null # beside this script
. "$(dirname "$0")/require-tools.sh"
require_tools groff mandoc lexgrog
man_dir=$1 version=$2
shift 2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for program; do
  page=$man_dir/$program.1
  for checker in "groff -man -ww -z -Tps" "groff -man -ww -z -Tutf8" "mandoc -Tlint -Wall"; do
    # shellcheck disable=SC2086 # the checker is a command and its options
    { warnings=$($checker "$page" 2>&1) && [ -z "$warnings" ]; } || fail "$checker $page: $warnings"
  done
  lexgrog "$page" | grep -q "^$page: \"$program - " || fail "$program: no NAME line for apropos"
  text=$(groff -man -Tutf8 -P-cbou "$page")
  for section in NAME SYNOPSIS DESCRIPTION ARGUMENTS "EXIT STATUS" DIAGNOSTICS EXAMPLES \
    SECURITY "SEE ALSO"; do
    echo "$text" | grep -qx "$section" || fail "$program lacks $section"
  done
  echo "$text" | grep -q "^pbkdf-toolkit $version " || fail "$program: no version $version"
done
[ "$failures" -eq 0 ]
