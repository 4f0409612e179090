// SPDX-License-Identifier: MIT
// decode_hex on any text. AddressSanitizer guards both edges: the text is an exactly
// sized heap copy ending in its zero, and the output buffer is exactly the size that
// callers are told to provide. The result must match what the C library's sscanf
// makes of each chunk, since salts written long ago must keep decoding as they did.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/hex.h"
#include "fuzz/fuzz_check.h"

namespace {

// The byte sscanf reads from a chunk, or -1 when it converts nothing.
int platform_chunk(const char* chunk, bool lone) {
  unsigned int value = 0;
  int converted = lone ? sscanf(chunk, "%1x", &value) : sscanf(chunk, "%2x", &value);
  return converted == 1 ? static_cast<int>(value & 0xff) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t length = 0;
  char* text = copy_as_argument(data, size, &length);
  const size_t capacity = (length + 1) / 2 + 1;
  unsigned char* bytes = static_cast<unsigned char*>(calloc(capacity, 1));

  const int32_t count = decode_hex(text, bytes);

  int32_t chunks = 0;
  bool converts = true;
  for (size_t at = 0; at < length && converts; at += 2, ++chunks) {
    const int expected = platform_chunk(text + at, at + 1 == length);
    converts = expected >= 0;
    if (converts && count >= 0) require(bytes[chunks] == expected, "byte differs from sscanf's");
  }
  if (converts) {
    require(count == chunks, "count is not the number of chunks");
    require(bytes[count] == 0, "no zero byte after the decoded bytes");
  } else {
    require(count == -1, "a chunk sscanf rejects was accepted");
  }
  free(bytes);
  free(text);
  return 0;
}
