// SPDX-License-Identifier: MIT
// derive-key run as a user runs it: arguments, standard input, and everything it
// prints and returns, compared byte for byte.
#include <fcntl.h>
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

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

// Checked in this order, each before the passphrase is read; a usage error names the
// program as invoked. No option is taken, a passphrase on the command line least of all.
TEST(DeriveKeyArguments, RejectedInTheOrderOfTheChecks) {
  const std::string usage = "usage: ./my-derive salt count len <passwd >binary_key_iv\n";
  const std::string salt_error = "(it must be a hexadecimal string)\n";
  const std::string count_error = "Error: count must be a positive integer\n";
  const std::string len_error = "Error: result_len must be a positive integer\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 10, usage},
      {{"00", "1"}, 10, usage},
      {{"00", "1", "1", "extra"}, 10, usage},
      {{"-h"}, 10, usage},
      {{"-p", "PASS", "00", "1", "1"}, 10, usage},
      {{"--passphrase=PASS", "00", "1", "1"}, 10, usage},
      {{"--", "00", "1", "1"}, 10, usage},
      {{"-p", "1", "1"}, 1, "Error: -p is not a valid salt " + salt_error},
      {{"", "1", "1"}, 1, "Error:  is not a valid salt " + salt_error},
      {{"zz", "0", "0"}, 1, "Error: zz is not a valid salt " + salt_error},
      {{"00", "0", "0"}, 1, count_error},
      {{"00", "abc", "1"}, 1, count_error},
      {{"00", "1", "-5"}, 1, len_error},
      {{"00", "1", "x"}, 1, len_error},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.argv0 = "./my-derive";
    RunResult run = derive(c.args, "secret\n", options);
    expect_run(run, c.status, "", c.err);
    EXPECT_EQ(run.stdin_consumed, 0) << "standard input must stay untouched";
  }
}

TEST(DeriveKeyPassphrase, EmptyInputIsRejected) {
  for (const std::string& input : {std::string(""), std::string("\n"), std::string("x")}) {
    expect_run(derive({kSaltHex, "1", "20"}, input), 1, "", "Error: password is empty\n");
  }
}

// Whatever the input, the key is OpenSSL's for the input less its last byte, whatever
// that byte is. Inner line feeds and zero bytes are part of the passphrase. Its buffer
// starts at 40 bytes and doubles, moving its pages, when a byte arrives for a full one:
// each side of the first doublings, then where it is exactly full, and past a megabyte,
// where it asks for huge pages. The hex goes out in chunks: a key of one byte, and keys
// whose hex fills a chunk exactly, with its line feed in the next one, and each side of
// that. Numbers take blanks, signs and trailing text.
TEST(DeriveKeyOutput, IsOpenSslsKeyForTheInputLessItsLastByte) {
  struct Case {
    std::string input;
    std::string count = "2";
    std::string length = "20";
  };
  std::vector<Case> cases = {{"passwordX"},
                             {"pass\nword\n"},
                             {std::string("pass\0word\n", 10)},
                             {std::string("\0\0\0\n", 4)},
                             {"password\n", " +2", "12abc"}};
  for (size_t size :
       {39u, 40u, 41u, 79u, 80u, 81u, 161u, 5000u, 655361u, 1310720u, 1310721u, 3000000u}) {
    cases.push_back({test_bytes(size - 1) + "\n"});
  }
  for (const char* length : {"1", "21", "2047", "2048", "2049"}) {
    cases.push_back({"password\n", "5", length});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input.size()) + " bytes, count '" + c.count + "', len " +
                 c.length);
    const std::string passphrase = c.input.substr(0, c.input.size() - 1);
    expect_run(derive({kSaltHex, c.count, c.length}, c.input), 0,
               openssl_key_line(passphrase, kSaltHex, std::stoi(c.count), std::stoi(c.length)), "");
  }
}

