// SPDX-License-Identifier: MIT
// derive-key run as a user runs it: arguments, standard input, and everything it
// prints and returns, compared byte for byte.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "common/crypto.h"
#include "tests/program_runner.h"

namespace {

const std::string kDeriveKey = DERIVE_KEY_PATH;
const std::string kSaltHex = "73616c74";  // "salt"

RunResult derive(const std::vector<std::string>& args, const std::string& passphrase_input,
                 RunOptions options = {}) {
  options.stdin_bytes = passphrase_input;
  return run_program(kDeriveKey, args, options);
}

// An independent implementation to compare with: OpenSSL's PBKDF2.
std::string openssl_key_line(const std::string& passphrase, const std::string& salt_hex,
                             int iterations, int length) {
  return openssl_pbkdf2_sha1_hex(passphrase, salt_hex, iterations, length) + "\n";
}

TEST(DeriveKeyUsage, WrongArgumentCountNamesTheProgramAsInvoked) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"00", "1"}, {"00", "1", "1", "extra"}}) {
    RunOptions options;
    options.argv0 = "./my-derive";
    RunResult run = derive(args, "secret\n", options);
    expect_run(run, 10, "", "usage: ./my-derive salt count len <passwd >binary_key_iv\n");
    EXPECT_EQ(run.stdin_consumed, 0) << "standard input must stay untouched";
  }
}

TEST(DeriveKeyArguments, RejectedInTheOrderOfTheChecks) {
  const std::string salt_error = "(it must be a hexadecimal string)\n";
  const std::string count_error = "Error: count must be a positive integer\n";
  const std::string len_error = "Error: result_len must be a positive integer\n";
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"", "1", "1"}, "Error:  is not a valid salt " + salt_error},
      {{"zz", "0", "0"}, "Error: zz is not a valid salt " + salt_error},
      {{"g1", "1", "1"}, "Error: g1 is not a valid salt " + salt_error},
      {{"1zz", "1", "1"}, "Error: 1zz is not a valid salt " + salt_error},
      {{"00", "0", "0"}, count_error},
      {{"00", "-1", "1"}, count_error},
      {{"00", "", "1"}, count_error},
      {{"00", "abc", "1"}, count_error},
      // Wrapped to 32 bits this would be 1; saturated it is negative.
      {{"00", "-4294967295", "1"}, count_error},
      {{"00", "1", "0"}, len_error},
      {{"00", "1", "-5"}, len_error},
      {{"00", "1", ""}, len_error},
      {{"00", "1", "x"}, len_error},
      {{"00", "1", "-4294967295"}, len_error},
  };
  for (const auto& c : cases) {
    RunResult run = derive(c.args, "secret\n");
    expect_run(run, 1, "", c.err);
    EXPECT_EQ(run.stdin_consumed, 0) << "arguments are checked before the passphrase is read";
  }
}

TEST(DeriveKeyArguments, NumbersTakeBlanksSignsAndTrailingText) {
  RunResult plain = derive({kSaltHex, "2", "12"}, "password\n");
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out.size(), 25u);
  expect_run(derive({kSaltHex, " +2", "12abc"}, "password\n"), 0, plain.out, "");
}

TEST(DeriveKeyPassphrase, EmptyInputIsRejected) {
  for (const std::string& input : {std::string(""), std::string("\n"), std::string("x")}) {
    expect_run(derive({kSaltHex, "1", "20"}, input), 1, "", "Error: password is empty\n");
  }
}

// RFC 6070: "password", "salt", one iteration.
TEST(DeriveKeyPassphrase, LastByteIsDroppedWhateverItIs) {
  const std::string expected = "0c60c80f961f0e71f3a9b524af6012062fe037a6\n";
  expect_run(derive({kSaltHex, "1", "20"}, "password\n"), 0, expected, "");
  expect_run(derive({kSaltHex, "1", "20"}, "passwordX"), 0, expected, "");
}

