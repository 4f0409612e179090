#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian package that the package.build fixture made, as a user gets it: unpacked
# with dpkg-deb, it holds exactly the programs, each with its manual page, and the
# user's documents, and they work from there, hardened as Debian's flags built them
# (hardening.sh); and lintian, pedantic and experimental tags included, finds nothing
# on it or its -dbgsym (the reason for any tag that is accepted goes in debian/).
# Depends is dpkg-shlibdeps' own (debian/control), so it is not checked here.
# Usage: package.sh PACKAGE_DIR PROGRAMS_TSV
set -eu
# shellcheck source=/dev/null # beside this script
. "$(dirname "$0")/require-tools.sh"
require_tools dpkg-deb man lintian readelf
deb=$(echo "$1"/pbkdf-toolkit_*.deb)
programs=$(cut -f 1 "$2" | sort | tr '\n' ' ')
programs=${programs% }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

binaries=$(cd "$root/usr/bin" && echo *)
[ "$binaries" = "$programs" ] || fail "usr/bin holds: $binaries"
pages=$(cd "$root/usr/share/man/man1" && echo *.1.gz | sed 's/[.]1[.]gz//g')
[ "$pages" = "$programs" ] || fail "man1 holds: $pages"
# The user's documents only: no developer's notes, no scripts.
documents=$(cd "$root/usr/share/doc/pbkdf-toolkit" && echo *)
[ "$documents" = "README.md.gz changelog.gz copyright" ] || fail "doc holds: $documents"

# RFC 6070's first vector, random bytes, and a count.
key=$(printf 'password\n' | "$root/usr/bin/derive-key" 73616c74 1 20) || true
[ "$key" = 0c60c80f961f0e71f3a9b524af6012062fe037a6 ] || fail "derive-key gave '$key'"
"$root/usr/bin/random-hex" 16 | grep -Eqx '[0-9a-f]{32}' || fail "random-hex 16"
"$root/usr/bin/calibrate-iterations" 2000 | grep -Eqx '[1-9][0-9]*' || fail "calibrate-iterations"
for program in $programs; do
  # What the page says is checked from its source (man-pages.sh); here, that man reads it.
  { MANWIDTH=80 man -l "$root/usr/share/man/man1/$program.1.gz" >/dev/null 2>"$scratch/err" &&
    [ ! -s "$scratch/err" ]; } || fail "man $program: $(cat "$scratch/err")"
  needed=$(awk -F '\t' -v program="$program" '$1 == program { print $3 }' "$2")
  # shellcheck disable=SC2086 # one word a library
  report=$(bash "$(dirname "$0")/hardening.sh" "$root/usr/bin/$program" $needed) ||
    fail "$(printf '%s\n' "$report" | grep -v '^ok ')"
done

{ findings=$(lintian --pedantic --info --display-experimental "$1"/pbkdf-toolkit*_*.deb) && [ -z "$findings" ]; } ||
  fail "lintian: $findings"
[ "$failures" -eq 0 ]
