#!/bin/sh
# SPDX-License-Identifier: MIT
# Nothing of the builder's directory, umask or clock reaches the package: `make package`
# in two build directories of different names and lengths, under umasks 022 and 077,
# gives the same bytes. No SOURCE_DATE_EPOCH is given: the target sets its own.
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
sha256sum "$scratch"/a/*.deb "$scratch"/another-build-directory/*.deb
cmp "$scratch"/a/*.deb "$scratch"/another-build-directory/*.deb
