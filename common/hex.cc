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

bool print_hex(const unsigned char* bytes, int32_t length) {
  static const char kDigits[] = "0123456789abcdef";
  char text[4096];
  bool written = true;
  int32_t done = 0;
  while (written && done < length) {
    size_t used = 0;
    for (; done < length && used < sizeof text; ++done) {
      text[used++] = kDigits[bytes[done] >> 4];
      text[used++] = kDigits[bytes[done] & 0x0f];
    }
    written = write_all(STDOUT_FILENO, text, used);
  }
  explicit_bzero(text, sizeof text);
  return written;
}
