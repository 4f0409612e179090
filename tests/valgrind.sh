#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a program under valgrind's memcheck over representative inputs (success,
# each failure path, long input, a large result) and fails on any memory error or
# any definitely or indirectly lost block, and when a run ends with another status
# than the path it is meant to take.
# Usage: valgrind.sh PROGRAM_NAME PATH LAUNCHER_FILE
# The stand-in libraries some paths need come in $PRELOAD_OLD_GCRYPT and
# $PRELOAD_FAILING_KDF.
set -euo pipefail
# shellcheck source=/dev/null # beside this script
. "$(dirname "$0")/require-tools.sh"
require_tools valgrind prlimit
name=$1
program=$2
# valgrind runs only programs of its own machine's kinds, not under an emulator.
read -r emulator <"$3" || true
if [[ -n ${emulator:-} ]]; then
  echo "skipped: valgrind.$name: valgrind cannot run a program under the emulator $emulator"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The programs use exit status 1 themselves, so memcheck's verdict gets one of its own.
readonly memcheck_error=97
runs=0
failures=0

# memcheck STATUS [WRAPPER...] -- ARG...: runs the program with ARGs under memcheck,
# inside WRAPPER (such as env or prlimit) when given, with the standard streams the
# caller redirected, and expects STATUS.
memcheck() {
  local expected=$1
  shift
  local wrapper=()
  while [[ $1 != -- ]]; do
    wrapper+=("$1")
    shift
  done
  shift
  runs=$((runs + 1))
  local log="$scratch/memcheck-$runs.log"
  local status=0
  "${wrapper[@]}" valgrind --error-exitcode="$memcheck_error" --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --log-file="$log" "$program" "$@" 2>"$scratch/stderr" || status=$?
  # A valgrind that cannot start fails with status 1, which is also the programs' own
  # status for a usage error: only memcheck's closing summary shows the run happened.
  if ! grep -q '== ERROR SUMMARY: ' "$log"; then
    failures=$((failures + 1))
    echo "FAIL: $name $*: valgrind ran nothing to its end (status $status, no summary in its log)" >&2
    cat "$scratch/stderr" "$log" >&2
  elif [[ $status -ne $expected ]]; then
    failures=$((failures + 1))
    echo "FAIL: $name $* ended with status $status, expected $expected" >&2
    cat "$scratch/stderr" "$log" >&2
  fi
}

cases_derive_key() {
  local password="$scratch/password" long="$scratch/long"
  printf 'password\n' >"$password"
  head -c 100000 /dev/zero | tr '\0' 'p' >"$long"
  echo >>"$long"
  # Tighter than the result or the passphrase below need, loose enough for valgrind.
  local limit=(prlimit --as=$((200 << 20)))

  memcheck 0 -- 73616c74 2 20 <"$password" >/dev/null
  memcheck 0 -- 73616c74 1 100000 <"$password" >/dev/null
  memcheck 0 -- 73616c74 1 20 <"$long" >/dev/null
  memcheck 10 -- 73616c74 1 </dev/null
  memcheck 1 -- "" 1 20 </dev/null
  memcheck 1 -- 1zz 1 20 </dev/null
  memcheck 1 -- 73616c74 0 20 </dev/null
  memcheck 1 -- 73616c74 1 x </dev/null
  memcheck 1 -- 73616c74 1 20 </dev/null
  memcheck 1 -- 73616c74 1 20 <"$scratch"
  memcheck 3 "${limit[@]}" -- 73616c74 1 2147483647 <"$password"
  memcheck 3 "${limit[@]}" -- 73616c74 1 20 < <(head -c $((200 << 20)) /dev/zero)
  memcheck 2 env LD_PRELOAD="$PRELOAD_OLD_GCRYPT" -- 73616c74 1 20 <"$password"
  memcheck 5 env LD_PRELOAD="$PRELOAD_FAILING_KDF" -- 73616c74 1 20 <"$password"
  memcheck 4 -- 73616c74 1 20 <"$password" >/dev/full
  # A read-only standard output fails as a closed one does (EBADF); a closed one would
  # be taken over by memcheck's own log file.
  memcheck 4 -- 73616c74 1 20 <"$password" 1</dev/null
}

cases_calibrate_iterations() {
  memcheck 0 -- 1000 >/dev/null
  memcheck 0 -- -1 >/dev/null
  memcheck 0 -- 1000 extra arguments >/dev/null
  memcheck 2 env LD_PRELOAD="$PRELOAD_OLD_GCRYPT" -- 1000
  memcheck 5 env LD_PRELOAD="$PRELOAD_FAILING_KDF" -- 1000
  memcheck 4 -- 1000 >/dev/full
}

cases_random_hex() {
  memcheck 0 -- >/dev/null
  memcheck 0 -- 0 >/dev/null
  memcheck 0 -- 100000 >/dev/null
  memcheck 1 -- "" >/dev/null
  memcheck 1 -- abc >/dev/null
  memcheck 1 -- -1 >/dev/null
  memcheck 3 prlimit --as=$((200 << 20)) -- 2147483647 >/dev/null
  memcheck 4 -- 16 >/dev/full
}

cases="cases_${name//-/_}"
if ! declare -F "$cases" >/dev/null; then
  echo "valgrind.sh lists no inputs for $name: add a $cases function" >&2
  exit 1
fi
"$cases"
echo "memcheck of $name: $failures of $runs runs failed"
[[ $failures -eq 0 ]]