// Project Wycheproof's PBKDF2-HMAC-SHA1 vectors, the six of RFC 6070 among them.
TEST(DeriveKeyVectors, WycheproofAndRfc6070) {
  std::ifstream file(std::string(VECTORS_DIR) + "/pbkdf2_hmacsha1_test.json");
  nlohmann::json vectors = nlohmann::json::parse(file);
  int checked = 0;
  int rfc6070 = 0;
  int too_slow = 0;
  for (const auto& group : vectors["testGroups"]) {
    for (const auto& test : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(test["tcId"].get<int>()));
      std::string passphrase = from_hex(test["password"].get<std::string>());
      if (passphrase.empty()) continue;  // rejected, as DeriveKeyPassphrase shows
      for (const auto& flag : test["flags"]) rfc6070 += flag == "Rfc6070";
      // RFC 6070's 2^24 iterations take minutes under an emulator.
      if (!program_launcher().empty() && test["iterationCount"].get<int>() > 1000000) {
        ++too_slow;
        continue;
      }
      RunResult run = derive(
          {test["salt"].get<std::string>(), std::to_string(test["iterationCount"].get<int>()),
           std::to_string(test["dkLen"].get<int>())},
          passphrase + "\n");
      expect_run(run, 0, test["dk"].get<std::string>() + "\n", "");
      ++checked;
    }
  }
  EXPECT_EQ(checked + too_slow, 63);
  EXPECT_EQ(rfc6070, 6);
  if (too_slow > 0) {
    GTEST_SKIP() << "checked " << checked << " vectors, all but " << too_slow
                 << " of over a million iterations, which takes minutes under the emulator";
  }
}

// Runs `program` with the residue scanner preloaded, looking for `secrets`, and
// returns its report; with `faults`, the fault injector too, set by them.
std::string scan_for_residue(const std::string& program, const std::vector<std::string>& args,
                             const std::string& input, const std::vector<std::string>& secrets,
                             RunResult* run, const std::string& faults = "") {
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
  std::istringstream settings(faults + " FAULT_ERRNO=12 FAULT_THEN_ERRNO=12");
  options.environment = {std::istream_iterator<std::string>(settings), {}};
  options.environment.insert(
      options.environment.end(),
      {std::string("LD_PRELOAD=") + PRELOAD_RESIDUE_SCAN +
           (faults.empty() ? "" : std::string(":") + PRELOAD_FAULT_INJECTION),
       "RESIDUE_NEEDLES=" + scratch.write_file("needles", masked),
       "RESIDUE_REPORT=" + scratch.path() + "/report"});
  *run = run_program(program, args, options);
  return read_file(scratch.path() + "/report");
}

// The salt lengths put libgcrypt's freed working block (salt + 44 bytes) in different
// allocator size classes, and those of 28 and 60 bytes next to a class boundary.
TEST(DeriveKeySecrets, NoCopyOfPassphraseOrKeySurvivesInMemory) {
  SKIP_UNDER_SANITIZERS("LD_PRELOAD");
  const std::string salt_hex = "000102030405060708090a0b0c0d0e0f";
  for (size_t size : {24u, 300u, 800u}) {
    const std::string passphrase = test_bytes(size);  // zero bytes and line feeds among them
    std::string hashed(20, '\0');  // what HMAC keys with in its place when over 64 bytes
    gcry_md_hash_buffer(GCRY_MD_SHA1, hashed.data(), passphrase.data(), passphrase.size());
    for (const auto& [salt_bytes, length] :
         {std::pair(16, "32"), {16, "40"}, {28, "40"}, {60, "40"}}) {
      SCOPED_TRACE("passphrase of " + std::to_string(passphrase.size()) + " bytes, salt of " +
                   std::to_string(salt_bytes) + ", len " + length);
      std::vector<std::string> args = {to_hex(test_bytes(salt_bytes)), "1000", length};
      RunResult plain = derive(args, passphrase + "\n");
      ASSERT_EQ(plain.status, 0);
      std::string key_hex = plain.out.substr(0, plain.out.size() - 1);
      RunResult scanned;
      std::string report =
          scan_for_residue(kDeriveKey, args, passphrase + "\n",
                           {passphrase, from_hex(key_hex), key_hex, hashed}, &scanned);
      EXPECT_EQ(scanned.out, plain.out);
      EXPECT_NE(report.find("for 4 needles at exit; found 0\n"), std::string::npos) << report;
    }
    // Ends that no owner's destructor sees: a block left mapped by a failed munmap (the
    // passphrase's, released third after the hex text and the result), and a fatal error
    // of libgcrypt's, its allocation failing in the derivation. libgcrypt 1.10 and 1.11
    // both allocate once an iteration and block, 2000 times here after some 20
    // allocations of start-up, so the 1000th malloc is the derivation's.
    const std::pair<const char*, int> ends[] = {{"FAULT_FUNCTION=munmap FAULT_N=3", 0},
                                                {"FAULT_FUNCTION=malloc FAULT_N=1000", 3}};
    for (const auto& [faults, status] : ends) {
      RunResult ended;
      std::string report = scan_for_residue(kDeriveKey, {salt_hex, "1000", "32"}, passphrase + "\n",
                                            {passphrase, hashed}, &ended, faults);
      EXPECT_EQ(ended.status, status) << faults;
      EXPECT_NE(report.find("for 2 needles at exit; found 0\n"), std::string::npos)
          << faults << report;
    }
  }
}

