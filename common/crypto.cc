// SPDX-License-Identifier: MIT
#include "common/crypto.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t kSha1Length = 20;

// Best effort, tied to two things outside the toolkit's control. libgcrypt 1.10's
// PBKDF2 keeps the salt, the 4-byte block counter and two 20-byte HMAC outputs (the
// last of them key material) in one heap block of salt + 4 + 2 x 20 bytes that it
// frees without wiping. glibc's allocator hands the most recently freed block of a
// size out first, so taking a few blocks of that size back, wiping them whole and
// freeing them again clears it. A libgcrypt that sizes the block differently, or an
// allocator that hands blocks out in another order, defeats this silently: only the
// residue test named in crypto.h notices. This costs nothing measurable, unlike moving
// the buffers to libgcrypt's secure memory, which slows every iteration (a cost the
// defender pays and an attacker does not).
void wipe_freed_working_block(size_t salt_len) {
  constexpr int kBlocks = 4;
  const size_t size = salt_len + 4 + 2 * kSha1Length;
  void* blocks[kBlocks] = {};
  for (void*& block : blocks) {
    block = malloc(size);
    if (block != nullptr) explicit_bzero(block, malloc_usable_size(block));
  }
  for (void* block : blocks) free(block);
}

// libgcrypt hashes a passphrase longer than the HMAC block with a context on its own
// stack that it does not wipe, and the SHA-1 code spills state there too. This frame
// sits where libgcrypt's frames were, so wiping it clears them, as far as 64 KiB
// reaches: best effort, like the block above. Must never be inlined: it would then
// wipe nothing below the caller.
__attribute__((noinline)) void wipe_stack_below_caller() {
  unsigned char area[64 * 1024];
  explicit_bzero(area, sizeof area);
}

}  // namespace

bool init_crypto_library() {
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
  gcry_error_t status = gcry_kdf_derive(
      passphrase, static_cast<size_t>(passphrase_len), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt,
      static_cast<size_t>(salt_len), static_cast<unsigned long>(iterations),
      static_cast<size_t>(result_len), result);
  wipe_freed_working_block(static_cast<size_t>(salt_len));
  wipe_stack_below_caller();
  return status;
}
