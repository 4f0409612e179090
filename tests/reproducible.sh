#!/bin/sh
# SPDX-License-Identifier: MIT
# Nothing of the builder's directory, umask or clock reaches the packages: `make package`
# in two build directories of different names and lengths, under umasks 022 and 077,
# gives the same bytes. No SOURCE_DATE_EPOCH is given: dpkg takes debian/changelog's.
# Usage: reproducible.sh SOURCE_DIR
set -eu
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset SOURCE_DATE_EPOCH
build() {
  (umask "$2" && make -C "$source" --no-print-directory package BUILD_DIR="$1" >/dev/null)
}
build "$scratch/a" 022
build "$scratch/another-build-directory" 077
cd "$scratch/a"
for deb in *.deb; do
  sha256sum "$deb" "../another-build-directory/$deb"
  cmp "$deb" "../another-build-directory/$deb"
done
