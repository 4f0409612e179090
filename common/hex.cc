// SPDX-License-Identifier: MIT
#include "common/hex.h"

#include <unistd.h>

#include <algorithm>

#include "common/output.h"

namespace {

// isspace in the C locale, the programs' locale: what sscanf skips before a number.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a number at `from`, where the blanks are already skipped, as sscanf "%2x" or
// "%1x" reads it (`width` 2 or 1): a sign, which counts towards the width, then digits
// up to the width. Returns its low 8 bits, or -1 when no digit is read. sscanf also
// takes a "0x" prefix, but within two characters that leaves the value 0 all the same.
int read_number(const char* from, int width) {
  const bool negative = *from == '-';
  if (negative || *from == '+') {
    ++from;
    --width;
  }
  unsigned int value = 0;
  int digits = 0;
  for (; digits < width; ++digits) {
    const int digit = digit_value(from[digits]);
    if (digit < 0) break;
    value = (value * 16) + static_cast<unsigned int>(digit);
  }
  if (digits == 0) return -1;
  return static_cast<int>((negative ? 0U - value : value) & 0xff);
}

}  // namespace

int32_t decode_hex(const char* text, unsigned char* bytes) {
  int32_t count = 0;
  // sscanf skips blanks on past the chunk, to the end of the text if need be, yet the
  // position moves on by the chunk's width. The first non-blank at or after the chunk is
  // kept from one chunk to the next, so that a long run of blanks is skipped once, not
  // once a chunk.
  const char* number = text;
  const char* chunk = text;
  while (*chunk != '\0') {
    const int width = chunk[1] == '\0' ? 1 : 2;
    number = std::max(number, chunk);
    while (is_blank(*number)) ++number;
    const int value = read_number(number, width);
    if (value < 0) return -1;
    bytes[count++] = static_cast<unsigned char>(value);
    chunk += width;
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
    chunk = std::min(chunk, bytes_per_chunk);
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