// The scanner itself must be able to fail, or the test above proves nothing; and it
// must not pass a scan for nothing, as it would for needles it cannot take whole.
TEST(DeriveKeySecrets, ResidueScannerFindsAnUnwipedPassphrase) {
  SKIP_UNDER_SANITIZERS("LD_PRELOAD");
  const std::string passphrase = "an unwiped passphrase, easy to find";
  for (const std::string& needle : {passphrase, test_bytes(1u << 20)}) {
    RunResult run;
    std::string report = scan_for_residue(LEAKY_READER_PATH, {}, passphrase, {needle}, &run);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(report.find("found needle 0") != std::string::npos, needle == passphrase) << report;
    EXPECT_EQ(report.find("found 0\n"), std::string::npos) << report;
  }
}

// What another process sees of a waiting program: the owner of /proc/PID/status (root
// once the program is non-dumpable, whoever started it) and its locked memory.
struct Seen {
  uid_t owner = static_cast<uid_t>(-1);
  long locked_kb = -1;
  long undumped_kb = 0;  // left out of core dumps
};

Seen look_at(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  Seen seen;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) seen.owner = info.st_uid;
  std::smatch locked;
  std::string status = read_file(path);
  if (std::regex_search(status, locked, std::regex("\nVmLck:\\s*([0-9]+)"))) {
    seen.locked_kb = std::stol(locked[1]);
  }
  const std::string smaps = read_file("/proc/" + std::to_string(pid) + "/smaps");
  static const std::regex undumped("rw-p [^\n]*\nSize:\\s+([0-9]+) kB[^V]*VmFlags:[^\n]* dd");
  for (std::sregex_iterator m(smaps.begin(), smaps.end(), undumped), end; m != end; ++m) {
    seen.undumped_kb += std::stol((*m)[1]);
  }
  return seen;
}

