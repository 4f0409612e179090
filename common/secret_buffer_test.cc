// SPDX-License-Identifier: MIT
#include "common/secret_buffer.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/program_runner.h"

#ifdef TOOLKIT_SANITIZED
// AddressSanitizer aborts on an allocation it cannot serve; these tests need calloc's
// ordinary null result to reach the code that handles it.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// More than any address space holds, 32-bit or 64-bit, so the kernel itself refuses to
// map it; yet rounding it up to pages of up to 64 KiB does not overflow.
constexpr size_t kUnmappable = SIZE_MAX - 0xffff;

// Small blocks, and blocks that grow by moving their pages, into huge pages past a
// megabyte: the bytes past `used` in the old pages must still come out zero.
TEST(SecretBuffer, StartsZeroFilledAndGrowthKeepsTheUsedBytesAndZeroFillsTheRest) {
  const size_t kMiB = 1u << 20;
  const struct {
    size_t initial, used, grown;
  } cases[] = {{8, 5, 16}, {1000, 1000, 2 * kMiB}, {2 * kMiB, 2 * kMiB - 7, 4 * kMiB + 3}};
  auto count = [](const unsigned char* from, size_t size, unsigned char value) {
    return static_cast<size_t>(std::count(from, from + size, value));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.initial) + " bytes, grown to " + std::to_string(c.grown));
    SecretBuffer buffer(c.initial);
    ASSERT_TRUE(buffer.ok());
    ASSERT_EQ(buffer.capacity(), c.initial);
    EXPECT_EQ(count(buffer.data(), c.initial, 0), c.initial);
    memset(buffer.data(), 0xaa, c.initial);
    ASSERT_TRUE(buffer.grow(c.used, c.grown));
    ASSERT_EQ(buffer.capacity(), c.grown);
    EXPECT_EQ(count(buffer.data(), c.used, 0xaa), c.used);
    EXPECT_EQ(count(buffer.data() + c.used, c.grown - c.used, 0), c.grown - c.used);
  }
}

// Refused by the kernel, or too large to round up to pages at all.
TEST(SecretBuffer, FailedGrowthLeavesTheBufferAsItWas) {
  SecretBuffer buffer(8);
  memcpy(buffer.data(), "abcdefgh", 8);
  unsigned char* before = buffer.data();
  for (size_t too_large : {kUnmappable, SIZE_MAX}) {
    EXPECT_FALSE(buffer.grow(8, too_large));
    EXPECT_EQ(buffer.data(), before);
    EXPECT_EQ(buffer.capacity(), 8u);
    EXPECT_EQ(memcmp(buffer.data(), "abcdefgh", 8), 0);
  }
}

// read_secret's limit is INT32_MAX, which no test can allocate; a small one shows the
// rule: a buffer at its limit stays as it is, so no byte is stored past its end.
TEST(SecretBuffer, DoublingStopsAtTheLimit) {
  SecretBuffer buffer(40);
  for (size_t grown : {80u, 100u}) {
    ASSERT_TRUE(double_capacity(buffer, buffer.capacity(), 100));
    EXPECT_EQ(buffer.capacity(), grown);
  }
  EXPECT_FALSE(double_capacity(buffer, 100, 100));
  EXPECT_EQ(buffer.capacity(), 100u);
}

TEST(SecretBuffer, FailedAllocationIsNotOk) {
  SecretBuffer buffer(kUnmappable);
  EXPECT_FALSE(buffer.ok());
  EXPECT_EQ(buffer.capacity(), 0u);
}

TEST(SecretBuffer, MoveHandsOverTheBlock) {
  SecretBuffer source(4);
  unsigned char* block = source.data();
  SecretBuffer target = static_cast<SecretBuffer&&>(source);
  EXPECT_EQ(target.data(), block);
  EXPECT_FALSE(source.ok());
}

struct ReadCase {
  size_t input_size;
  size_t capacity;
  WhenFull when_full;
  size_t expected_capacity;  // what read_secret leaves; it reads min(input, capacity) with kStop
};

// Input that exactly fills the buffer must never ask for more memory; one byte more
// doubles it. With kStop the rest of the input stays unread for whoever reads next.
TEST(ReadSecret, GrowsOnlyForAByteThatArrivesForAFullBuffer) {
  const ReadCase cases[] = {
      {0, 40, WhenFull::kGrow, 40},  {39, 40, WhenFull::kGrow, 40},  {40, 40, WhenFull::kGrow, 40},
      {41, 40, WhenFull::kGrow, 80}, {81, 40, WhenFull::kGrow, 160}, {100, 40, WhenFull::kStop, 40},
      {5, 0, WhenFull::kStop, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.input_size) + " bytes into " + std::to_string(c.capacity));
    const std::string input = test_bytes(c.input_size);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(write(pipe_ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(pipe_ends[1]);
    SecretBuffer buffer(c.capacity);
    size_t used = 99;
    EXPECT_EQ(read_secret(pipe_ends[0], buffer, c.when_full, &used), ReadResult::kRead);
    const size_t expected_used =
        c.when_full == WhenFull::kStop && c.input_size > c.capacity ? c.capacity : c.input_size;
    EXPECT_EQ(used, expected_used);
    EXPECT_EQ(buffer.capacity(), c.expected_capacity);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), used),
              input.substr(0, expected_used));
    char rest[128];
    EXPECT_EQ(read(pipe_ends[0], rest, sizeof rest),
              static_cast<ssize_t>(input.size() - expected_used));
    close(pipe_ends[0]);
  }
}

}  // namespace
