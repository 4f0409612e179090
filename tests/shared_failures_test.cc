// SPDX-License-Identifier: MIT
// Failures every program meets the same way, a row per program and fault: output
// that cannot be written (full, closed, a reader gone or a file-size limit, with
// SIGPIPE and SIGXFSZ ignored as a caller may), a libgcrypt older than the programs
// need (a stand-in that reports an old version), a derivation the library refuses
// (or FIPS mode does), memory that runs out under an address-space limit, and input
// that cannot be read. Each must end with its own status and message and print nothing
// on standard output but what a regular file keeps. A small stack is no fault, nor is
// input that comes late on a non-blocking pipe (an event loop's): the result comes as
// ever. Where the code is shared, one program stands for all.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/program_runner.h"

namespace {

// clang-format off
enum class Fault { kFull, kClosed, kReaderGone, kFileLimit, kOldLibrary, kRefused, kFips, kStack,
                   kLate, kMemoryLimit, kEndlessInput, kDirectoryInput };
// clang-format on

struct FailureCase {
  const char* name;  // the test's name
  std::string program;
  Fault fault;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string err;
  std::string out = "";
  bool input_read_first = false;  // the whole input is read before the fault shows
};

const std::string kFull = "Error writing output: No space left on device\n";
const std::string kClosed = "Error writing output: Bad file descriptor\n";
const std::string kOld = "libgcrypt version mismatch\n";
const std::string kNoMemory = "Error allocating memory\n";
const std::string kRefused = std::string("Error: key derivation failed: ") +
                             gcry_strerror(gcry_error(GPG_ERR_INV_VALUE)) + "\n";
const std::string kDeriveKey = DERIVE_KEY_PATH;
const std::string kCalibrate = CALIBRATE_ITERATIONS_PATH;
const std::string kRandomHex = RANDOM_HEX_PATH;
const std::vector<std::string> kDerive = {"73616c74", "1", "20"};
const std::string kKeyLine = "0c60c80f961f0e71f3a9b524af6012062fe037a6\n";  // RFC 6070
const std::vector<std::string> kNegativeTarget = {"-1"};                    // prints 1 at once
const std::vector<std::string> kShortTarget = {"2000"};
const std::vector<std::string> kDefaultLength = {};
const std::vector<std::string> kFourBytes = {"4"};

const FailureCase kCases[] = {
    {"DeriveKeyFullOutput", kDeriveKey, Fault::kFull, kDerive, "password\n", 4, kFull},
    {"DeriveKeyClosedOutput", kDeriveKey, Fault::kClosed, kDerive, "password\n", 4, kClosed},
    // The file keeps the 40 bytes that the limit lets through.
    {"DeriveKeyFileSizeLimit", kDeriveKey, Fault::kFileLimit, kDerive, "password\n", 4,
     "Error writing output: File too large\n", kKeyLine.substr(0, 40)},
    // The library is started only once the passphrase has been read, so an empty one is
    // still reported as such.
    {"DeriveKeyOldLibrary", kDeriveKey, Fault::kOldLibrary, kDerive,
     "a passphrase of some length\n", 2, kOld, "", true},
    {"DeriveKeyOldLibraryEmptyPassphrase", kDeriveKey, Fault::kOldLibrary, kDerive, "", 1,
     "Error: password is empty\n"},
    {"DeriveKeyRefusedDerivation", kDeriveKey, Fault::kRefused, kDerive, "password\n", 5, kRefused},
    // Refused by libgcrypt 1.10's FIPS rules (a passphrase under 14 bytes) and 1.11's
    // (a salt under 16 bytes, a count under 1000) alike; 1.12's derives the key, which
    // is then expected (see kFips below).
    {"DeriveKeyFipsMode", kDeriveKey, Fault::kFips, kDerive, "password\n", 5,
     kRefused.substr(0, kRefused.size() - 1) + " (FIPS mode)\n"},
    {"DeriveKeySmallStack", kDeriveKey, Fault::kStack, kDerive, "password\n", 0, "", kKeyLine},
    {"DeriveKeyLateInput", kDeriveKey, Fault::kLate, kDerive, "password\n", 0, "", kKeyLine},
    // A passphrase too large to grow into; a result too large, where 2^32 + 1 saturates
    // to INT32_MAX bytes rather than wrapping to 1.
    {"DeriveKeyEndlessPassphrase", kDeriveKey, Fault::kEndlessInput, kDerive, "", 3, kNoMemory},
    {"DeriveKeyHugeLength",
     kDeriveKey,
     Fault::kMemoryLimit,
     {"73616c74", "1", "2147483647"},
     "password\n",
     3,
     kNoMemory},
    {"DeriveKeyWrappingLength",
     kDeriveKey,
     Fault::kMemoryLimit,
     {"73616c74", "1", "4294967297"},
     "password\n",
     3,
     kNoMemory},
    {"DeriveKeyUnreadableInput", kDeriveKey, Fault::kDirectoryInput, kDerive, "", 1,
     "Error: cannot read password: Is a directory\n"},
    {"CalibrateIterationsFullOutput", kCalibrate, Fault::kFull, kNegativeTarget, "", 4, kFull},
    {"CalibrateIterationsClosedOutput", kCalibrate, Fault::kClosed, kNegativeTarget, "", 4,
     kClosed},
    {"CalibrateIterationsOldLibrary", kCalibrate, Fault::kOldLibrary, kShortTarget, "", 2, kOld},
    // A refused derivation takes no time at all; timing it would give a count 1000 times
    // too large.
    {"CalibrateIterationsRefusedDerivation", kCalibrate, Fault::kRefused, kShortTarget, "", 5,
     kRefused},
    {"CalibrateIterationsSmallStack", kCalibrate, Fault::kStack, kNegativeTarget, "", 0, "", "1\n"},
    {"RandomHexFullOutput", kRandomHex, Fault::kFull, kDefaultLength, "", 4, kFull},
    {"RandomHexClosedOutput", kRandomHex, Fault::kClosed, kFourBytes, "", 4, kClosed},
    {"RandomHexReaderGone", kRandomHex, Fault::kReaderGone, kFourBytes, "", 4,
     "Error writing output: Broken pipe\n"},
    {"RandomHexHugeLength", kRandomHex, Fault::kMemoryLimit, {"2147483647"}, "", 3, kNoMemory},
    {"RandomHexWrappingLength", kRandomHex, Fault::kMemoryLimit, {"4294967297"}, "", 3, kNoMemory},
};

// gtest shows a case by its name, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SharedFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(SharedFailures, EndWithTheirOwnStatusAndPrintNothing) {
  const FailureCase& c = GetParam();
  struct {
    int status;
    std::string out, err;
  } expected = {c.status, c.out, c.err};
  int probe = 0;
  RunOptions options;
  options.stdin_bytes = c.input;
  options.ignored_signals = {SIGPIPE, SIGXFSZ};
  int pipe_ends[2] = {-1, -1};
  switch (c.fault) {
    case Fault::kFull:
      options.stdout_path = "/dev/full";
      break;
    case Fault::kClosed:
      options.close_stdout = true;
      break;
    case Fault::kReaderGone:
      ASSERT_EQ(pipe(pipe_ends), 0);
      close(pipe_ends[0]);
      options.stdout_path = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
      break;
    case Fault::kFileLimit:  // room for the message on standard error, a file too
      SKIP_UNDER_SANITIZERS("a resource limit");
      options.limits = {{RLIMIT_FSIZE, 40}};
      break;
    case Fault::kOldLibrary:
      SKIP_UNDER_SANITIZERS("LD_PRELOAD");
      options.environment = {std::string("LD_PRELOAD=") + PRELOAD_OLD_GCRYPT};
      break;
    case Fault::kRefused:
      SKIP_UNDER_SANITIZERS("LD_PRELOAD");
      options.environment = {std::string("LD_PRELOAD=") + PRELOAD_FAILING_KDF};
      break;
    case Fault::kFips:
      options.environment = {"LIBGCRYPT_FORCE_FIPS_MODE=1"};
      // What FIPS mode refuses is each libgcrypt release's rule: the installed one says.
      probe = run_program(FIPS_KDF_PROBE_PATH, {"password", "salt", "1", "20"}, options).status;
      ASSERT_TRUE(probe == 0 || probe == 1) << "the FIPS probe failed: " << probe;
      if (probe == 0) expected = {0, kKeyLine, ""};
      break;
    case Fault::kStack:
      SKIP_UNDER_SANITIZERS("a resource limit");
      SKIP_UNDER_EMULATOR("a stack limit");
      options.limits = {{RLIMIT_STACK, 64 << 10}};
      break;
    case Fault::kLate:
      options.while_waiting = [](pid_t) {};
      options.nonblocking_stdin = true;
      break;
    case Fault::kEndlessInput:
      options.stdin_path = "/dev/zero";
      [[fallthrough]];
    case Fault::kMemoryLimit:
      SKIP_UNDER_SANITIZERS("a resource limit");
      SKIP_UNDER_EMULATOR("an address-space limit");
      options.limits = {{RLIMIT_AS, 96u << 20}};
      break;
    case Fault::kDirectoryInput:
      options.stdin_path = "/";
      break;
  }
  RunResult run = run_program(c.program, c.args, options);
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  expect_run(run, expected.status, expected.out, expected.err);
  if (c.input_read_first) {
    EXPECT_EQ(run.stdin_consumed, static_cast<off_t>(c.input.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, SharedFailures, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
