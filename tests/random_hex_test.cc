// SPDX-License-Identifier: MIT
// random-hex run as a user runs it, compared byte for byte; the device faults are
// staged in a /dev of its own, so the host's is never touched.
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

// The length is the first argument read as %d reads it: blanks, a sign and trailing
// text are taken, and what follows it is ignored; no number, or a negative one, is
// refused. 3000 bytes are more than the hex printer formats at a time.
TEST(RandomHexArguments, LengthIsTheFirstArgumentReadAsPercentD) {
  const std::string not_integer = "Error: len must be an integer\n";
  const struct {
    std::vector<std::string> args;
    size_t digits;
    std::string err;  // refused with status 1 when not empty
  } cases[] = {{{}, 64, ""},
               {{"0"}, 0, ""},
               {{" +8abc"}, 16, ""},
               {{"16", "junk", "-5"}, 32, ""},
               {{"3000"}, 6000, ""},
               {{""}, 0, not_integer},
               {{"abc"}, 0, not_integer},
               {{"-1"}, 0, "Error: len must not be negative\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : "len \"" + c.args[0] + "\"");
    RunResult run = run_program(kRandomHex, c.args);
    if (c.err.empty()) {
      expect_hex_of_length(run, c.digits);
    } else {
      expect_run(run, 1, "", c.err);
    }
  }
}

// Only the kernel's random device, character device 1,8 or 1,9, is read: a missing
// one, a file, a FIFO that nobody writes to (which must not hold the open) or a wrong
// node bound over it (as a container's /dev may have) is refused, and nothing printed.
// A device stands in through a link to this process's standard input, opened before
// the /dev of its own hides the real one. The fault rows read the real /dev: its open
// yields standard input, so that the node checked by path would be another; fstat
// fails; or the device ends after one byte of the five asked.
TEST(RandomHexDevice, OnlyTheKernelsRandomDeviceIsRead) {
  REQUIRE_PRIVATE_DEV();
  const std::string not_random = "Error reading /dev/random: not the kernel's random device\n";
  const struct {
    const char* file;    // the stand-in's bytes, if any
    const char* device;  // or the device it is, or "fifo"
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> faults = {};  // the fault injector's settings
  } cases[] = {
      {nullptr, nullptr, {}, 2, "Error opening /dev/random: No such file or directory\n"},
      {"12345", nullptr, {"5"}, 2, not_random},
      {nullptr, "fifo", {}, 2, not_random},
      {nullptr, "/dev/null", {}, 2, not_random},
      {nullptr, "/dev/zero", {}, 2, not_random},
      {nullptr, "/dev/full", {}, 2, not_random},
      {nullptr, "/dev/random", {"0"}, 0, ""},
      {nullptr, "/dev/urandom", {"0"}, 0, ""},
      {nullptr,
       "/dev/zero",
       {},
       2,
       not_random,
       {"FAULT_FUNCTION=open", "FAULT_N=1", "FAULT_ERRNO=0"}},
      {nullptr,
       nullptr,
       {},
       2,
       "Error reading /dev/random: Input/output error\n",
       {"FAULT_FUNCTION=fstat", "FAULT_N=1", "FAULT_ERRNO=5"}},
      {nullptr,
       nullptr,
       {"5"},
       2,
       "Error reading /dev/random: 1 != 5, \n",
       {"FAULT_SHORT_IO=1", "FAULT_FUNCTION=read", "FAULT_N=2", "FAULT_ERRNO=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device != nullptr ? c.device
                             : c.file != nullptr ? "a file"
                                                 : "none") +
                 (c.faults.empty() ? "" : ", " + c.faults[0]));
    TempDir dev;
    RunOptions options;
    options.timeout = std::chrono::seconds(10);
    options.environment = c.faults;
    const std::string device = c.device != nullptr ? c.device : "";
    if (!device.empty() && device != "fifo") options.stdin_path = device;
    if (!c.faults.empty()) {
#ifdef TOOLKIT_SANITIZED
      continue;  // LD_PRELOAD, which the sanitizer runtimes cannot run under
#endif
      options.environment.push_back("LD_PRELOAD=" PRELOAD_FAULT_INJECTION);
    } else {
      options.dev = dev.path();
      const std::string random = dev.path() + "/random";
      if (c.file != nullptr) dev.write_file("random", c.file);
      if (device == "fifo") {
        ASSERT_EQ(mkfifo(random.c_str(), 0600), 0);
      } else if (options.stdin_path) {
        ASSERT_EQ(symlink("/proc/self/fd/0", random.c_str()), 0);
      }
    }
    expect_run(run_program(kRandomHex, c.args, options), c.status, "", c.err);
  }
  // A mount that leaked out of the namespace would hide this machine's own device.
  struct stat device;
  ASSERT_EQ(stat("/dev/random", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
}

}  // namespace
