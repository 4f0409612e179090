// SPDX-License-Identifier: MIT
#include "random-hex/random_hex.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/exit_status.h"
#include "common/hex.h"
#include "common/number.h"
#include "common/output.h"
#include "common/secret_buffer.h"

namespace {

// Beside the shared ones of common/exit_status.h.
enum ExitStatus {
  kInvalidInput = 1,
  kDeviceFailed = 2,
};

constexpr int32_t kDefaultLength = 32;

// Converts the optional length argument. Returns kSuccess, or the status after its
// message.
int parse_length(int argc, char** argv, int32_t* length) {
  *length = kDefaultLength;
  if (argc > 1 && !parse_int32(argv[1], length)) {
    fputs("Error: len must be an integer\n", stderr);
    return kInvalidInput;
  }
  if (*length < 0) {
    fputs("Error: len must not be negative\n", stderr);
    return kInvalidInput;
  }
  return kSuccess;
}

// Fills `bytes` from /dev/random, asking it for exactly the buffer's capacity: a
// buffered stream would drain a whole block of entropy for a few bytes, and keep an
// unwiped copy of them besides. Returns kSuccess, or the status after its message.
int read_random_device(SecretBuffer& bytes) {
  // Non-blocking, so that a wrong node (a FIFO without a writer, say) cannot hold the
  // open before the check below; read_secret waits while the device has nothing yet.
  const int device = open("/dev/random", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (device < 0 && errno == ENOMEM) return report_out_of_memory();
  if (device < 0) {
    fprintf(stderr, "Error opening /dev/random: %s\n", strerror(errno));
    return kDeviceFailed;
  }
  // A wrong node over /dev/random, as a container or chroot may have, would give
  // constant bytes for a salt: only Linux's random and urandom, character devices 1,8
  // and 1,9, are read. The descriptor is checked, so that what is checked is what is read.
  struct stat info = {};
  const char* refusal = nullptr;
  if (fstat(device, &info) != 0) {
    refusal = strerror(errno);
  } else if (!S_ISCHR(info.st_mode) || major(info.st_rdev) != 1 ||
             (minor(info.st_rdev) != 8 && minor(info.st_rdev) != 9)) {
    refusal = "not the kernel's random device";
  }
  if (refusal != nullptr) {
    close(device);
    fprintf(stderr, "Error reading /dev/random: %s\n", refusal);
    return kDeviceFailed;
  }
  size_t got = 0;
  const ReadResult result = read_secret(device, bytes, WhenFull::kStop, &got);
  close(device);
  if (result != ReadResult::kRead || got != bytes.capacity()) {
    // A failed read is reported as a short one, with what came before it; the trailing
    // ", " is part of the message's fixed text.
    fprintf(stderr, "Error reading /dev/random: %d != %d, \n", static_cast<int>(got),
            static_cast<int>(bytes.capacity()));
    return kDeviceFailed;
  }
  return kSuccess;
}

}  // namespace

int run(int argc, char** argv) {
  // Before the random bytes, which may become key material, are in memory.
  if (!make_process_non_dumpable()) return kNotProtected;
  int32_t length = 0;
  int status = parse_length(argc, argv, &length);
  if (status != kSuccess) return status;

  // The bytes may become a salt or key material, so they are wiped on every path.
  SecretBuffer bytes(static_cast<size_t>(length));
  SecretBuffer text(kHexTextCapacity);
  if (!bytes.ok() || !text.ok()) return report_out_of_memory();
  status = read_random_device(bytes);
  if (status != kSuccess) return status;
  if (print_hex(bytes.data(), length, text)) return kSuccess;
  report_write_failure();
  return kWriteFailed;
}
