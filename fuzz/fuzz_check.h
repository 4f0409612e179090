// SPDX-License-Identifier: MIT
#ifndef FUZZ_FUZZ_CHECK_H_
#define FUZZ_FUZZ_CHECK_H_

#include <stdio.h>
#include <stdlib.h>

// Ends the run as a crash, which makes libFuzzer keep the input that caused it.
inline void require(bool holds, const char* what) {
  if (holds) return;
  fprintf(stderr, "property broken: %s\n", what);
  abort();
}

#endif  // FUZZ_FUZZ_CHECK_H_
