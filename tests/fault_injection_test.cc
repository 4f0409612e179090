// SPDX-License-Identifier: MIT
// Every program in a hostile environment: the Nth call of each C library function the
// programs use for memory, input, output, time and process attributes fails, for every
// N the program reaches (sampled where a program reaches tens of thousands). Each run
// must end in the correct output, status 0 and a silent standard error, or in nothing
// on standard output, one documented message and the status documented for it; never
// in a signal or a hang.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/program_runner.h"

namespace {

const std::string kPreload = PRELOAD_FAULT_INJECTION;

// A whole standard error (an ECMAScript pattern) and the status it comes with.
struct Outcome {
  int status;
  const char* message;
};

// The failures that the environment can cause, as the manual pages document them. Out
// of memory is status 3 everywhere, whatever library reports it, but where libgcrypt
// or libgpg-error ends the process in its own words, which no handler of the
// toolkit's sees: libgcrypt aborts when it cannot read the kernel's FIPS setting, and
// 1.10 when its secure-memory pool can be neither mapped nor allocated; 1.11 exits
// through libgpg-error (1.49 and later) with status 2 when its start-up, in its first
// call, runs out of memory.
const Outcome kLibgcryptAborts = {
    128 + SIGABRT, "FATAL: error reading `/proc/sys/crypto/fips_enabled' in libgcrypt: [^\n]+\n"};
const Outcome kNoSecurePool = {128 + SIGABRT, "Fatal: can't allocate memory pool of 16384 bytes\n"};
const Outcome kLibgpgErrorOutOfCore = {2, "Fatal: out of core in gpgrt_add_post_log_func\n"};
const std::vector<Outcome> kDeriveKeyFailures = {
    {1, "Error: cannot read password: [^\n]+\n"},
    {3, "Error allocating memory\n"},
    {4, "Error writing output: [^\n]+\n"},
    {5, "Error: key derivation failed: (?!Cannot allocate memory)[^\n]+\n"},
    {6, "Error making the process non-dumpable: [^\n]+\n"},
    kLibgcryptAborts,
    kNoSecurePool,
    kLibgpgErrorOutOfCore,
};
const std::vector<Outcome> kCalibrateFailures = {
    {3, "Error allocating memory\n"},
    {4, "Error writing output: [^\n]+\n"},
    {5, "Error: key derivation failed: (?!Cannot allocate memory)[^\n]+\n"},
    {7, "Error reading the clock: [^\n]+\n"},
    kLibgcryptAborts,
    kNoSecurePool,
    kLibgpgErrorOutOfCore,
};
const std::vector<Outcome> kRandomHexFailures = {
    {2, "Error opening /dev/random: (?!Cannot allocate memory)[^\n]+\n"},
    {2, "Error reading /dev/random: [0-9]+ != [0-9]+, \n"},
    {3, "Error allocating memory\n"},
    {4, "Error writing output: [^\n]+\n"},
    {6, "Error making the process non-dumpable: [^\n]+\n"},
};

// libgcrypt's own warnings, which pass through before the outcome of a run: its
// secure-memory pool could not be mapped, or not locked when a passphrase longer than
// the HMAC block is hashed into it.
const char kLibgcryptWarnings[] =
    "(can't mmap pool of 16384 bytes: [^\n]+ - using malloc\n)?"
    "(Warning: using insecure memory!\n)?";

// What the failed call of a function must lead to.
enum class Expect { kDocumented, kSuccess, kFailure };

struct Fault {
  const char* function;
  int error;
  Expect expect = Expect::kDocumented;
  const char* then = nullptr;  // the next call of this function fails too, with `then_error`
  int then_error = 0;
};

// Each function with the errors a real system gives. A failed lock or advice only
// weakens a protection, and an interrupted call or a full non-blocking output is
// waited for, so none of those may end the run. The two-call rows reach what only a
// first failure calls: a buffer whose locked growth is refused grows unlocked; a wait
// for output can fail; libgcrypt's secure-memory pool can be neither mapped nor
// allocated.
const Fault kFaults[] = {
    {"malloc", ENOMEM},
    {"mmap", ENOMEM},
    {"mmap", ENOMEM, Expect::kDocumented, "malloc", ENOMEM},
    {"mremap", ENOMEM},
    {"mremap", EAGAIN, Expect::kSuccess, "munlock", ENOMEM},
    {"munmap", EINVAL, Expect::kSuccess},
    {"read", EIO},
    {"read", EINTR, Expect::kSuccess},
    {"write", EIO},
    {"write", EINTR, Expect::kSuccess},
    {"write", EAGAIN, Expect::kSuccess},
    {"write", EAGAIN, Expect::kDocumented, "poll", ENOMEM},
    {"open", ENOMEM},
    {"open", EMFILE},
    {"fopen", ENOMEM},
    {"fopen", EMFILE},
    {"clock_gettime", EINVAL},
    {"prctl", EINVAL},
    {"mlock", ENOMEM, Expect::kSuccess},
    {"mlock", EPERM, Expect::kSuccess},
    {"madvise", EINVAL, Expect::kSuccess},
};

struct Case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string stdin_bytes;
  std::string output;  // an ECMAScript pattern (a key's hex matches just itself)
  const std::vector<Outcome>* failures;
  bool uses_libgcrypt;
  // The function that holds a promise, so its failure must stop the run.
  std::string must_stop_on;
  bool timed = false;  // the work depends on time, so the counts vary from run to run
};

