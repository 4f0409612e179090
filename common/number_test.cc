// SPDX-License-Identifier: MIT
#include "common/number.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <iterator>
#include <vector>

namespace {

// Texts inside the int32 range, where every C library's "%d" gives their value.
const char* const kInRange[] = {"12",  "  12", "\t\n+12", "-12",        "12abc",       "0x10",
                                "007", "-0",   "+0",      "2147483647", "-2147483648", "1 2"};

// Texts outside it, and what the saturating conversion makes of them.
const struct {
  const char* text;
  int32_t expected;
} kOutOfRange[] = {
    {"2147483648", INT32_MAX},
    {"4294967296", INT32_MAX},
    {"4294967297", INT32_MAX},
    {"-4294967295", INT32_MIN},
    {"-2147483649", INT32_MIN},
    {"99999999999999999999999999", INT32_MAX},
    {"-99999999999999999999999999", INT32_MIN},
    {"000000000000000000000000042", 42},
};

TEST(ParseInt32, FollowsPercentDRulesForBlanksSignAndTrailingText) {
  for (const char* text : kInRange) {
    int expected = 0;
    ASSERT_EQ(sscanf(text, "%d", &expected), 1) << text;
    int32_t value = -99;
    EXPECT_TRUE(parse_int32(text, &value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
}

TEST(ParseInt32, NoDigitsIsNoValue) {
  for (const char* text : {"", " ", "abc", "+", "-", "- 1", "+-1", "x12"}) {
    int32_t value = 77;
    EXPECT_FALSE(parse_int32(text, &value)) << "'" << text << "'";
    EXPECT_EQ(value, 77) << "'" << text << "'";
  }
}

// A wrapped conversion would turn 2^32 + 1 into a one-iteration count.
TEST(ParseInt32, SaturatesInsteadOfWrapping) {
  for (const auto& c : kOutOfRange) {
    int32_t value = 0;
    EXPECT_TRUE(parse_int32(c.text, &value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
}

// C leaves an out-of-range "%d" or "%ld" undefined. glibc converts both with strtol,
// which saturates at the bounds of long: where long is 32 bits, as on i386, that is
// the conversion parse_int32 gives, out-of-range texts included. With a 64-bit long
// "%d" wraps instead ("4294967297" gives 1), so the comparison needs a 32-bit long.
TEST(ParseInt32, AgreesWithPercentDAndPercentLdWhereLongIs32Bits) {
  if (sizeof(long) != 4) GTEST_SKIP() << "long is " << 8 * sizeof(long) << " bits here";
  std::vector<const char*> texts(std::begin(kInRange), std::end(kInRange));
  for (const auto& c : kOutOfRange) texts.push_back(c.text);
  for (const char* text : texts) {
    int as_int = 0;
    long as_long = 0;
    ASSERT_EQ(sscanf(text, "%d", &as_int), 1) << text;
    ASSERT_EQ(sscanf(text, "%ld", &as_long), 1) << text;
    int32_t value = 0;
    EXPECT_TRUE(parse_int32(text, &value)) << text;
    EXPECT_EQ(value, as_int) << text;
    EXPECT_EQ(value, as_long) << text;
  }
}

}  // namespace
