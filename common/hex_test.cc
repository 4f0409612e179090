// SPDX-License-Identifier: MIT
#include "common/hex.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Decodes `text` into a buffer of exactly the size callers must provide, surrounded by
// guard bytes that must come out untouched. The text itself sits in a heap block of
// exactly its size, so that the sanitizer build catches a read past its end.
std::vector<int> decode(const std::string& text, int32_t* count) {
  const size_t needed = (text.size() + 1) / 2 + 1;
  std::vector<unsigned char> area(needed + 16, 0xee);
  std::unique_ptr<char[]> exact_text(new char[text.size() + 1]);
  memcpy(exact_text.get(), text.c_str(), text.size() + 1);
  *count = decode_hex(exact_text.get(), area.data() + 8);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(area[i], 0xee) << "wrote before the buffer for " << text;
    EXPECT_EQ(area[8 + needed + i], 0xee) << "wrote past the buffer for " << text;
  }
  std::vector<int> bytes;
  for (int32_t i = 0; i < *count; ++i) bytes.push_back(area[8 + i]);
  if (*count >= 0) {
    EXPECT_EQ(area[8 + *count], 0) << "no terminating zero for " << text;
  }
  return bytes;
}

// Pinned cases; the fuzz target hex_decode, replayed over its seeds in every build,
// compares the decoder with sscanf's "%2x" and "%1x" chunk by chunk.
TEST(DecodeHex, DocumentedCases) {
  int32_t count = 0;
  EXPECT_TRUE(decode("", &count).empty());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(decode("abc", &count), (std::vector<int>{0xab, 0x0c}));
  EXPECT_EQ(decode("ABCD", &count), decode("abcd", &count));
  EXPECT_EQ(decode("1z", &count), (std::vector<int>{0x01}));
  // An odd length ends in a lone byte, not a nibble.
  EXPECT_EQ(decode("f", &count), (std::vector<int>{0x0f}));
  EXPECT_EQ(decode("12345", &count), (std::vector<int>{0x12, 0x34, 0x05}));
  // Blanks and signs are read as sscanf reads them, yet the position moves on by the
  // chunk width: " 123" reads "12" from the first chunk, then "23".
  EXPECT_EQ(decode(" 123", &count), (std::vector<int>{0x12, 0x23}));
  EXPECT_EQ(decode("-1", &count), (std::vector<int>{0xff}));
  for (const char* bad : {"zz", "g1", "1zz", "z", "abz!"}) {
    decode(bad, &count);
    EXPECT_EQ(count, -1) << bad;
  }
}

// format_hex's text, written into a buffer with guard bytes on both sides that must
// come out untouched.
std::string formatted(const std::vector<unsigned char>& bytes) {
  std::string area(2 * bytes.size() + 16, '#');
  format_hex(bytes.data(), bytes.size(), area.data() + 8);
  EXPECT_EQ(area.substr(0, 8), "########") << "wrote before the text";
  EXPECT_EQ(area.substr(8 + 2 * bytes.size()), "########") << "wrote past the text";
  return area.substr(8, 2 * bytes.size());
}

TEST(FormatHex, LowerCaseZeroPaddedPairsWithoutLineEnd) {
  EXPECT_EQ(formatted({0x00, 0x0f, 0xa0}), "000fa0");
  EXPECT_EQ(formatted({}), "");
}

}  // namespace