TEST(DeriveKeyPassphrase, InnerLineFeedsAndZeroBytesArePartOfIt) {
  for (const std::string& passphrase :
       {std::string("pass\nword"), std::string("pass\0word", 9), std::string("\0\0\0", 3)}) {
    RunResult run = derive({kSaltHex, "3", "20"}, passphrase + "\n");
    expect_run(run, 0, openssl_key_line(passphrase, kSaltHex, 3, 20), "");
  }
}

// The passphrase buffer starts at 40 bytes and doubles when a byte arrives for a full one.
TEST(DeriveKeyPassphrase, BufferGrowthBoundaries) {
  for (size_t input_size : {39u, 40u, 41u, 79u, 80u, 81u, 161u, 5000u}) {
    std::string passphrase;
    for (size_t i = 0; i + 1 < input_size; ++i) passphrase += static_cast<char>('!' + i % 90);
    RunResult run = derive({kSaltHex, "2", "20"}, passphrase + "\n");
    expect_run(run, 0, openssl_key_line(passphrase, kSaltHex, 2, 20), "");
  }
}

// Past a megabyte the buffer is mapped memory that grows by moving its pages: the
// sizes where it is first mapped (by a copy), exactly full, then moved once and twice.
TEST(DeriveKeyPassphrase, GrowthByMovingPagesKeepsEveryByte) {
  static const bool initialised = init_crypto_library();
  ASSERT_TRUE(initialised);
  for (size_t input_size : {655361u, 1310720u, 1310721u, 3000000u}) {
    std::string passphrase(input_size - 1, '\0');
    for (size_t i = 0; i < passphrase.size(); ++i) {
      passphrase[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    unsigned char key[20];
    ASSERT_EQ(derive_pbkdf2_sha1(reinterpret_cast<const unsigned char*>(passphrase.data()),
                                 static_cast<int32_t>(passphrase.size()),
                                 reinterpret_cast<const unsigned char*>("salt"), 4, 1, 20, key),
              0u);
    RunResult run = derive({kSaltHex, "1", "20"}, passphrase + "\n");
    expect_run(run, 0, to_hex(std::string(reinterpret_cast<char*>(key), 20)) + "\n", "");
  }
}

TEST(DeriveKeyOutput, LengthOneAndLongerResultsExtendShorterOnes) {
  RunResult one = derive({kSaltHex, "5", "1"}, "password\n");
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(one.out.size(), 3u);
  RunResult longest = derive({kSaltHex, "5", "100"}, "password\n");
  ASSERT_EQ(longest.status, 0);
  ASSERT_EQ(longest.out.size(), 201u);
  for (int length : {1, 20, 21, 40, 64}) {
    RunResult run = derive({kSaltHex, "5", std::to_string(length)}, "password\n");
    expect_run(run, 0, longest.out.substr(0, 2 * length) + "\n", "");
  }
}

// Project Wycheproof's PBKDF2-HMAC-SHA1 vectors, the six of RFC 6070 among them.
TEST(DeriveKeyVectors, WycheproofAndRfc6070) {
  std::ifstream file(std::string(VECTORS_DIR) + "/pbkdf2_hmacsha1_test.json");
  nlohmann::json vectors = nlohmann::json::parse(file);
  int checked = 0;
  int rfc6070 = 0;
  for (const auto& group : vectors["testGroups"]) {
    for (const auto& test : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(test["tcId"].get<int>()));
      std::string passphrase = from_hex(test["password"].get<std::string>());
      RunResult run = derive(
          {test["salt"].get<std::string>(), std::to_string(test["iterationCount"].get<int>()),
           std::to_string(test["dkLen"].get<int>())},
          passphrase + "\n");
      if (passphrase.empty()) {
        expect_run(run, 1, "", "Error: password is empty\n");
        continue;
      }
      expect_run(run, 0, test["dk"].get<std::string>() + "\n", "");
      ++checked;
      for (const auto& flag : test["flags"]) rfc6070 += flag == "Rfc6070";
    }
  }
  EXPECT_EQ(checked, 63);
  EXPECT_EQ(rfc6070, 6);
}

TEST(DeriveKeyFailures, AllocationFailuresUnderAMemoryLimit) {
  SKIP_UNDER_SANITIZERS("a resource limit");
  SKIP_UNDER_EMULATOR("an address-space limit");
  RunOptions options;
  options.limits = {{RLIMIT_AS, 96u << 20}};
  // A passphrase too large to grow into under the limit.
  expect_run(derive({kSaltHex, "1", "20"}, std::string(128u << 20, 'p'), options), 3, "",
             "Error allocating memory\n");
  // A result buffer too large; 2^32 + 1 saturates to INT32_MAX bytes rather than wrapping to 1.
  for (const char* length : {"2147483647", "4294967297"}) {
    expect_run(derive({kSaltHex, "1", length}, "password\n", options), 3, "",
               "Error allocating memory\n");
  }
}

TEST(DeriveKeyFailures, UnreadableInputIsNotTheEndOfThePassphrase) {
  TempDir directory;
  RunOptions options;
  options.stdin_path = directory.path();
  expect_run(derive({kSaltHex, "1", "20"}, "", options), 1, "",
             "Error: cannot read password: Is a directory\n");
}

// Runs `program` with the residue scanner preloaded, looking for `secrets`, and
// returns its report.
std::string scan_for_residue(const std::string& program, const std::vector<std::string>& args,
                             const std::string& input, const std::vector<std::string>& secrets,
                             RunResult* run) {
  TempDir scratch;
  std::string masked;
  for (const std::string& secret : secrets) {
    std::string record;
    for (int i = 0; i < 4; ++i) record += static_cast<char>((secret.size() >> (8 * i)) & 0xff);
    record += secret;
    for (char& c : record) c = static_cast<char>(c ^ 0x5a);
    masked += record;
  }
  RunOptions options;
  options.stdin_bytes = input;
  options.environment = {std::string("LD_PRELOAD=") + PRELOAD_RESIDUE_SCAN,
                         "RESIDUE_NEEDLES=" + scratch.write_file("needles", masked),
                         "RESIDUE_REPORT=" + scratch.path() + "/report"};
  *run = run_program(program, args, options);
  return read_file(scratch.path() + "/report");
}

TEST(DeriveKeySecrets, NoCopyOfPassphraseOrKeySurvivesInMemory) {
  SKIP_UNDER_SANITIZERS("LD_PRELOAD");
  const std::string salt_hex = "000102030405060708090a0b0c0d0e0f";
  std::string passphrases[3];
  const size_t lengths[3] = {24, 300, 800};
  for (int p = 0; p < 3; ++p) {
    for (size_t i = 0; i < lengths[p]; ++i) {
      passphrases[p] += static_cast<char>('A' + (i * 7 + p) % 57);
    }
  }
  passphrases[1][150] = '\0';
  for (const std::string& passphrase : passphrases) {
    for (const char* length : {"32", "40"}) {
      SCOPED_TRACE("passphrase of " + std::to_string(passphrase.size()) + " bytes, len " + length);
      std::vector<std::string> args = {salt_hex, "1000", length};
      RunResult plain = derive(args, passphrase + "\n");
      ASSERT_EQ(plain.status, 0);
      std::string key_hex = plain.out.substr(0, plain.out.size() - 1);
      RunResult scanned;
      std::string report = scan_for_residue(kDeriveKey, args, passphrase + "\n",
                                            {passphrase, from_hex(key_hex), key_hex}, &scanned);
      EXPECT_EQ(scanned.out, plain.out);
      EXPECT_NE(report.find("for 3 needles; found 0\n"), std::string::npos) << report;
    }
  }
}

// The scanner itself must be able to fail, or the test above proves nothing.
TEST(DeriveKeySecrets, ResidueScannerFindsAnUnwipedPassphrase) {
  SKIP_UNDER_SANITIZERS("LD_PRELOAD");
  const std::string passphrase = "an unwiped passphrase, easy to find";
  RunResult run;
  std::string report = scan_for_residue(LEAKY_READER_PATH, {}, passphrase, {passphrase}, &run);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(report.find("found needle 0"), std::string::npos) << report;
  EXPECT_EQ(report.find("found 0\n"), std::string::npos) << report;
}

// How a program is started for a look at it while it waits for its input.
struct WaitingRun {
  std::string program;
  std::vector<std::string> args;
  uid_t user;                     // started as this user
  std::optional<rlim_t> memlock;  // RLIMIT_MEMLOCK in bytes
  bool device_is_fifo;            // /dev/random a FIFO nobody writes to (own mount namespace)
  std::string input;              // fed once it waits, and the run finished; or killed if empty
};

// What another process sees of a waiting program: the owner of /proc/PID/status (root
// once the program is non-dumpable, whoever started it), its locked memory, and how the
// run ended once fed.
struct WhileWaiting {
  uid_t owner = static_cast<uid_t>(-1);
  long locked_kb = -1;
  RunResult finished;
};

// The value of a "Name:\t... kB" line of /proc/PID/status, or -1.
long status_field(const std::string& status, const std::string& name) {
  size_t at = status.find("\n" + name + ":");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + name.size() + 2);
}

