// SPDX-License-Identifier: MIT
// format_hex then decode_hex gives back any byte string: what derive-key prints must
// be usable again as a salt. The text sits in a heap block of exactly its size plus
// the terminator, so AddressSanitizer sees a write or read past its end.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "common/hex.h"
#include "fuzz/fuzz_check.h"

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX / 2) return 0;
  const size_t length = 2 * size;
  char* text = static_cast<char*>(malloc(length + 1));
  format_hex(data, size, text);
  text[length] = '\0';
  for (size_t i = 0; i < length; ++i) require(is_lower_hex(text[i]), "not lower-case hex");

  unsigned char* bytes = static_cast<unsigned char*>(calloc(size + 1, 1));
  require(decode_hex(text, bytes) == static_cast<int32_t>(size), "decoded length differs");
  require(memcmp(bytes, data, size) == 0, "decoded bytes differ");
  free(bytes);
  free(text);
  return 0;
}
