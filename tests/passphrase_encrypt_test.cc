// SPDX-License-Identifier: MIT
// examples/passphrase-encrypt run as a user runs it, with the toolkit's programs from
// this build on PATH: round trips, the documented file format, and failures that must
// leave no plaintext behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/program_runner.h"

namespace fs = std::filesystem;

namespace {

// Run through /bin/sh rather than executed directly, so the script's own mode bits and first line
// do not matter to these tests.
const std::string kScript = TOOLKIT_SOURCE_DIR "/examples/passphrase-encrypt";
// Its prefix "corr" is what the terminal test types before the interrupt key and then looks for on
// the screen, so the two must stay in step.
const std::string kPassphrase = "correct horse battery staple";

// Each test gets its own scratch directory holding "plain", and files() lists that directory so a
// test can prove a failed run left no temporary or partial file behind.
class PassphraseEncryptUsage : public testing::Test {
 protected:
  // Zero bytes, line feeds, and a length that is no multiple of the block size.
  void SetUp() override { plain_ = dir_.write_file("plain", plaintext_); }

  // `first` is pasted in front unseparated, so a non-empty value must end in ':', as the
  // calibration test's "dir:" does: that gives "PATH=dir:<toolkit programs>:/usr/bin:/bin".
  // TOOLKIT_PROGRAMS_PATH must be a string literal for the concatenation to compile.
  static std::string path_with_toolkit(const std::string& first = "") {
    return "PATH=" + first + TOOLKIT_PROGRAMS_PATH ":/usr/bin:/bin";
  }

  RunResult example(const std::vector<std::string>& args, const std::string& input,
                    const std::string& path_first = "") const {
    // env sets PATH for the script alone, so the toolkit programs it calls are this build's; the
    // passphrase reaches the script only on standard input.
    std::vector<std::string> command = {path_with_toolkit(path_first), "/bin/sh", kScript};
    command.insert(command.end(), args.begin(), args.end());
    RunOptions options;
    options.stdin_bytes = input;
    return run_program("/usr/bin/env", command, options);
  }

  // A fixed count of 1000 keeps calibration out of the run. The path is returned even when the run
  // failed, the EXPECTs having already recorded it.
  std::string encrypt(const std::string& name) const {
    std::string out = dir_.path() + "/" + name;
    RunResult run = example({"encrypt", plain_, out, "-c", "1000"}, kPassphrase + "\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return out;
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
      names.insert(entry.path().filename());
    }
    return names;
  }

  TempDir dir_;
  std::string plaintext_ = test_bytes(1000);
  std::string plain_;
};

// Adds nothing to its base; the two names only group the usage test apart from the rest.
class PassphraseEncrypt : public PassphraseEncryptUsage {};

TEST_F(PassphraseEncrypt, RoundTripRestoresEveryByte) {
  std::string encrypted = encrypt("encrypted");
  // The passphrase is the first line, with or without its line feed.
  RunResult run = example({"decrypt", encrypted, dir_.path() + "/decrypted"}, kPassphrase);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir_.path() + "/decrypted"), plaintext_);
  // Exactly these three names: decryption leaves no temporary file beside its output.
  EXPECT_EQ(files(), (std::set<std::string>{"plain", "encrypted", "decrypted"}));
}

