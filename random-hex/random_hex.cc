// SPDX-License-Identifier: MIT
#include "random-hex/random_hex.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "common/hex.h"
#include "common/number.h"
#include "common/secret_buffer.h"

namespace {

enum ExitStatus {
  kSuccess = 0,
  kInvalidInput = 1,
  kDeviceFailed = 2,
  kOutOfMemory = 3,
  kWriteFailed = 4,
};

constexpr int32_t kDefaultLength = 32;

// Fills `bytes` with `length` bytes from /dev/random. Returns kSuccess, or the status
// after writing its message.
int read_random_device(unsigned char* bytes, int32_t length) {
  FILE* device = fopen("/dev/random", "r");
  if (device == nullptr) {
    fprintf(stderr, "Error opening /dev/random: %s\n", strerror(errno));
    return kDeviceFailed;
  }
  // Unbuffered, so that fread asks the device for exactly `length` bytes: a stdio
  // buffer would drain a whole block of entropy for a few bytes, and keep an unwiped
  // copy of them besides. Must come before the first read.
  setvbuf(device, nullptr, _IONBF, 0);
  size_t got = fread(bytes, 1, static_cast<size_t>(length), device);
  fclose(device);
  if (got != static_cast<size_t>(length)) {
    // The trailing ", " is part of the message that scripts already match.
    fprintf(stderr, "Error reading /dev/random: %d != %d, \n", static_cast<int>(got), length);
    return kDeviceFailed;
  }
  return kSuccess;
}

}  // namespace

int run(int argc, char** argv) {
  int32_t length = kDefaultLength;
  if (argc > 1 && !parse_int32(argv[1], &length)) {
    fputs("Error: len must be an integer\n", stderr);
    return kInvalidInput;
  }
  if (length < 0) {
    fputs("Error: len must not be negative\n", stderr);
    return kInvalidInput;
  }

  // The bytes may become a salt or key material, so they are wiped on every path.
  SecretBuffer bytes(static_cast<size_t>(length));
  if (!bytes.ok()) {
    fputs("Error allocating memory\n", stderr);
    return kOutOfMemory;
  }

  int status = read_random_device(bytes.data(), length);
  if (status != kSuccess) return status;

  if (!print_hex(bytes.data(), length)) {
    fprintf(stderr, "Error writing output: %s\n", strerror(errno));
    return kWriteFailed;
  }
  return kSuccess;
}
