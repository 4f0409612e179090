// SPDX-License-Identifier: MIT
#include "common/hex.h"

#include <gtest/gtest.h>
#include <stdio.h>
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

// What the C library's own sscanf makes of one chunk: the decoder must agree with it.
int platform_chunk(const char* from, const char* format) {
  unsigned int value = 0;
  return sscanf(from, format, &value) == 1 ? static_cast<int>(value & 0xff) : -1;
}

TEST(DecodeHex, DocumentedCases) {
  int32_t count = 0;
  EXPECT_TRUE(decode("", &count).empty());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(decode("abc", &count), (std::vector<int>{0xab, 0x0c}));
  EXPECT_EQ(decode("ABCD", &count), decode("abcd", &count));
  EXPECT_EQ(decode("1z", &count), (std::vector<int>{0x01}));
  for (const char* bad : {"zz", "g1", "1zz", "z", "abz!"}) {
    decode(bad, &count);
    EXPECT_EQ(count, -1) << bad;
  }
}

TEST(DecodeHex, OddLengthEndsInALoneByteNotANibble) {
  int32_t count = 0;
  EXPECT_EQ(decode("f", &count), (std::vector<int>{0x0f}));
  EXPECT_EQ(decode("12345", &count), (std::vector<int>{0x12, 0x34, 0x05}));
}

// Blanks (C's isspace, across chunks), signs and "0x" are read as sscanf reads them,
// and the position still moves on by the chunk width: " 123" reads "12" from the first
// chunk, then "23".
TEST(DecodeHex, AgreesWithPlatformSscanfOnLenientText) {
  const std::vector<std::string> texts = {
      " 1", "+f", "-1",   "0x", "0x12", " 123",     "1 23",       "\t5",   "-",
      "+",  " ",  "ff-f", "x1", "00",   "     -f1", "\v\f\r\n12", "\2401", "1 \205"};
  for (const std::string& text : texts) {
    std::vector<int> expected;
    bool fails = false;
    for (size_t at = 0; at < text.size(); at += 2) {
      bool lone = at + 1 == text.size();
      int byte = platform_chunk(text.c_str() + at, lone ? "%1x" : "%2x");
      if (byte < 0) {
        fails = true;
        break;
      }
      expected.push_back(byte);
    }
    int32_t count = 0;
    std::vector<int> decoded = decode(text, &count);
    if (fails) {
      EXPECT_EQ(count, -1) << "'" << text << "'";
    } else {
      EXPECT_EQ(decoded, expected) << "'" << text << "'";
    }
  }
  int32_t count = 0;
  EXPECT_EQ(decode(" 123", &count), (std::vector<int>{0x12, 0x23}));
  EXPECT_EQ(decode("-1", &count), (std::vector<int>{0xff}));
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

TEST(FormatHex, EveryByteValueAgreesWithPrintf) {
  std::vector<unsigned char> bytes(5000);
  std::string expected;
  char pair[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    snprintf(pair, sizeof pair, "%02x", bytes[i]);
    expected += pair;
  }
  EXPECT_EQ(formatted(bytes), expected);
}

}  // namespace
