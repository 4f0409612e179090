// SPDX-License-Identifier: MIT
#include "common/hex.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "common/output.h"

int32_t decode_hex(const char* text, unsigned char* bytes) {
  int32_t count = 0;
  const char* chunk = text;
  while (*chunk != '\0') {
    unsigned int value = 0;
    // sscanf reads from the chunk to the end of the text (it may skip blanks past the
    // chunk), but the position always moves on by the chunk's width.
    bool lone = chunk[1] == '\0';
    // NOLINTNEXTLINE(cert-err34-c): sscanf's leniency is the format we promise to read.
    int converted = lone ? sscanf(chunk, "%1x", &value) : sscanf(chunk, "%2x", &value);
    if (converted != 1) return -1;
    bytes[count++] = static_cast<unsigned char>(value & 0xff);
    chunk += lone ? 1 : 2;
  }
  bytes[count] = 0;
  return count;
}

void format_hex(const unsigned char* bytes, size_t length, char* text) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    *text++ = kDigits[bytes[i] >> 4];
    *text++ = kDigits[bytes[i] & 0x0f];
  }
}

bool print_hex(const unsigned char* bytes, int32_t length) {
  char text[4096];
  constexpr size_t kBytesPerChunk = sizeof text / 2;
  const size_t total = length > 0 ? static_cast<size_t>(length) : 0;
  bool written = true;
  for (size_t done = 0; written && done < total;) {
    size_t chunk = total - done;
    if (chunk > kBytesPerChunk) chunk = kBytesPerChunk;
    format_hex(bytes + done, chunk, text);
    written = write_all(STDOUT_FILENO, text, 2 * chunk);
    done += chunk;
  }
  explicit_bzero(text, sizeof text);
  return written;
}
