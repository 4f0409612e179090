#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one libFuzzer target for $FUZZ_SECONDS seconds (5 unless set).
# Usage: run-fuzzer.sh FUZZER SEEDS_DIR WORK_DIR
# New inputs go to a corpus under WORK_DIR, never into the checked-in seeds, and so
# does the input of a crash, which fails the run. The work corpus is kept, so long
# runs build on each other.
set -eu
fuzzer=$1
seeds=$2
work=$3
mkdir -p "$work/corpus" "$work/crashes"
exec "$fuzzer" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" "$seeds"