// Non-dumpable from the first step: another process of the same user can read neither
// the passphrase nor the random bytes. The secret buffers are locked, a page each while
// the program waits (derive-key's salt and passphrase, random-hex's bytes and the block
// their hex text is formatted in), and where the lock limit forbids it the program goes
// on as before, without a word; a locked buffer that outgrows the limit grows on
// unlocked. While deriving, all is locked within 64 KiB, libgcrypt's secure pool included.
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
  // random-hex waits with its bytes and their hex text in hand for a pipe of one page
  // that nobody reads, to take the hex of a page of bytes.
  int held[2];
  ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
  const long page = sysconf(_SC_PAGESIZE);
  ASSERT_EQ(fcntl(held[1], F_SETPIPE_SZ, page), page);
  const std::vector<std::string> args = {"00", "300000", "20"};  // long enough to watch
  const std::string key_line = openssl_key_line("secret", "00", 300000, 20);
  const std::string long_passphrase = test_bytes(100000);
  const std::string long_key = openssl_key_line(long_passphrase, "00", 300000, 20);
  const std::vector<std::pair<int, rlim_t>> lock_64k = {{RLIMIT_MEMLOCK, 65536}};
  const struct {
    std::string program;
    uid_t user;
    std::vector<std::pair<int, rlim_t>> limits;
    std::string input;  // fed once it waits; killed instead if empty
    uid_t owner;
    long locked_pages;
    int status;
    std::string out;
    long deriving_pages = 0;  // the most locked while deriving
  } cases[] = {
      // cat is an ordinary dumpable process: the check can tell the two apart.
      {"/usr/bin/cat", nobody, {}, "", nobody, 0, 128 + SIGKILL, ""},
      {derive_key, nobody, {}, "", 0, 2, 128 + SIGKILL, ""},
      {derive_key, nobody, {{RLIMIT_MEMLOCK, 0}}, "secret\n", 0, 0, 0, key_line},
      {derive_key, nobody, lock_64k, "secret\n", 0, 2, 0, key_line, 8},
      {derive_key, nobody, lock_64k, long_passphrase + "\n", 0, 2, 0, long_key, 7},
      {random_hex, nobody, {}, "", 0, 2, 128 + SIGKILL, ""},
  };
  // qemu-user for a 32-bit guest turns the old block inaccessible when a move of it
  // fails, as the lock limit makes it fail here: the guest then faults for ever.
  const bool mremap_broken = !program_launcher().empty() && sizeof(void*) == 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " as " + std::to_string(c.user) + ", " +
                 std::to_string(c.input.size()) + " bytes of input");
    if (mremap_broken && c.input.size() > 4096) continue;
    RunOptions options;
    options.user = c.user;
    options.limits = c.limits;
    options.stdin_bytes = c.input;
    std::vector<std::string> program_args =
        c.program == derive_key ? args : std::vector<std::string>{};
    if (c.program == random_hex) {
      program_args = {std::to_string(page)};
      options.stdout_path = "/proc/self/fd/" + std::to_string(held[1]);
    }
    Seen seen;
    Seen most;  // while it derives, until it has ended
    std::thread watcher;
    options.while_waiting = [&](pid_t pid) {
      seen = look_at(pid);
      if (c.input.empty()) kill(pid, SIGKILL);
      // What the watcher sees is checked where the programs run natively only; and under
      // qemu-user a fork just after a thread has exited can deadlock the child.
      if (!program_launcher().empty()) return;
      watcher = std::thread([&, pid] {
        for (Seen now; (now = look_at(pid)).locked_kb >= 0; usleep(1000)) {
          most.locked_kb = std::max(most.locked_kb, now.locked_kb);
        }
      });
    };
    RunResult run = run_program(c.program, program_args, options);
    if (watcher.joinable()) watcher.join();
    if (!c.input.empty() && program_launcher().empty()) {
      EXPECT_EQ(most.locked_kb, c.deriving_pages * sysconf(_SC_PAGESIZE) / 1024);
    }
    EXPECT_EQ(seen.owner, c.owner);
    if (c.program != "/usr/bin/cat") {
      EXPECT_EQ(seen.locked_kb, c.locked_pages * sysconf(_SC_PAGESIZE) / 1024);
      // qemu-user does not pass MADV_DONTDUMP on to the kernel.
      if (program_launcher().empty()) {
        EXPECT_EQ(seen.undumped_kb, 2 * sysconf(_SC_PAGESIZE) / 1024);  // locked or not
      }
    }
    expect_run(run, c.status, c.out, "");
  }
  close(held[0]);
  close(held[1]);
  if (mremap_broken) {
    GTEST_SKIP() << "left out the growth under a lock limit: the 32-bit emulator "
                 << program_launcher()[0] << " breaks a block whose move fails";
  }
}

}  // namespace