TEST_F(PassphraseEncrypt, EmptyFileRoundTrips) {
  std::string empty = dir_.write_file("empty", "");
  // Count 1 and a one-character passphrase keep the run fast; only the zero-length plaintext
  // matters here.
  ASSERT_EQ(example({"encrypt", empty, dir_.path() + "/e", "-c", "1"}, "x\n").status, 0);
  RunResult run = example({"decrypt", dir_.path() + "/e", dir_.path() + "/d"}, "x\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir_.path() + "/d"));
  EXPECT_EQ(read_file(dir_.path() + "/d"), "");
}

// Anyone with the passphrase can decrypt by hand, as the script's comment describes:
// derive-key SALT COUNT 80 gives key, IV and MAC key; openssl does the rest.
TEST_F(PassphraseEncrypt, FileIsTheDocumentedFormat) {
  std::string encrypted = read_file(encrypt("encrypted"));
  std::smatch header;
  ASSERT_TRUE(std::regex_search(
      encrypted, header, std::regex("^pbkdf-toolkit-v1 ([0-9a-f]{32}) 1000 ([0-9a-f]{64})\n")));
  std::string ciphertext = encrypted.substr(header.length());
  RunOptions passphrase;
  passphrase.stdin_bytes = kPassphrase + "\n";
  std::string keys = run_program(DERIVE_KEY_PATH, {header[1], "1000", "80"}, passphrase).out;
  // 80 bytes as hex plus a line feed: characters 0-63 are the AES-256 key, 64-95 the IV and 96-159
  // the HMAC key.
  ASSERT_EQ(keys.size(), 161u);

  RunOptions in_ciphertext;
  in_ciphertext.stdin_bytes = ciphertext;
  RunResult plain = run_program(
      "/usr/bin/openssl",
      {"enc", "-d", "-aes-256-cbc", "-K", keys.substr(0, 64), "-iv", keys.substr(64, 32)},
      in_ciphertext);
  EXPECT_EQ(plain.out, plaintext_) << plain.err;

  RunOptions in_mac;
  // The MAC covers the header line without its MAC field, then the ciphertext.
  in_mac.stdin_bytes = "pbkdf-toolkit-v1 " + header[1].str() + " 1000\n" + ciphertext;
  RunResult mac = run_program(
      "/usr/bin/openssl",
      {"dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + keys.substr(96, 64), "-r"},
      in_mac);
  // openssl's -r output is the hex digest followed by a file marker, hence only the first 64
  // characters.
  EXPECT_EQ(mac.out.substr(0, 64), header[2].str());
}

TEST_F(PassphraseEncrypt, EveryEncryptionHasAFreshSalt) {
  std::string first = read_file(encrypt("first"));
  std::string second = read_file(encrypt("second"));
  // 49 characters are "pbkdf-toolkit-v1 " (17) plus the 32 hex digits of the salt.
  EXPECT_NE(first.substr(0, 49), second.substr(0, 49));
  // From the first line feed on: with a new salt, the ciphertext differs too.
  EXPECT_NE(first.substr(first.find('\n')), second.substr(second.find('\n')));
}

// A stand-in calibrate-iterations, first on PATH, answers with the target it was given.
TEST_F(PassphraseEncrypt, CountComesFromCalibrationWhenNotGiven) {
  TempDir stand_in;
  std::string calibrate = stand_in.write_file("calibrate-iterations", "#!/bin/sh\necho \"$1\"\n");
  fs::permissions(calibrate, fs::perms(0755));
  std::string out = dir_.path() + "/encrypted";
  RunResult run =
      example({"encrypt", plain_, out, "-t", "4321"}, kPassphrase + "\n", stand_in.path() + ":");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      std::regex_search(read_file(out), std::regex("^pbkdf-toolkit-v1 [0-9a-f]{32} 4321 ")));
  // Decryption takes the count from the header and never calls calibration.
  EXPECT_EQ(example({"decrypt", out, dir_.path() + "/d"}, kPassphrase + "\n").status, 0);
}

TEST_F(PassphraseEncrypt, WrongPassphraseFailsAndLeavesTheOutputAlone) {
  std::string encrypted = encrypt("encrypted");
  std::string out = dir_.write_file("out", "what was there before");
  // Differs from the real passphrase only in its first letter's case.
  RunResult run = example({"decrypt", encrypted, out}, "Correct horse battery staple\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "passphrase-encrypt: wrong passphrase, or " + encrypted + " is damaged\n");
  EXPECT_EQ(read_file(out), "what was there before");
  EXPECT_EQ(files(), (std::set<std::string>{"plain", "encrypted", "out"}));
}

TEST_F(PassphraseEncrypt, TruncatedFileFailsWithoutWritingPlaintext) {
  std::string encrypted = read_file(encrypt("encrypted"));
  size_t header_end = encrypted.find('\n') + 1;
  // Within the last block, at a block boundary (where CBC padding could pass), right
  // after the header, within it, and nothing at all.
  for (size_t length :
       {encrypted.size() - 1, encrypted.size() - 16, header_end, header_end / 2, size_t{0}}) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::string truncated = dir_.write_file("truncated", encrypted.substr(0, length));
    // Each length must end in status 1 with some message, and no output file may appear even for a
    // moment's worth of plaintext.
    RunResult run = example({"decrypt", truncated, dir_.path() + "/out"}, kPassphrase + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err, "");
    EXPECT_EQ(files(), (std::set<std::string>{"plain", "encrypted", "truncated"}));
  }
}

TEST_F(PassphraseEncryptUsage, WrongUsageIsStatusTwoAndWritesNothing) {
  std::string out = dir_.path() + "/out";
  // Every case must fail before any output is opened: no arguments, too few, an unknown command,
  // one too many, a zero count, a count with trailing letters, -c without a value, and -c given to
  // decrypt.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"encrypt", plain_},
                                             {"scramble", plain_, out},
                                             {"encrypt", plain_, out, "extra"},
                                             {"encrypt", plain_, out, "-c", "0"},
                                             {"encrypt", plain_, out, "-c", "12abc"},
                                             {"encrypt", plain_, out, "-c"},
                                             {"decrypt", plain_, out, "-c", "1000"}}) {
    RunResult run = example(args, kPassphrase + "\n");
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(PassphraseEncrypt, PassphraseIsOnNoCommandLine) {
  SKIP_UNDER_SANITIZERS("strace");
  REQUIRE_TOOL("/usr/bin/strace");
  std::string encrypted = dir_.path() + "/encrypted";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"encrypt", plain_, encrypted, "-t", "2000"},
                                             {"decrypt", encrypted, dir_.path() + "/decrypted"}}) {
    // The real calibrate-iterations runs here (encrypt uses -t), so its exec is traced as well.
    std::vector<std::string> command = {path_with_toolkit(), "/bin/sh", kScript};
    command.insert(command.end(), args.begin(), args.end());
    RunOptions options;
    options.stdin_bytes = kPassphrase + "\n";
    // Only execve calls are traced, which is where a passphrase placed in an argument list would
    // show.
    std::string calls = strace("execve", "/usr/bin/env", command, options);
    EXPECT_NE(calls.find("derive-key"), std::string::npos) << "the trace saw no derive-key";
    EXPECT_EQ(calls.find(kPassphrase), std::string::npos) << calls;
  }
  // The decrypt run reads the file the encrypt run wrote, so the two iterations must stay in this
  // order.
  EXPECT_EQ(read_file(dir_.path() + "/decrypted"), plaintext_);
}