std::map<std::string, unsigned long> read_counts(const std::string& path) {
  std::map<std::string, unsigned long> counts;
  std::ifstream in(path);
  std::string name;
  unsigned long count = 0;
  while (in >> name >> count) counts[name] = count;
  return counts;
}

// Every N up to 100, then about 20 spaced out, then the last 5.
std::vector<unsigned long> sample(unsigned long count) {
  std::vector<unsigned long> ns;
  for (unsigned long n = 1; n <= count; ++n) {
    if (n <= 100 || n + 5 > count || (n - 100) % std::max(1ul, (count - 100) / 20) == 0) {
      ns.push_back(n);
    }
  }
  return ns;
}

// Whether `run` ended in exactly one of `outcomes`, after what `before` matches.
bool matches_one(const std::vector<Outcome>& outcomes, const RunResult& run, const char* before) {
  int matched = 0;
  for (const Outcome& outcome : outcomes) {
    matched += outcome.status == run.status &&
               std::regex_match(run.err, std::regex(before + std::string(outcome.message)));
  }
  return matched == 1;
}

// What the runs came to.
struct Tally {
  int runs = 0;
  int correct = 0;
  int documented = 0;
  std::vector<std::string> wrong;
  std::set<const Fault*> injected;  // rows that failed every call they name, somewhere

  void add(const Tally& other) {
    runs += other.runs, correct += other.correct, documented += other.documented;
    wrong.insert(wrong.end(), other.wrong.begin(), other.wrong.end());
    injected.insert(other.injected.begin(), other.injected.end());
  }
};

class Harness {
 public:
  Harness(const Case& c, const std::string& stdin_path, const std::string& scratch)
      : case_(c), stdin_path_(stdin_path), scratch_(scratch) {}

  RunResult run(const std::vector<std::string>& environment) const {
    RunOptions options;
    options.stdin_path = stdin_path_;
    options.environment = environment;
    options.environment.push_back("LD_PRELOAD=" + kPreload);
    options.timeout = std::chrono::seconds(10);
    return run_program(case_.program, case_.args, options);
  }

  bool correct(const RunResult& run) const {
    bool output = std::regex_match(run.out, std::regex(case_.output));
    bool quiet = case_.uses_libgcrypt ? std::regex_match(run.err, std::regex(kLibgcryptWarnings))
                                      : run.err.empty();
    return !run.timed_out && run.status == 0 && output && quiet;
  }

  bool documented_failure(const RunResult& run) const {
    if (run.timed_out || !run.out.empty()) return false;
    const char* warnings = case_.uses_libgcrypt ? kLibgcryptWarnings : "";
    return matches_one(*case_.failures, run, warnings);
  }

  // Runs without a fault, which must succeed, and returns each function's call count.
  std::map<std::string, unsigned long> count_calls() const {
    std::string path = scratch_ + "/counts";
    std::vector<std::string> environment;
    environment.push_back("FAULT_COUNTS=" + path);
    RunResult run = this->run(environment);
    EXPECT_TRUE(correct(run)) << case_.name << " without a fault: " << describe(run);
    std::map<std::string, unsigned long> counts = read_counts(path);
    EXPECT_FALSE(counts.empty()) << case_.name << " counted no calls: the shim is not working";
    std::filesystem::remove(path);
    return counts;
  }

  // Runs with the nth call of `fault.function` failing, and counts the outcome.
  void try_fault(const Fault& fault, unsigned long n, Tally* tally) const {
    std::string report = scratch_ + "/injected";
    std::filesystem::remove(report);
    RunResult run =
        this->run({std::string("FAULT_FUNCTION=") + fault.function, "FAULT_N=" + std::to_string(n),
                   "FAULT_ERRNO=" + std::to_string(fault.error), "FAULT_REPORT=" + report,
                   std::string("FAULT_THEN=") + (fault.then ? fault.then : ""),
                   "FAULT_THEN_ERRNO=" + std::to_string(fault.then_error)});
    size_t injections = read_file(report).size();
    bool injected = injections > 0;
    if (injections == (fault.then ? 2u : 1u)) tally->injected.insert(&fault);
    bool ok = correct(run);
    bool documented = !ok && documented_failure(run);
    ++tally->runs;
    tally->correct += ok;
    tally->documented += documented;
    Expect expect = fault.expect;
    if (case_.must_stop_on == fault.function) expect = Expect::kFailure;
    if (!injected) expect = Expect::kSuccess;
    bool right = expect == Expect::kSuccess   ? ok
                 : expect == Expect::kFailure ? documented
                                              : ok || documented;
    if (right) return;
    std::ostringstream what;
    what << case_.name << ": " << fault.function << " #" << n << " failing with "
         << strerror(fault.error) << (fault.then ? std::string(", then ") + fault.then : "")
         << (injected ? "" : " (not reached)") << ": " << describe(run);
    tally->wrong.push_back(what.str());
  }

