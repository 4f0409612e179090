/* SPDX-License-Identifier: MIT */
/* Stands in for a libgcrypt that refuses the derivation, as a FIPS-mode build refuses
   a short passphrase. */
#include <gcrypt.h>

gpg_error_t gcry_kdf_derive(const void* passphrase, size_t passphrase_len, int algo, int subalgo,
                            const void* salt, size_t salt_len, unsigned long iterations,
                            size_t key_size, void* key_buffer) {
  (void)passphrase, (void)passphrase_len, (void)algo, (void)subalgo, (void)salt;
  (void)salt_len, (void)iterations, (void)key_size, (void)key_buffer;
  return gcry_error(GPG_ERR_INV_VALUE);
}
