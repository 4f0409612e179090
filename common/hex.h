// SPDX-License-Identifier: MIT
#ifndef COMMON_HEX_H_
#define COMMON_HEX_H_

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "common/secret_buffer.h"

// Decodes hex text into `bytes`, two characters a byte, exactly as the C library's
// sscanf "%2x" reads each chunk (and "%1x" a final lone character, which becomes a
// byte of its own), in one pass. sscanf's leniency is kept on purpose, since salts
// written years ago must decode as they always did: blanks before a chunk are
// skipped, a sign is taken, a chunk converts on its first digit. Writes a zero byte
// after the last decoded byte. Returns the number of bytes decoded (0 for empty
// text), or -1 when a chunk does not convert.
// REQUIRES: `bytes` holds at least (strlen(text) + 1) / 2 + 1 bytes.
int32_t decode_hex(const char* text, unsigned char* bytes);

// Writes `length` bytes into `text` as 2 * length lower-case hex digits, with no
// separators and no terminator.
// REQUIRES: `text` holds 2 * length characters.
void format_hex(const unsigned char* bytes, size_t length, char* text);

// The capacity of the text block that print_hex and print_hex_line format into: one
// write request's worth.
constexpr size_t kHexTextCapacity = PIPE_BUF;

// Writes `length` bytes to standard output as lower-case hex pairs, with no
// separators and no line end, in one write request when the text fits in PIPE_BUF
// (4096 bytes), so that a failure leaves a pipe empty; longer text is written in
// chunks, and a failure part way leaves what was written. A regular file may keep
// part of even a single write, when it fills or reaches the file-size limit. Every
// write is checked; returns false, with errno set, when the output could not be
// written in full. The hex text may be key material: it is formatted in `text`, a
// locked block that its owner wipes, and in no other memory.
// REQUIRES: text.capacity() >= kHexTextCapacity.
bool print_hex(const unsigned char* bytes, int32_t length, SecretBuffer& text);

// As print_hex, followed by one line feed that counts as part of the text.
bool print_hex_line(const unsigned char* bytes, int32_t length, SecretBuffer& text);

#endif  // COMMON_HEX_H_
