// SPDX-License-Identifier: MIT
#ifndef COMMON_CRYPTO_H_
#define COMMON_CRYPTO_H_

#include <gcrypt.h>
#include <stdint.h>

#include "common/exit_status.h"

// Checks that libgcrypt is at least 1.5.0 and finishes its initialisation, after
// handing libgcrypt's fatal errors to the toolkit: from then on a failure of
// libgcrypt's own allocation ends the process at once, every live SecretBuffer wiped
// first, with "Error allocating memory\n" and kOutOfMemory when memory ran out, or else
// "Error: key derivation failed: <libgcrypt's text>\n" (with " (FIPS mode)" before the
// line feed while libgcrypt is in FIPS mode) and kDerivationFailed. libgcrypt's other
// fatal conditions end the process in its own words. Returns false after writing
// "libgcrypt version mismatch\n" to standard error.
// REQUIRES: called once, before any other libgcrypt call.
bool init_crypto_library();

// Derives `result_len` bytes of PBKDF2-HMAC-SHA1 into `result` and returns
// libgcrypt's status (GPG_ERR_ENOMEM when memory ran out); on an error `result` must
// not be used. Afterwards it wipes the stack that libgcrypt's frames used and the
// working block that libgcrypt frees without wiping (see crypto.cc).
// REQUIRES: init_crypto_library() succeeded; iterations and result_len positive;
// `result` holds result_len bytes.
gcry_error_t derive_pbkdf2_sha1(const unsigned char* passphrase, int32_t passphrase_len,
                                const unsigned char* salt, int32_t salt_len, int32_t iterations,
                                int32_t result_len, unsigned char* result);

// Writes the message for a derivation that returned `error` and returns its status:
// "Error allocating memory\n" and kOutOfMemory when memory ran out, else
// "Error: key derivation failed: <libgcrypt's text>\n" and kDerivationFailed, the
// same words, and the same FIPS suffix, as for a fatal error. REQUIRES: `error` is not 0.
int report_derivation_failure(gcry_error_t error);

#endif  // COMMON_CRYPTO_H_
