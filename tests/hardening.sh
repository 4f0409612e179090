#!/bin/bash
# SPDX-License-Identifier: MIT
# Reads a program's ELF headers and fails unless the hardening the build asks for is
# really there, and the program needs no shared objects but the ones named.
# Usage: hardening.sh PROGRAM NEEDED_LIBRARY...
set -euo pipefail
program=$1
shift
expected_needed=$(printf '%s\n' "$@" | sort)

header=$(readelf --file-header --wide "$program")
dynamic=$(readelf --dynamic --wide "$program")
segments=$(readelf --segments --wide "$program")
# A file's dynamic symbols, "NDX NAME" a line, NAME without its version. Some
# architectures add a column in brackets after the visibility (ppc64's
# "[<localentry>: 8]"): without it, the columns are the same everywhere.
dynamic_symbols() {
  readelf --dyn-syms --wide "$1" |
    awk '$1 ~ /^[0-9]+:$/ { gsub(/\[<[^]]*\]/, ""); if ($8 != "") { sub(/@.*/, "", $8); print $7, $8 } }'
}
imports=$(dynamic_symbols "$program" | awk '$1 == "UND" { print $2 }' | sort -u)
# Not counted: the program interpreter, which some architectures' binaries also name as
# NEEDED (arm64's, for the stack protector's guard), part of the C library; and libgcc_s,
# the compiler's own run-time library, which GCC calls where the target has no
# instruction (integer division on 32-bit ARM, the software long double of arm64,
# mips64el and ppc64el) and which every Debian system has (libgcc-s1 is required).
interpreter=$(sed -n 's|.*\[Requesting program interpreter: .*/\(.*\)\]|\1|p' <<<"$segments")
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
  grep -vxF -e "${interpreter:-none}" -e libgcc_s.so.1 | sort)

# Functions that _FORTIFY_SOURCE always routes through their __*_chk twins; a plain
# import of one means the code was built without fortification.
always_fortified='printf fprintf dprintf sprintf snprintf vprintf vfprintf vdprintf vsprintf vsnprintf'
# Imports that the C library has a checked twin of. Most are fortified only where the
# compiler knows the buffer's size, so they show whether there is anything to check.
libc=$("${CC:-cc}" -print-file-name=libc.so.6)
protectable=$(dynamic_symbols "$libc" |
  awk '$1 != "UND" && $2 ~ /^__.*_chk$/ { print substr($2, 3, length($2) - 6) }' |
  sort -u | comm -12 - <(printf '%s\n' "$imports"))

checks=0
failures=0
# check NAME FAILURE COMMAND...: passes when COMMAND succeeds, else fails saying FAILURE.
check() {
  local name=$1 failure=$2
  shift 2
  checks=$((checks + 1))
  if "$@"; then
    echo "ok   $name"
  else
    failures=$((failures + 1))
    echo "FAIL $name: $failure"
  fi
}

is_pie() { grep -Eq 'Type:[[:space:]]+DYN' <<<"$header" && grep -Eq '\(FLAGS_1\).*[[:space:]]PIE' <<<"$dynamic"; }
check pie "not a position-independent executable (ET_DYN with DF_1_PIE)" is_pie
check relro "no GNU_RELRO segment" grep -q GNU_RELRO <<<"$segments"
check bind-now "lazy binding: the GOT stays writable after start-up" \
  grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW' <<<"$dynamic"
stack_flags=$(awk '$1 == "GNU_STACK" { print $7 }' <<<"$segments")
check non-executable-stack "GNU_STACK flags '${stack_flags:-missing}'" grep -qx '[^E]\+' <<<"$stack_flags"
check stack-protector "no __stack_chk_fail import" grep -qx __stack_chk_fail <<<"$imports"

plain=""
for function in $always_fortified; do
  if grep -qx "$function" <<<"$imports"; then plain="$plain $function"; fi
done
fortified() { [[ -z $plain ]] && { [[ -z $protectable ]] || grep -q '^__.*_chk$' <<<"$imports"; }; }
unfortified="imports $(tr '\n' ' ' <<<"$protectable")but no __*_chk"
[[ -z $plain ]] || unfortified="unfortified imports:$plain"
check fortify "$unfortified" fortified
check needed-libraries "NEEDED is ${needed//$'\n'/ }, expected ${expected_needed//$'\n'/ }" \
  test "$needed" = "$expected_needed"

echo "hardening of $program: $failures of $checks checks failed"
[[ $failures -eq 0 ]]
