// SPDX-License-Identifier: MIT
// decode_hex on any text. AddressSanitizer guards both edges: the text is an exactly
// sized heap copy ending in its zero, and the output buffer is exactly the size that
// callers are told to provide. Each chunk must convert as the pages' rule says, and to
// the byte the C library's sscanf reads from it, since salts written long ago must keep
// decoding as they did; where C libraries disagree, the rule holds.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/hex.h"
#include "fuzz/fuzz_check.h"

namespace {

// The byte a chunk of `width` characters (2, or 1 for a lone last one) converts to, or
// -1 when it converts nothing. The rule: blanks before it are skipped, a sign counts
// towards the width, and it converts when at least one hexadecimal digit is read. One
// chunk, "0x" (or "0X"), is the byte 0 by the rule, its "0" read, and so it is to glibc
// 2.36 and 2.41, but glibc 2.43's "%2x" converts nothing of it, taking it for a prefix
// with no digit after it: sscanf is the oracle only where the releases agree.
int expected_chunk(const char* chunk, int width) {
  const char* number = chunk;
  while (isspace(static_cast<unsigned char>(*number)) != 0) ++number;
  if (width == 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) return 0;
  const int sign = *number == '+' || *number == '-' ? 1 : 0;
  const bool converts = sign < width && isxdigit(static_cast<unsigned char>(number[sign])) != 0;

  unsigned int value = 0;
  const int converted = width == 2 ? sscanf(chunk, "%2x", &value) : sscanf(chunk, "%1x", &value);
  require((converted == 1) == converts, "sscanf and the rule differ on whether a chunk converts");
  return converts ? static_cast<int>(value & 0xff) : -1;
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
    const int expected = expected_chunk(text + at, at + 1 == length ? 1 : 2);
    converts = expected >= 0;
    if (converts && count >= 0) require(bytes[chunks] == expected, "a chunk's byte is wrong");
  }
  if (converts) {
    require(count == chunks, "count is not the number of chunks");
    require(bytes[count] == 0, "no zero byte after the decoded bytes");
  } else {
    require(count == -1, "a chunk that converts nothing was accepted");
  }
  free(bytes);
  free(text);
  return 0;
}
