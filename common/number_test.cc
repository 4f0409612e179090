// SPDX-License-Identifier: MIT
#include "common/number.h"

#include <gtest/gtest.h>

namespace {

// Pinned cases; the fuzz target parse_int32, replayed over its seeds in every build,
// compares the conversion with strtoll clamped to 32 bits, and with sscanf's "%d" and
// "%ld" where long is 32 bits.
TEST(ParseInt32, PinnedCases) {
  int32_t value = 77;
  EXPECT_FALSE(parse_int32("", &value));
  EXPECT_FALSE(parse_int32("- 1", &value));
  EXPECT_EQ(value, 77) << "no digits must leave the value alone";
  EXPECT_TRUE(parse_int32("  +12abc", &value));
  EXPECT_EQ(value, 12);
  // A wrapped conversion would turn 2^32 + 1 into a one-iteration count.
  EXPECT_TRUE(parse_int32("4294967297", &value));
  EXPECT_EQ(value, INT32_MAX);
  EXPECT_TRUE(parse_int32("-4294967295", &value));
  EXPECT_EQ(value, INT32_MIN);
}

}  // namespace
