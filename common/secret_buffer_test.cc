// SPDX-License-Identifier: MIT
#include "common/secret_buffer.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#ifdef TOOLKIT_SANITIZED
// AddressSanitizer aborts on an allocation it cannot serve; these tests need calloc's
// ordinary null result to reach the code that handles it.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// More than any address space holds, 32-bit or 64-bit, so the kernel itself refuses to
// map it; yet rounding it up to pages of up to 64 KiB does not overflow.
constexpr size_t kUnmappable = SIZE_MAX - 0xffff;

TEST(SecretBuffer, StartsZeroFilled) {
  SecretBuffer buffer(64);
  ASSERT_TRUE(buffer.ok());
  ASSERT_EQ(buffer.capacity(), 64u);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(buffer.data()[i], 0) << i;
}

TEST(SecretBuffer, GrowthKeepsTheUsedBytesAndZeroFillsTheRest) {
  SecretBuffer buffer(8);
  memcpy(buffer.data(), "abcdefgh", 8);
  ASSERT_TRUE(grow_secret_buffer(buffer, 5, 16));
  ASSERT_EQ(buffer.capacity(), 16u);
  EXPECT_EQ(memcmp(buffer.data(), "abcde", 5), 0);
  for (size_t i = 5; i < 16; ++i) EXPECT_EQ(buffer.data()[i], 0) << i;
}

TEST(SecretBuffer, FailedGrowthLeavesTheBufferAsItWas) {
  SecretBuffer buffer(8);
  memcpy(buffer.data(), "abcdefgh", 8);
  unsigned char* before = buffer.data();
  EXPECT_FALSE(grow_secret_buffer(buffer, 8, kUnmappable));
  EXPECT_EQ(buffer.data(), before);
  EXPECT_EQ(buffer.capacity(), 8u);
  EXPECT_EQ(memcmp(buffer.data(), "abcdefgh", 8), 0);
}

TEST(SecretBuffer, FailedAllocationIsNotOk) {
  SecretBuffer buffer(kUnmappable);
  EXPECT_FALSE(buffer.ok());
  EXPECT_EQ(buffer.capacity(), 0u);
}

// Large blocks are mapped and grow by moving their pages; the bytes past `used` in the
// old pages must still come out zero, as they do from a copy.
TEST(SecretBuffer, GrowthOfMappedBlocksKeepsUsedBytesAndZeroFillsTheRest) {
  const size_t kMapped = 2u << 20;
  SecretBuffer buffer(1000);
  memset(buffer.data(), 0xaa, 1000);
  ASSERT_TRUE(grow_secret_buffer(buffer, 1000, kMapped));
  memset(buffer.data() + 1000, 0xbb, kMapped - 1000);
  ASSERT_TRUE(grow_secret_buffer(buffer, kMapped - 7, 2 * kMapped + 3));
  ASSERT_EQ(buffer.capacity(), 2 * kMapped + 3);
  size_t wrong = 0;
  for (size_t i = 0; i < buffer.capacity(); ++i) {
    unsigned char expected = i < 1000 ? 0xaa : i < kMapped - 7 ? 0xbb : 0;
    wrong += buffer.data()[i] != expected;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(SecretBuffer, FailedGrowthOfAMappedBlockLeavesItAsItWas) {
  const size_t kMapped = 2u << 20;
  SecretBuffer buffer(kMapped);
  ASSERT_TRUE(buffer.ok());
  buffer.data()[kMapped - 1] = 0x42;
  for (size_t too_large : {kUnmappable, SIZE_MAX}) {
    EXPECT_FALSE(grow_secret_buffer(buffer, kMapped, too_large));
    ASSERT_EQ(buffer.capacity(), kMapped);
    EXPECT_EQ(buffer.data()[kMapped - 1], 0x42);
  }
}

TEST(SecretBuffer, MoveHandsOverTheBlock) {
  SecretBuffer source(4);
  unsigned char* block = source.data();
  SecretBuffer target = static_cast<SecretBuffer&&>(source);
  EXPECT_EQ(target.data(), block);
  EXPECT_FALSE(source.ok());
}

}  // namespace