// What a terminal showed while `command` ran on it, each prompt answered in turn ("\x03"
// is the interrupt key), and what became of the terminal's settings.
struct TerminalRun {
  std::string screen;
  bool settings_restored = false;
  // Stays -1 when no STATUS line appeared, as after a timeout.
  int status = -1;
};

TerminalRun run_at_terminal(const std::string& command,
                            const std::vector<std::pair<std::string, std::string>>& dialogue) {
  // The shell keeps running after an interrupt (its trap) to compare the settings.
  std::string wrapper = "trap : INT; before=$(stty -g); " + command +
                        "; status=$?; [ \"$(stty -g)\" = \"$before\" ] && echo SETTINGS-RESTORED;"
                        " echo STATUS=$status";
  int terminal = -1;
  // forkpty gives the child a new session with the pseudo-terminal as its controlling terminal, so
  // stty and the interrupt key act on it; 127 marks a failed exec.
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", wrapper.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  TerminalRun result;
  size_t answered = 0;
  size_t searched_from = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd ready = {terminal, POLLIN, 0};
    // The 100 ms poll keeps the deadline checked while nothing arrives.
    if (poll(&ready, 1, 100) <= 0) continue;
    char chunk[512];
    ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0) break;  // EIO: every process has let go of the terminal.
    result.screen.append(chunk, static_cast<size_t>(got));
    if (answered < dialogue.size()) {
      // Searching the whole screen from just after the last prompt found handles a prompt split
      // across reads and answers prompts strictly in order.
      size_t at = result.screen.find(dialogue[answered].first, searched_from);
      if (at != std::string::npos) {
        searched_from = at + dialogue[answered].first.size();
        const std::string& reply = dialogue[answered++].second;
        // The terminal's line discipline turns "\x03" into SIGINT for the foreground job when
        // signals are enabled.
        EXPECT_EQ(write(terminal, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
      }
    }
  }
  close(terminal);
  // The child may already have exited; SIGKILL covers a hang, and waitpid reaps it either way.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  result.settings_restored = result.screen.find("SETTINGS-RESTORED") != std::string::npos;
  std::smatch status;
  if (std::regex_search(result.screen, status, std::regex("STATUS=([0-9]+)"))) {
    result.status = std::stoi(status[1]);
  }
  return result;
}

TEST_F(PassphraseEncrypt, TerminalPromptHidesThePassphraseAndRestoresEchoOnEveryPath) {
  std::string out = dir_.path() + "/encrypted";
  std::string command = "/usr/bin/env " + path_with_toolkit() + " /bin/sh " + kScript +
                        " encrypt " + plain_ + " " + out + " -c 1000";
  const std::string typed = kPassphrase + "\n";
  struct {
    const char* path;
    std::vector<std::pair<std::string, std::string>> dialogue;
    int status;
  } paths[] = {
      {"typed twice", {{"Passphrase: ", typed}, {"Passphrase again: ", typed}}, 0},
      {"typed differently", {{"Passphrase: ", typed}, {"Passphrase again: ", "other\n"}}, 1},
      {"interrupted", {{"Passphrase: ", "corr\x03"}}, 130},
  };
  for (const auto& path : paths) {
    fs::remove(out);
    TerminalRun run = run_at_terminal(command, path.dialogue);
    EXPECT_EQ(run.status, path.status) << path.path << ":\n" << run.screen;
    EXPECT_TRUE(run.settings_restored) << path.path << ":\n" << run.screen;
    // With echo off, no part of what was typed may reach the screen on any path.
    EXPECT_EQ(run.screen.find("corr"), std::string::npos) << path.path << ":\n" << run.screen;
    EXPECT_EQ(fs::exists(out), path.status == 0) << path.path;
  }
}

}  // namespace
