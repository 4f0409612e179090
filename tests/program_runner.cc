// SPDX-License-Identifier: MIT
#include "tests/program_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

TempDir::TempDir() {
  char pattern[] = "/tmp/toolkit-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write_file(const std::string& name, const std::string& contents) const {
  std::string file = path_ + "/" + name;
  std::ofstream(file, std::ios::binary) << contents;
  return file;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string to_hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string test_bytes(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

namespace {

int open_or_throw(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

bool write_text(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  bool written =
      fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  return written;
}

// Moves this process into a mount namespace of its own, as root or else as root of a
// user namespace, where `dev` is bound over /dev: nothing of it reaches the host.
bool enter_private_dev(const std::string& dev) {
  if (unshare(CLONE_NEWNS) != 0) {
    const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + uid + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + gid + " 1")) {
      return false;
    }
  }
  // In a chroot "/" is no mount point and cannot be made private; /dev, mounted there
  // on its own, can, and is what the bind below would propagate through.
  return (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
          mount(nullptr, "/dev", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) &&
         mount(dev.c_str(), "/dev", nullptr, MS_BIND, nullptr) == 0;
}

// Whether `path` is an ELF file for the machine this test runs on (emulated or not),
// as a program of this build is: same class, byte order and machine as our own.
bool built_for_this_machine(const std::string& path) {
  auto elf_identity = [](const std::string& file) {
    std::string header(20, '\0');
    std::ifstream(file, std::ios::binary).read(header.data(), 20);
    if (!header.starts_with("\x7f"
                            "ELF"))
      return std::string();
    return header.substr(4, 2) + header.substr(18, 2);
  };
  static const std::string own = elf_identity("/proc/self/exe");
  return elf_identity(path) == own;
}

[[noreturn]] void start_child(const std::string& path, const std::vector<std::string>& args,
                              const RunOptions& options, bool emulated, int in, int out, int err) {
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (options.close_stdout) close(STDOUT_FILENO);
  if (options.dev && !enter_private_dev(*options.dev)) _exit(125);
  for (const auto& [resource, value] : options.limits) {
    struct rlimit limit = {value, value};
    setrlimit(resource, &limit);
  }
  signal(SIGPIPE, SIG_DFL);  // ignored by this process while it feeds a pipe
  for (int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
  if (options.user &&
      (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0)) {
    _exit(126);
  }
  std::vector<char*> argv;
  std::vector<std::string> arg_copies;
  std::string program = path;
  std::string argv0 = options.argv0.value_or(path);
  if (emulated) {
    program = program_launcher()[0];
    // qemu-user gives the program the argv[0] that follows -0.
    arg_copies = {"-0", argv0};
    arg_copies.insert(arg_copies.end(), program_launcher().begin() + 1, program_launcher().end());
    arg_copies.push_back(path);
    argv0 = program;
  }
  argv.push_back(argv0.data());
  arg_copies.insert(arg_copies.end(), args.begin(), args.end());
  for (std::string& arg : arg_copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copies = options.environment;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  for (std::string& entry : env_copies) envp.push_back(entry.data());
  envp.push_back(nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

// Waits up to `timeout` for `child` to end, without reaping it; kills it and returns
// false when it is still running then.
bool wait_until_exit(pid_t child, std::chrono::milliseconds timeout) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (pidfd < 0) throw std::runtime_error("pidfd_open failed");
  struct pollfd ended = {pidfd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&ended, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  close(pidfd);
  if (ready > 0) return true;
  kill(child, SIGKILL);
  return false;
}

// Waits, for up to two seconds, until `child` has started its program and sleeps.
void wait_until_waiting(pid_t child) {
  const std::string proc = "/proc/" + std::to_string(child);
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  for (int tries = 0; tries < 200; ++tries) {
    std::error_code error;
    if (std::filesystem::read_symlink(proc + "/exe", error) != self && !error &&
        read_file(proc + "/status").find("\nState:\tS") != std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the program never waited for its input";
}

// Feeds `bytes` into `pipe_end` and closes it; a program that stops reading ends it.
void feed(int pipe_end, const std::string& bytes) {
  signal(SIGPIPE, SIG_IGN);
  for (size_t done = 0; done < bytes.size();) {
    ssize_t written = write(pipe_end, bytes.data() + done, bytes.size() - done);
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  close(pipe_end);
}

}  // namespace

bool private_dev_possible() {
  static const bool possible = [] {
    TempDir dev;
    pid_t child = fork();
    if (child == 0) _exit(enter_private_dev(dev.path()) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return possible;
}

const std::vector<std::string>& program_launcher() {
  // One word a line.
  static const std::vector<std::string> launcher = [] {
    std::vector<std::string> words;
    std::stringstream list(read_file(TOOLKIT_LAUNCHER_FILE));
    for (std::string word; std::getline(list, word);) words.push_back(word);
    return words;
  }();
  return launcher;
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
  TempDir scratch;
  int feed_pipe[2] = {-1, -1};
  if (options.while_waiting && pipe2(feed_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (options.nonblocking_stdin) fcntl(feed_pipe[0], F_SETFL, O_NONBLOCK);  // the read end only
  std::string in_path =
      options.stdin_path.value_or(scratch.write_file("stdin", options.stdin_bytes));
  int in = options.while_waiting ? feed_pipe[0] : open_or_throw(in_path, O_RDONLY);
  std::string out_path = options.stdout_path.value_or(scratch.path() + "/stdout");
  int out = open_or_throw(out_path, O_WRONLY | O_CREAT | O_TRUNC);
  int err = open_or_throw(scratch.path() + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);

  bool emulated = !program_launcher().empty() && built_for_this_machine(path);
  pid_t child = fork();
  if (child == 0) start_child(path, args, options, emulated, in, out, err);
  if (options.while_waiting) {
    close(in);  // or a program that ends early leaves the feed waiting for a reader
    wait_until_waiting(child);
    options.while_waiting(child);
    feed(feed_pipe[1], options.stdin_bytes);
  }

  RunResult result;
  if (options.timeout) result.timed_out = !wait_until_exit(child, *options.timeout);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  // The child shared this open file description, so its offset tells how far it read.
  result.stdin_consumed = options.stdin_path || options.while_waiting ? 0 : lseek(in, 0, SEEK_CUR);
  if (!options.while_waiting) close(in);
  close(out);
  close(err);
  if (!options.stdout_path) result.out = read_file(out_path);
  result.err = read_file(scratch.path() + "/stderr");
  // qemu-user reports a guest's death by a signal on its own line, which no native run
  // prints; the status tells the same.
  size_t emulator_words = result.err.find("qemu: uncaught target signal ");
  if (!program_launcher().empty() && emulator_words != std::string::npos) {
    result.err.erase(emulator_words);
  }
  return result;
}

void expect_run(const RunResult& run, int status, const std::string& out, const std::string& err) {
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, err);
}

std::string openssl_pbkdf2_sha1_hex(const std::string& passphrase, const std::string& salt_hex,
                                    int iterations, int length) {
  if (passphrase.size() > 64 * 1024) {
    RunOptions input;
    input.stdin_bytes = passphrase;
    RunResult digest = run_program("/usr/bin/sha1sum", {}, input);
    EXPECT_EQ(digest.status, 0) << digest.err;
    return openssl_pbkdf2_sha1_hex(from_hex(digest.out.substr(0, 40)), salt_hex, iterations,
                                   length);
  }
  RunResult run =
      run_program("/usr/bin/openssl",
                  {"kdf", "-keylen", std::to_string(length), "-kdfopt", "digest:SHA1", "-kdfopt",
                   "hexpass:" + to_hex(passphrase), "-kdfopt", "hexsalt:" + salt_hex, "-kdfopt",
                   "iter:" + std::to_string(iterations), "PBKDF2"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string hex;
  for (char c : run.out) {
    if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
  }
  return hex;
}
