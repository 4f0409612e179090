// SPDX-License-Identifier: MIT
#ifndef TESTS_PROGRAM_RUNNER_H_
#define TESTS_PROGRAM_RUNNER_H_

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Skips a test that needs LD_PRELOAD or a resource limit in the sanitizer build, whose
// runtimes cannot run under either; say which with a string literal.
#ifdef TOOLKIT_SANITIZED
#define SKIP_UNDER_SANITIZERS(why) \
  GTEST_SKIP() << "needs " why ", which the sanitizer runtimes cannot run under"
#else
#define SKIP_UNDER_SANITIZERS(why) (void)0
#endif

// Skips a test that cannot hold when the programs run under an emulator (qemu-user):
// ptrace, valgrind, a resource limit that would land on the emulator itself, or the
// emulator's own words on standard error. Say which with a string literal.
#define SKIP_UNDER_EMULATOR(why)   \
  if (!program_launcher().empty()) \
  GTEST_SKIP() << "needs " why ", which does not hold under the emulator " << program_launcher()[0]

// Skips a test whose programs need a /dev of their own (RunOptions::dev) where this
// process can make no private mount namespace, neither as root nor in a user namespace.
#define REQUIRE_PRIVATE_DEV()                                                                 \
  if (!private_dev_possible())                                                                \
  GTEST_SKIP() << "needs a private mount namespace, which neither root nor a user namespace " \
                  "gives here"

// How a program under test is started.
struct RunOptions {
  std::string stdin_bytes;                 // fed from a file, so any size works without deadlock
  std::optional<std::string> stdin_path;   // open this (a directory, say) as stdin instead
  std::optional<std::string> stdout_path;  // write stdout here (e.g. /dev/full) instead
  bool close_stdout = false;               // start with file descriptor 1 closed
  std::vector<std::string> environment;    // extra NAME=value entries
  std::vector<std::pair<int, rlim_t>> limits;        // setrlimit(resource, value) for both limits
  std::vector<int> ignored_signals;                  // started with these signals ignored
  std::optional<std::string> argv0;                  // argv[0] when it should differ from the path
  std::optional<std::chrono::milliseconds> timeout;  // killed with SIGKILL when still running
  std::optional<uid_t> user;                         // started as this user and group (needs root)
  std::optional<std::string> dev;                    // a directory bound over /dev, privately
  // Called with the program's pid once it sleeps waiting for its input (standard input
  // is then a pipe, fed stdin_bytes after the call).
  std::function<void(pid_t)> while_waiting;
  bool nonblocking_stdin = false;  // with while_waiting: the pipe is left O_NONBLOCK
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  off_t stdin_consumed = 0;  // how far the program read into its stdin file
  bool timed_out = false;    // killed after RunOptions::timeout
};

// What runs this build's programs: empty where they run natively, else the emulator
// command (CMAKE_CROSSCOMPILING_EMULATOR) that run_program puts in front of them.
const std::vector<std::string>& program_launcher();

// Runs `path` with `args` and returns what it printed and its status. A program built
// for the machine the tests are built for is started through program_launcher().
RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Whether RunOptions::dev works here.
bool private_dev_possible();

// Expects `run` to have ended with `status`, printing exactly `out` and `err`.
void expect_run(const RunResult& run, int status, const std::string& out, const std::string& err);

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string write_file(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

// The lower-case hex of OpenSSL's PBKDF2-HMAC-SHA1, an implementation independent of
// the toolkit's, or "" (with a test failure) when openssl fails. Any length of
// passphrase: one longer than the HMAC block stands for its SHA-1 (RFC 2104), which
// sha1sum computes where the command line could not hold it.
std::string openssl_pbkdf2_sha1_hex(const std::string& passphrase, const std::string& salt_hex,
                                    int iterations, int length);

// `length` bytes of every value, in a pattern that no page or block size repeats.
std::string test_bytes(size_t length);

// Lower-case hex of raw bytes, and back.
std::string to_hex(const std::string& bytes);
std::string from_hex(const std::string& hex);

#endif  // TESTS_PROGRAM_RUNNER_H_
