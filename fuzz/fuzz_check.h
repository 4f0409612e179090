// SPDX-License-Identifier: MIT
#ifndef FUZZ_FUZZ_CHECK_H_
#define FUZZ_FUZZ_CHECK_H_

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Ends the run as a crash, which makes libFuzzer keep the input that caused it.
inline void require(bool holds, const char* what) {
  if (holds) return;
  fprintf(stderr, "property broken: %s\n", what);
  abort();
}

// The input as a command-line argument would carry it: up to its first zero byte, in a
// heap block of exactly that size plus the terminator, so that ASan sees any read
// past the end. Stores the text's length in *length; the caller frees the block.
inline char* copy_as_argument(const uint8_t* data, size_t size, size_t* length) {
  *length = strnlen(reinterpret_cast<const char*>(data), size);
  char* text = static_cast<char*>(malloc(*length + 1));
  memcpy(text, data, *length);
  text[*length] = '\0';
  return text;
}

#endif  // FUZZ_FUZZ_CHECK_H_
