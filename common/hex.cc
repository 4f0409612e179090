// SPDX-License-Identifier: MIT
#include "common/hex.h"

#include <limits.h>
#include <stdio.h>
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

namespace {

// Writes the hex of `length` bytes, and a line feed after it when `line_feed`, in
// one write request when all of it fits in PIPE_BUF: a pipe takes such a write
// whole or not at all, so a failure leaves nothing of it behind. Longer text goes
// out in chunks that fill `text`; when the hex exactly fills the last chunk, the
// line feed goes out alone after it, never one byte past the block.
bool write_hex(const unsigned char* bytes, size_t length, bool line_feed, SecretBuffer& text) {
  const size_t bytes_per_chunk = kHexTextCapacity / 2;
  char* const chars = reinterpret_cast<char*>(text.data());
  bool written = true;
  for (size_t done = 0; written && (done < length || line_feed);) {
    size_t chunk = length - done;
    if (chunk > bytes_per_chunk) chunk = bytes_per_chunk;
    format_hex(bytes + done, chunk, chars);
    size_t used = 2 * chunk;
    done += chunk;
    if (done == length && line_feed && used < kHexTextCapacity) {
      chars[used++] = '\n';
      line_feed = false;
    }
    written = write_all(STDOUT_FILENO, chars, used);
  }
  return written;
}

}  // namespace

bool print_hex(const unsigned char* bytes, int32_t length, SecretBuffer& text) {
  return write_hex(bytes, length > 0 ? static_cast<size_t>(length) : 0, false, text);
}

bool print_hex_line(const unsigned char* bytes, int32_t length, SecretBuffer& text) {
  return write_hex(bytes, length > 0 ? static_cast<size_t>(length) : 0, true, text);
}
