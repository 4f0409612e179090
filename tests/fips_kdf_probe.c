/* SPDX-License-Identifier: MIT */
/* Asks the installed libgcrypt whether it derives PBKDF2-HMAC-SHA1 of a passphrase,
   salt (as it stands, not hex), count and length: exits 0 when it does, 1 when it
   refuses, 2 on a usage error. Started with LIBGCRYPT_FORCE_FIPS_MODE=1 it tells what
   FIPS mode does with those inputs, which is each libgcrypt release's own rule.
     fips_kdf_probe PASSPHRASE SALT COUNT LENGTH */
#include <gcrypt.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  unsigned char key[64];
  if (argc != 5 || gcry_check_version(NULL) == NULL) return 2;
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  size_t length = strtoul(argv[4], NULL, 10);
  if (length > sizeof key) return 2;
  return gcry_kdf_derive(argv[1], strlen(argv[1]), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, argv[2],
                         strlen(argv[2]), strtoul(argv[3], NULL, 10), length, key) == 0
             ? 0
             : 1;
}
