// SPDX-License-Identifier: MIT
// format_hex writes each byte as printf's "%02x" does, and decode_hex gives back any
// byte string from it: what derive-key prints must be usable again as a salt. The
// text sits in a heap block of exactly its size plus the terminator, so
// AddressSanitizer sees a write or read past its end.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/hex.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX / 2) return 0;
  const size_t length = 2 * size;
  char* text = static_cast<char*>(malloc(length + 1));
  format_hex(data, size, text);
  text[length] = '\0';
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    snprintf(pair, sizeof pair, "%02x", data[i]);
    require(memcmp(text + 2 * i, pair, 2) == 0, "a pair differs from printf's %02x");
  }

  unsigned char* bytes = static_cast<unsigned char*>(calloc(size + 1, 1));
  require(decode_hex(text, bytes) == static_cast<int32_t>(size), "decoded length differs");
  require(memcmp(bytes, data, size) == 0, "decoded bytes differ");
  free(bytes);
  free(text);
  return 0;
}
