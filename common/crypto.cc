// SPDX-License-Identifier: MIT
#include "common/crypto.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/secret_buffer.h"

namespace {

constexpr size_t kSha1Length = 20;

// libgcrypt's PBKDF2 keeps the salt, the 4-byte block counter and two 20-byte HMAC
// outputs (the last of them key material) in one heap block of salt + 4 + 2 x 20 bytes
// that it frees without wiping. glibc's allocator hands the most recently freed block
// of a size out first, so taking a few blocks of that size back, wiping them whole and
// freeing them again clears it, at no cost measurable, where libgcrypt's secure memory
// would slow every iteration. Both are other projects' internals: the residue test
// (DeriveKeySecrets) is what shows that this still clears the block.
void wipe_freed_working_block(size_t salt_len) {
  constexpr int kBlocks = 4;
  const size_t size = salt_len + 4 + (2 * kSha1Length);
  void* blocks[kBlocks] = {};
  for (void*& block : blocks) {
    block = malloc(size);
    // The `size` bytes asked for, which are all that libgcrypt wrote: wiping past them
    // (to malloc_usable_size) is writing beyond the object, which a fortified build
    // (_FORTIFY_SOURCE=3) rightly stops with an abort.
    if (block != nullptr) explicit_bzero(block, size);
  }
  for (void* block : blocks) free(block);
}

// libgcrypt 1.10 hashes a passphrase longer than the HMAC block on its stack and does
// not wipe what that leaves there: pieces of the passphrase, and its SHA-1, as good as
// the passphrase. Those frames lay below the caller's, where this function's own frame
// now lies (noinline, so that it is a frame of its own), and it wipes them. The
// derivation goes some 900 bytes deep, and a message written to unbuffered standard
// error from down there (libgcrypt's insecure-memory warning) costs stdio's 8 KiB of
// formatting buffer on top: 16 KiB cover both.
__attribute__((noinline)) void wipe_stack_below_caller() {
  unsigned char below[16 * 1024];
  explicit_bzero(below, sizeof below);
}

// Writes the toolkit's message for a failed derivation and returns its status.
int report_failure(bool out_of_memory, const char* text) {
  if (out_of_memory) return report_out_of_memory();
  // libgcrypt's own text does not say that FIPS mode, switched on by the system or the
  // environment rather than by the caller, is what refused; the suffix does.
  const char* fips = gcry_fips_mode_active() ? " (FIPS mode)" : "";
  fprintf(stderr, "Error: key derivation failed: %s%s\n", text, fips);
  return kDerivationFailed;
}

// Where libgcrypt's own allocation, through its xmalloc family, fails. libgcrypt
// forbids its handlers to return (it would abort), so this ends the process without
// unwinding; exit wipes every live SecretBuffer (see init_crypto_library).
void on_fatal_error(void* /*unused*/, int code, const char* text) {
  const gcry_err_code_t error = gcry_err_code(static_cast<gcry_error_t>(code));
  const int status =
      report_failure(error == GPG_ERR_ENOMEM, text != nullptr ? text : gcry_strerror(error));
  exit(status);
}

}  // namespace

bool init_crypto_library() {
  // Before the first call that may fail inside libgcrypt: from here the process can end
  // without unwinding, through the handler below or through libgcrypt's and
  // libgpg-error's own exit, and no owner then wipes its block. libgcrypt accepts the
  // handler before gcry_check_version.
  atexit(wipe_all_secret_buffers);
  gcry_set_fatalerror_handler(on_fatal_error, nullptr);
  if (gcry_check_version("1.5.0") == nullptr) {
    fputs("libgcrypt version mismatch\n", stderr);
    return false;
  }
  gcry_control(GCRYCTL_INIT_SECMEM, 16384, 0);
  gcry_control(GCRYCTL_RESUME_SECMEM_WARN);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

gcry_error_t derive_pbkdf2_sha1(const unsigned char* passphrase, int32_t passphrase_len,
                                const unsigned char* salt, int32_t salt_len, int32_t iterations,
                                int32_t result_len, unsigned char* result) {
  const gcry_error_t status = gcry_kdf_derive(
      passphrase, static_cast<size_t>(passphrase_len), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt,
      static_cast<size_t>(salt_len), static_cast<unsigned long>(iterations),
      static_cast<size_t>(result_len), result);
  wipe_stack_below_caller();
  wipe_freed_working_block(static_cast<size_t>(salt_len));
  return status;
}

int report_derivation_failure(gcry_error_t error) {
  return report_failure(gcry_err_code(error) == GPG_ERR_ENOMEM, gcry_strerror(error));
}