  static std::string describe(const RunResult& run) {
    std::ostringstream text;
    text << (run.timed_out ? "timed out, " : "") << "status " << run.status << ", stdout "
         << run.out.size() << " bytes '" << run.out.substr(0, 48) << "', stderr '" << run.err
         << "'";
    return text.str();
  }

 private:
  const Case& case_;
  std::string stdin_path_;
  std::string scratch_;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  auto add = [&](const char* name, const char* program, std::vector<std::string> args,
                 std::string input, std::string output, const std::vector<Outcome>& failures,
                 bool uses_libgcrypt, const char* must_stop_on, bool timed = false) {
    all.push_back(
        Case{name, program, args, input, output, &failures, uses_libgcrypt, must_stop_on, timed});
  };
  auto derive = [&](const char* name, const std::string& passphrase, int len) {
    add(name, DERIVE_KEY_PATH, {"73616c74", "2", std::to_string(len)}, passphrase + "\n",
        openssl_pbkdf2_sha1_hex(passphrase, "73616c74", 2, len) + "\n", kDeriveKeyFailures, true,
        "prctl");
  };
  derive("derive-key short", "secret", 20);
  derive("derive-key 5000 bytes", test_bytes(5000), 20);
  derive("derive-key 2 MiB", test_bytes(2u << 20), 20);
  derive("derive-key LEN 100", "secret", 100);
  add("random-hex", RANDOM_HEX_PATH, {}, "", "[0-9a-f]{64}", kRandomHexFailures, false, "prctl");
  add("random-hex 100", RANDOM_HEX_PATH, {"100"}, "", "[0-9a-f]{200}", kRandomHexFailures, false,
      "prctl");
  add("calibrate-iterations", CALIBRATE_ITERATIONS_PATH, {"2000"}, "", "[1-9][0-9]*\n",
      kCalibrateFailures, true, "clock_gettime", true);
  return all;
}

TEST(FaultInjection, EveryFailureIsCorrectOutputOrOneDocumentedMessage) {
  SKIP_UNDER_SANITIZERS("LD_PRELOAD");
  const std::vector<Case> all = cases();
  TempDir scratch;
  std::vector<std::string> stdin_paths;
  std::vector<std::pair<size_t, std::pair<const Fault*, unsigned long>>> trials;
  for (size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    stdin_paths.push_back(scratch.write_file("stdin" + std::to_string(i), c.stdin_bytes));
    Harness harness(c, stdin_paths[i], scratch.path());

    // Reading and writing a byte at a time must change nothing (a few MiB of input that
    // way would take seconds, and show nothing that 5000 bytes do not).
    if (c.stdin_bytes.size() < 64 * 1024) {
      RunResult slow = harness.run({"FAULT_SHORT_IO=1"});
      EXPECT_TRUE(harness.correct(slow)) << c.name << " a byte a call: " << Harness::describe(slow);
    }

    std::map<std::string, unsigned long> counts = harness.count_calls();
    if (!c.timed) {
      EXPECT_EQ(harness.count_calls(), counts) << c.name << ": the counts must not vary";
    }
    for (const Fault& fault : kFaults) {
      for (unsigned long n : sample(counts[fault.function])) trials.push_back({i, {&fault, n}});
    }
  }
  // Two workers share the runs, each with a scratch folder of its own: under an emulator
  // a run takes tens of milliseconds, and this test thousands of runs. The helper thread
  // starts after the last run above and ends after the last run of all: qemu-user can
  // deadlock a child forked just as another thread exits.
  std::atomic<size_t> next = 0;
  auto work = [&](Tally* mine) {
    TempDir own;
    for (size_t t; (t = next++) < trials.size();) {
      const auto& [i, trial] = trials[t];
      Harness(all[i], stdin_paths[i], own.path()).try_fault(*trial.first, trial.second, mine);
    }
  };
  Tally tally, second;
  std::thread helper(work, &second);
  work(&tally);
  helper.join();
  tally.add(second);
  printf("fault injection: %d runs, %d correct, %d documented failures, %zu wrong\n", tally.runs,
         tally.correct, tally.documented, tally.wrong.size());
  std::ostringstream list;
  for (const std::string& what : tally.wrong) list << what << "\n";
  for (const Fault& fault : kFaults) {
    EXPECT_TRUE(tally.injected.count(&fault))
        << fault.function << " failing with " << strerror(fault.error)
        << (fault.then ? std::string(", then ") + fault.then : "") << ": injected in no case";
  }
  EXPECT_TRUE(tally.wrong.empty()) << list.str();
}

}  // namespace
