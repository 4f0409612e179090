// SPDX-License-Identifier: MIT
#include "common/number.h"

#include <gtest/gtest.h>
#include <stdio.h>

namespace {

TEST(ParseInt32, FollowsPercentDRulesForBlanksSignAndTrailingText) {
  const char* texts[] = {"12",  "  12", "\t\n+12", "-12",        "12abc",       "0x10",
                         "007", "-0",   "+0",      "2147483647", "-2147483648", "1 2"};
  for (const char* text : texts) {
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
  struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"2147483648", INT32_MAX},
      {"4294967297", INT32_MAX},
      {"-4294967295", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999999", INT32_MAX},
      {"-99999999999999999999999999", INT32_MIN},
      {"000000000000000000000000042", 42},
  };
  for (const auto& c : cases) {
    int32_t value = 0;
    EXPECT_TRUE(parse_int32(c.text, &value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
}

}  // namespace
