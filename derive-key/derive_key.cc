// SPDX-License-Identifier: MIT
#include "derive-key/derive_key.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "common/crypto.h"
#include "common/exit_status.h"
#include "common/hex.h"
#include "common/number.h"
#include "common/output.h"
#include "common/secret_buffer.h"

namespace {

// Beside the shared ones of common/exit_status.h.
enum ExitStatus {
  kInvalidInput = 1,
  kLibraryTooOld = 2,
  kUsage = 10,
};

constexpr size_t kFirstPassphraseCapacity = 40;

int report_usage(int argc, char** argv) {
  fprintf(stderr, "usage: %s salt count len <passwd >binary_key_iv\n",
          argc > 0 && argv[0] != nullptr ? argv[0] : "derive-key");
  return kUsage;
}

// Decodes the salt argument into `salt`. Returns kSuccess, or the status after its
// message.
int decode_salt(const char* salt_text, SecretBuffer& salt, int32_t* salt_len) {
  salt = SecretBuffer(((strlen(salt_text) + 1) / 2) + 1);
  if (!salt.ok()) return report_out_of_memory();
  *salt_len = decode_hex(salt_text, salt.data());
  if (*salt_len < 1) {
    fprintf(stderr, "Error: %s is not a valid salt (it must be a hexadecimal string)\n", salt_text);
    return kInvalidInput;
  }
  return kSuccess;
}

// Converts a count or length argument. Returns kSuccess, or kInvalidInput after writing
// `complaint` when it is no positive integer.
int parse_positive(const char* text, const char* complaint, int32_t* value) {
  if (!parse_int32(text, value) || *value <= 0) {
    fputs(complaint, stderr);
    return kInvalidInput;
  }
  return kSuccess;
}

// Reads standard input to its end into `passphrase`, then drops its last byte, which
// is taken as the line end whatever its value. Returns kSuccess, or the status after
// its message.
int read_passphrase(SecretBuffer& passphrase, int32_t* passphrase_len) {
  passphrase = SecretBuffer(kFirstPassphraseCapacity);
  if (!passphrase.ok()) return report_out_of_memory();
  size_t bytes_read = 0;
  switch (read_secret(STDIN_FILENO, passphrase, WhenFull::kGrow, &bytes_read)) {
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
  // Zeroed at once, not only left out of the length: when the input has no line end,
  // this byte is the passphrase's last character, a secret that is no longer part of
  // the passphrase.
  passphrase.data()[bytes_read - 1] = 0;
  *passphrase_len = static_cast<int32_t>(bytes_read - 1);
  return kSuccess;
}

int derive(const SecretBuffer& passphrase, int32_t passphrase_len, const SecretBuffer& salt,
           int32_t salt_len, int32_t count, int32_t result_len, SecretBuffer& result) {
  const gcry_error_t derived = derive_pbkdf2_sha1(passphrase.data(), passphrase_len, salt.data(),
                                                  salt_len, count, result_len, result.data());
  return derived == 0 ? kSuccess : report_derivation_failure(derived);
}

}  // namespace

int run(int argc, char** argv) {
  // Before anything secret is in memory.
  if (!make_process_non_dumpable()) return kNotProtected;

  // The order of the checks is part of the interface: every argument is checked
  // before standard input is touched.
  if (argc != 4) return report_usage(argc, argv);
  SecretBuffer salt;
  int32_t salt_len = 0;
  int status = decode_salt(argv[1], salt, &salt_len);
  if (status != kSuccess) return status;
  int32_t count = 0;
  status = parse_positive(argv[2], "Error: count must be a positive integer\n", &count);
  if (status != kSuccess) return status;
  int32_t result_len = 0;
  status = parse_positive(argv[3], "Error: result_len must be a positive integer\n", &result_len);
  if (status != kSuccess) return status;

  SecretBuffer passphrase;
  int32_t passphrase_len = 0;
  status = read_passphrase(passphrase, &passphrase_len);
  if (status != kSuccess) return status;
  SecretBuffer result(static_cast<size_t>(result_len));
  SecretBuffer key_text(kHexTextCapacity);
  if (!result.ok() || !key_text.ok()) return report_out_of_memory();

  // Only now, with the whole passphrase read: whatever the library makes of start-up,
  // the program that feeds the passphrase has been able to write all of it (it never
  // sees a broken pipe), and an empty passphrase is reported as such even where the
  // library is too old.
  if (!init_crypto_library()) return kLibraryTooOld;
  status = derive(passphrase, passphrase_len, salt, salt_len, count, result_len, result);
  if (status != kSuccess) return status;
  if (print_hex_line(result.data(), result_len, key_text)) return kSuccess;
  report_write_failure();
  return kWriteFailed;
}
