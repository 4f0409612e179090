#!/bin/sh
# SPDX-License-Identifier: MIT
# Nothing of the builder's directory, umask or clock reaches the package: two builds
# from the sources, in directories of different names and lengths, under umasks 022
# and 077, at one SOURCE_DATE_EPOCH, give the same bytes.
# Usage: reproducible.sh SOURCE_DIR CMAKE GENERATOR
set -eu
source=$1 cmake=$2 generator=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export SOURCE_DATE_EPOCH=1796774400
build() {
  (
    umask "$2"
    "$cmake" -S "$source" -B "$1" -G "$generator" -DBUILD_TESTING=OFF >/dev/null
    "$cmake" --build "$1" -j2 >/dev/null
    cd "$1" && "$cmake" --build . --target package >/dev/null
  )
}
build "$scratch/a" 022
build "$scratch/another-build-directory" 077
sha256sum "$scratch"/a/*.deb "$scratch"/another-build-directory/*.deb
cmp "$scratch"/a/*.deb "$scratch"/another-build-directory/*.deb
