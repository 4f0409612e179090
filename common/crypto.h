// SPDX-License-Identifier: MIT
#ifndef COMMON_CRYPTO_H_
#define COMMON_CRYPTO_H_

#include <gcrypt.h>
#include <stdint.h>

// Checks that libgcrypt is at least 1.5.0 and finishes its initialisation.
// Returns false after writing "libgcrypt version mismatch\n" to standard error.
// REQUIRES: called once, before any other libgcrypt call.
bool init_crypto_library();

// Derives `result_len` bytes of PBKDF2-HMAC-SHA1 into `result` and returns
// libgcrypt's status; on an error `result` must not be used. Afterwards it clears,
// best effort, what libgcrypt leaves behind of the key and passphrase: its freed
// working block and the stack below the caller. That clearing depends on glibc's
// allocator and on libgcrypt's internals as of 1.10 (see crypto.cc); the test
// DeriveKeySecrets.NoCopyOfPassphraseOrKeySurvivesInMemory shows that it works here,
// and must be run again whenever libgcrypt or glibc is upgraded.
// REQUIRES: init_crypto_library() succeeded; iterations and result_len positive;
// `result` holds result_len bytes.
gcry_error_t derive_pbkdf2_sha1(const unsigned char* passphrase, int32_t passphrase_len,
                                const unsigned char* salt, int32_t salt_len, int32_t iterations,
                                int32_t result_len, unsigned char* result);

#endif  // COMMON_CRYPTO_H_
