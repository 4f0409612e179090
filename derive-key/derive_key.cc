// SPDX-License-Identifier: MIT
#include "derive-key/derive_key.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "common/crypto.h"
#include "common/hex.h"
#include "common/number.h"
#include "common/output.h"
#include "common/secret_buffer.h"

namespace {

enum ExitStatus {
  kSuccess = 0,
  kInvalidInput = 1,
  kLibraryTooOld = 2,
  kOutOfMemory = 3,
  kWriteFailed = 4,
  kDerivationFailed = 5,
  kUsage = 10,
};

constexpr size_t kFirstPassphraseCapacity = 40;

enum class ReadResult { kRead, kOutOfMemory, kReadError };

ssize_t read_retrying(int fd, void* into, size_t length) {
  ssize_t got;
  do {
    got = read(fd, into, length);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool double_capacity(SecretBuffer& passphrase, size_t used) {
  size_t doubled = passphrase.capacity() * 2;
  // Lengths travel as int32 beside the buffer, so no capacity may pass INT32_MAX.
  if (doubled > INT32_MAX) return false;
  return grow_secret_buffer(passphrase, used, doubled);
}

// Reads standard input to its end straight into `passphrase`, which starts at 40
// bytes and doubles each time a byte arrives for a full buffer. read(2) rather than
// stdio: a stdio buffer would keep a copy of the passphrase that nothing wipes.
ReadResult read_passphrase(SecretBuffer& passphrase, size_t* bytes_read) {
  size_t used = 0;
  for (;;) {
    if (used == passphrase.capacity()) {
      // Grow only once another byte is known to come, so that input that exactly
      // fills the buffer never asks for more memory.
      unsigned char next = 0;
      ssize_t got = read_retrying(STDIN_FILENO, &next, 1);
      if (got < 0) return ReadResult::kReadError;
      if (got == 0) break;
      bool grown = double_capacity(passphrase, used);
      if (grown) passphrase.data()[used++] = next;
      explicit_bzero(&next, sizeof next);
      if (!grown) return ReadResult::kOutOfMemory;
      continue;
    }
    ssize_t got =
        read_retrying(STDIN_FILENO, passphrase.data() + used, passphrase.capacity() - used);
    if (got < 0) return ReadResult::kReadError;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  *bytes_read = used;
  return ReadResult::kRead;
}

int report_out_of_memory() {
  fputs("Error allocating memory\n", stderr);
  return kOutOfMemory;
}

}  // namespace

int run(int argc, char** argv) {
  // Before anything secret is in memory: no core dumps, no ptrace by our own user.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  if (argc != 4) {
    fprintf(stderr, "usage: %s salt count len <passwd >binary_key_iv\n",
            argc > 0 && argv[0] != nullptr ? argv[0] : "derive-key");
    return kUsage;
  }
  const char* salt_text = argv[1];

  SecretBuffer salt((strlen(salt_text) + 1) / 2 + 1);
  if (!salt.ok()) return report_out_of_memory();
  int32_t salt_len = decode_hex(salt_text, salt.data());
  if (salt_len < 1) {
    fprintf(stderr, "Error: %s is not a valid salt (it must be a hexadecimal string)\n", salt_text);
    return kInvalidInput;
  }

  int32_t count = 0;
  if (!parse_int32(argv[2], &count) || count <= 0) {
    fputs("Error: count must be a positive integer\n", stderr);
    return kInvalidInput;
  }
  int32_t result_len = 0;
  if (!parse_int32(argv[3], &result_len) || result_len <= 0) {
    fputs("Error: result_len must be a positive integer\n", stderr);
    return kInvalidInput;
  }

  SecretBuffer passphrase(kFirstPassphraseCapacity);
  if (!passphrase.ok()) return report_out_of_memory();
  size_t bytes_read = 0;
  switch (read_passphrase(passphrase, &bytes_read)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kOutOfMemory:
      return report_out_of_memory();
    case ReadResult::kReadError:
      fprintf(stderr, "Error: cannot read password: %s\n", strerror(errno));
      return kInvalidInput;
  }
  if (bytes_read <= 1) {
    fputs("Error: password is empty\n", stderr);
    return kInvalidInput;
  }
  // The last byte is taken as the line end and dropped, whatever its value.
  passphrase.data()[bytes_read - 1] = 0;
  int32_t passphrase_len = static_cast<int32_t>(bytes_read - 1);

  SecretBuffer result(static_cast<size_t>(result_len));
  if (!result.ok()) return report_out_of_memory();

  if (!init_crypto_library()) return kLibraryTooOld;

  gcry_error_t derived = derive_pbkdf2_sha1(passphrase.data(), passphrase_len, salt.data(),
                                            salt_len, count, result_len, result.data());
  if (derived != 0) {
    fprintf(stderr, "Error: key derivation failed: %s\n", gcry_strerror(derived));
    return kDerivationFailed;
  }

  if (!print_hex(result.data(), result_len) || !write_all(STDOUT_FILENO, "\n", 1)) {
    fprintf(stderr, "Error writing output: %s\n", strerror(errno));
    return kWriteFailed;
  }
  return kSuccess;
}
