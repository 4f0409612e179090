#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian package that the package.build fixture made, as a user gets it: unpacked
# with dpkg-deb, it holds exactly the programs, each with its manual page, and the
# user's documents, and they work from there; its Depends covers what dpkg-shlibdeps says the
# binaries link, each package at the version it says (libgcrypt20 aside);
# and lintian, pedantic and experimental tags included, finds nothing (the reason for
# any tag that is accepted goes in cmake/package.cmake).
# Usage: package.sh PACKAGE_DIR PROGRAMS_TSV
set -eu
# shellcheck source=/dev/null # beside this script
. "$(dirname "$0")/require-tools.sh"
require_tools dpkg-deb dpkg-shlibdeps man lintian
deb=$(echo "$1"/*.deb)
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
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -qF 'libgcrypt20 (>= 1.5.0)' || fail "Depends: $depends"
# "PACKAGE=VERSION" for each "PACKAGE (>= VERSION)" or "PACKAGE" of a Depends list.
versions() { tr ',' '\n' | sed -En 's/^ *([^ ]+)( \(>= ([^)]*)\))?.*/\1=\3/p'; }
mkdir "$scratch/debian" && touch "$scratch/debian/control"
needs=$(cd "$scratch" && dpkg-shlibdeps -O "$root"/usr/bin/*)
# libgcrypt20's version is the build machine's: see cmake/package.cmake.
for need in $(echo "${needs#*=}" | versions | grep -v '^libgcrypt20='); do
  has=$(echo "$depends" | versions | sed -n "s/^${need%%=*}=//p")
  { [ -n "$has" ] && dpkg --compare-versions "$has" ge "${need#*=}"; } ||
    fail "Depends has ${need%%=*} >= '$has', the binaries need '${need#*=}'"
done

{ findings=$(lintian --pedantic --info --display-experimental "$deb") && [ -z "$findings" ]; } ||
  fail "lintian: $findings"
[ "$failures" -eq 0 ]
