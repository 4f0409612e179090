// SPDX-License-Identifier: MIT
#include "common/exit_status.h"

#include <stdio.h>

// crypto.cc's report_failure returns this unchanged, and on_fatal_error exits with it.
int report_out_of_memory() {
  fputs("Error allocating memory\n", stderr);
  return kOutOfMemory;
}