[[noreturn]] void start_waiting(const WaitingRun& run, const std::string& fifo, int in, int out,
                                int err) {
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (run.device_is_fifo && (unshare(CLONE_NEWNS) != 0 ||
                             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                             mount(fifo.c_str(), "/dev/random", nullptr, MS_BIND, nullptr) != 0)) {
    _exit(125);
  }
  if (run.memlock) {
    struct rlimit limit = {*run.memlock, *run.memlock};
    if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) _exit(124);
  }
  if (setgroups(0, nullptr) != 0 || setgid(run.user) != 0 || setuid(run.user) != 0) _exit(126);
  std::vector<char*> argv;
  std::vector<std::string> copies = run.args;
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(run.program.c_str(), argv.data());
  _exit(127);
}

WhileWaiting watch_while_waiting(const WaitingRun& run) {
  TempDir scratch;
  std::string fifo = scratch.path() + "/random";
  if (run.device_is_fifo) mkfifo(fifo.c_str(), 0666);
  int feed[2];
  WhileWaiting seen;
  if (pipe(feed) != 0) return seen;
  int out = open((scratch.path() + "/out").c_str(), O_WRONLY | O_CREAT, 0600);
  int err = open((scratch.path() + "/err").c_str(), O_WRONLY | O_CREAT, 0600);
  pid_t child = fork();
  if (child == 0) {
    close(feed[1]);
    start_waiting(run, fifo, feed[0], out, err);
  }
  close(feed[0]);
  close(out);
  close(err);
  const std::string proc = "/proc/" + std::to_string(child);
  // Poll for a second: until the program has been started and sleeps waiting for its
  // input (its owner turns to root before that if it is non-dumpable; an ordinary
  // program's never does).
  for (int tries = 0; tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::error_code error;
    struct stat info;
    if (std::filesystem::read_symlink(proc + "/exe", error) != run.program ||
        stat((proc + "/status").c_str(), &info) != 0) {
      continue;
    }
    seen.owner = info.st_uid;
    std::string status = read_file(proc + "/status");
    seen.locked_kb = status_field(status, "VmLck");
    if (status.find("\nState:\tS") != std::string::npos) break;
  }
  if (!run.input.empty()) {
    (void)!write(feed[1], run.input.data(), run.input.size());
  } else {
    kill(child, SIGKILL);
  }
  close(feed[1]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  seen.finished.status =
      WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  seen.finished.out = read_file(scratch.path() + "/out");
  seen.finished.err = read_file(scratch.path() + "/err");
  return seen;
}

// Non-dumpable from the first step: another process of the same user can read neither
// the passphrase nor the random bytes. The secret buffers are locked, and where the
// lock limit forbids it the program goes on as before, without a word.
TEST(ProgramSecrets, ProtectedWhileWaitingForInput) {
  SKIP_UNDER_SANITIZERS("a resource limit");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start the programs as another user";
  const uid_t nobody = 65534;
  // Copies where an unprivileged user can read and run them (the build tree may not be).
  TempDir place;
  std::filesystem::permissions(place.path(), std::filesystem::perms(0755));
  auto reachable = [&](const std::string& path) {
    std::string copy = place.path() + "/" + std::filesystem::path(path).filename().string();
    std::filesystem::copy_file(path, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
  };
  const std::string derive_key = reachable(kDeriveKey);
  const std::string random_hex = reachable(RANDOM_HEX_PATH);
  const std::vector<std::string> args = {"00", "1", "20"};
  const std::string key_line = openssl_key_line("secret", "00", 1, 20);
  const struct {
    WaitingRun run;
    uid_t owner;
    bool locked;
    int status;
    std::string out;
  } cases[] = {
      // cat is an ordinary dumpable process: the check can tell the two apart.
      {{"/usr/bin/cat", {}, nobody, {}, false, ""}, nobody, false, 128 + SIGKILL, ""},
      {{derive_key, args, nobody, {}, false, ""}, 0, true, 128 + SIGKILL, ""},
      {{derive_key, args, 0, {}, false, "secret\n"}, 0, true, 0, key_line},
      {{derive_key, args, nobody, 0, false, "secret\n"}, 0, false, 0, key_line},
      {{random_hex, {}, nobody, {}, true, ""}, 0, true, 128 + SIGKILL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run.program + " as " + std::to_string(c.run.user) +
                 (c.run.memlock ? " with a lock limit of 0" : ""));
    WhileWaiting seen = watch_while_waiting(c.run);
    EXPECT_EQ(seen.owner, c.owner);
    if (c.run.program != "/usr/bin/cat") {
      EXPECT_EQ(seen.locked_kb > 0, c.locked) << "VmLck: " << seen.locked_kb << " kB";
    }
    expect_run(seen.finished, c.status, c.out, "");
  }
}

// Whether `program`, run under strace, makes itself undumpable before its first read
// of standard input. Needs no privilege, unlike the test above.
bool undumpable_before_reading(const std::string& program, const std::vector<std::string>& args) {
  TempDir scratch;
  const std::string trace = scratch.path() + "/trace";
  std::vector<std::string> strace_args = {"-f", "-e", "trace=prctl,read", "-o", trace, program};
  strace_args.insert(strace_args.end(), args.begin(), args.end());
  RunOptions options;
  options.stdin_bytes = "password\n";
#ifdef TOOLKIT_SANITIZED
  // LeakSanitizer cannot run under ptrace, and fails the run at its end.
  options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
#endif
  RunResult run = run_program("/usr/bin/strace", strace_args, options);
  EXPECT_EQ(run.status, 0) << run.err;
  // strace names the argument 0 SUID_DUMP_DISABLE, older versions print the number.
  static const std::regex undumpable(R"(prctl\(PR_SET_DUMPABLE, (0|SUID_DUMP_DISABLE)[,)])");
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, undumpable)) return true;
    if (line.find(" read(0,") != std::string::npos) return false;
  }
  return false;
}

TEST(DeriveKeySecrets, MadeUndumpableBeforeThePassphraseIsRead) {
  SKIP_UNDER_EMULATOR("strace");
  // cat reads standard input and never turns dumping off: the check can tell them apart.
  EXPECT_FALSE(undumpable_before_reading("/usr/bin/cat", {}));
  EXPECT_TRUE(undumpable_before_reading(kDeriveKey, {kSaltHex, "1", "20"}));
}

}  // namespace
