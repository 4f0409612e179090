#!/bin/sh
# SPDX-License-Identifier: MIT
# Sourced by the test scripts. require_tools TOOL... skips the test (status 77, which
# CTest counts as a skip), naming the first tool that is not installed; where
# TOOLKIT_REQUIRE_TOOLS is set, as make check sets it once it has installed them all,
# it fails the test instead.
require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "needs $tool, which is not installed"
    [ -n "${TOOLKIT_REQUIRE_TOOLS-}" ] && exit 1
    exit 77
  done
}
