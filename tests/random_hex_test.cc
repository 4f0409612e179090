// SPDX-License-Identifier: MIT
// random-hex run as a user runs it, compared byte for byte; the device faults are
// staged in a /dev of its own, so the host's is never touched.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/program_runner.h"

namespace {

const std::string kRandomHex = RANDOM_HEX_PATH;

void expect_hex_of_length(const RunResult& run, size_t digits) {
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.size(), digits);
  EXPECT_EQ(run.out.find_first_not_of("0123456789abcdef"), std::string::npos) << run.out;
}

TEST(RandomHexOutput, TwoRunsDiffer) {
  RunResult first = run_program(kRandomHex, {});
  RunResult second = run_program(kRandomHex, {});
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(second.status, 0);
  EXPECT_NE(first.out, second.out);
}

// Catches bytes left unfilled or a skewed conversion. With 255 degrees of freedom the
// chi-square statistic of a fair source lies outside (140, 420) with probability
// below 1e-9.
TEST(RandomHexOutput, LargeSampleHasEvenByteCounts) {
  const int sample = 256 * 1024;
  RunResult run = run_program(kRandomHex, {std::to_string(sample)});
  expect_hex_of_length(run, 2 * sample);
  std::string bytes = from_hex(run.out);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(sample));
  double counts[256] = {};
  for (unsigned char byte : bytes) counts[byte] += 1;
  const double expected = sample / 256.0;
  double chi_square = 0;
  for (double count : counts) chi_square += (count - expected) * (count - expected) / expected;
  EXPECT_GT(chi_square, 140.0);
  EXPECT_LT(chi_square, 420.0);
}

TEST(RandomHexArguments, NonNumbersAndNegativeLengthsAreRejected) {
  const std::pair<const char*, const char*> cases[] = {{"", "Error: len must be an integer\n"},
                                                       {"abc", "Error: len must be an integer\n"},
                                                       {"-1", "Error: len must not be negative\n"}};
  for (const auto& [len, err] : cases) {
    SCOPED_TRACE(std::string("len \"") + len + "\"");
    expect_run(run_program(kRandomHex, {len}), 1, "", err);
  }
}

// Runs random-hex with `args` and `dev` over /dev, privately: its random is the
// stand-in, if any.
RunResult run_with_dev(const TempDir& dev, const std::vector<std::string>& args) {
  RunOptions options;
  options.dev = dev.path();
  return run_program(kRandomHex, args, options);
}

// A device that gives too little, or none at all: reported, and nothing printed.
// Exactly enough is not short.
TEST(RandomHexDevice, ShortReadOrMissingDeviceIsReportedAndPrintsNothing) {
  REQUIRE_PRIVATE_DEV();
  const struct {
    const char* random;  // the device's bytes; none if null
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {"12345", {}, 2, "", "Error reading /dev/random: 5 != 32, \n"},
      {"", {"8"}, 2, "", "Error reading /dev/random: 0 != 8, \n"},
      {"12345", {"5"}, 0, to_hex("12345"), ""},
      {nullptr, {}, 2, "", "Error opening /dev/random: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    TempDir dev;
    if (c.random != nullptr) dev.write_file("random", c.random);
    expect_run(run_with_dev(dev, c.args), c.status, c.out, c.err);
  }
  // A mount that leaked out of the namespace would hide this machine's own device.
  struct stat device;
  ASSERT_EQ(stat("/dev/random", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
}

// A FIFO over /dev/random, kept open here so that what the program leaves unread
// stays in the pipe: a buffered stream would take far more than it prints. The bytes
// must come out in order, as lower-case pairs without a line end, across the hex
// printer's chunks too (3000 bytes are more than it formats at a time). The length
// takes blanks, a sign and trailing text; only the first argument is looked at.
TEST(RandomHexDevice, TakesExactlyLenBytesAndPrintsThemInOrder) {
  REQUIRE_PRIVATE_DEV();
  TempDir dev;
  std::string fifo = dev.path() + "/random";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int pipe_end = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe_end, 0);
  const std::string supply = test_bytes(5000);
  const std::pair<std::vector<std::string>, size_t> cases[] = {
      {{}, 32},       {{"0"}, 0},      {{"1"}, 1}, {{" +8abc"}, 8}, {{"16", "junk", "-5"}, 16},
      {{"100"}, 100}, {{"3000"}, 3000}};
  for (const auto& [args, len] : cases) {
    SCOPED_TRACE("len " + std::to_string(len));
    ASSERT_EQ(write(pipe_end, supply.data(), supply.size()), static_cast<ssize_t>(supply.size()));
    expect_run(run_with_dev(dev, args), 0, to_hex(supply.substr(0, len)), "");
    std::string left;
    char chunk[4096];
    ssize_t got;
    while ((got = read(pipe_end, chunk, sizeof chunk)) > 0) left.append(chunk, got);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(supply.size() - left.size(), len) << "bytes taken from the device";
  }
  close(pipe_end);
}

}  // namespace
