/* SPDX-License-Identifier: MIT */
/*
 * The floor for derive-key: the least a program can do to derive the same key with
 * libgcrypt. Same command line and input (hex salt, count, length; the passphrase on
 * standard input, its last byte dropped), same library start-up, one gcry_kdf_derive
 * call, the key printed as a hex line. No wiping, no checks beyond what keeps it from
 * crashing: whatever derive-key takes beyond this is the toolkit's own cost.
 *
 *   floor_derive SALT COUNT LEN < passphrase
 */
#include <gcrypt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: floor_derive salt count len <passwd\n", stderr);
    return 10;
  }
  size_t salt_len = strlen(argv[1]) / 2;
  unsigned char* salt = malloc(salt_len + 1);
  if (salt == NULL) return 3;
  for (size_t i = 0; i < salt_len; ++i) sscanf(argv[1] + 2 * i, "%2hhx", &salt[i]);
  unsigned long count = strtoul(argv[2], NULL, 10);
  size_t len = strtoul(argv[3], NULL, 10);

  size_t capacity = 4096, used = 0;
  unsigned char* passphrase = malloc(capacity);
  for (;;) {
    if (passphrase == NULL) return 3;
    if (used == capacity) {
      capacity *= 2;
      passphrase = realloc(passphrase, capacity);
      continue;
    }
    ssize_t got = read(STDIN_FILENO, passphrase + used, capacity - used);
    if (got < 0) return 1;
    if (got == 0) break;
    used += (size_t)got;
  }
  if (used < 2) return 1;

  if (gcry_check_version("1.5.0") == NULL) return 2;
  gcry_control(GCRYCTL_INIT_SECMEM, 16384, 0);
  gcry_control(GCRYCTL_RESUME_SECMEM_WARN);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

  unsigned char* key = malloc(len);
  if (key == NULL) return 3;
  if (gcry_kdf_derive(passphrase, used - 1, GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt, salt_len, count,
                      len, key) != 0)
    return 5;
  for (size_t i = 0; i < len; ++i) printf("%02x", key[i]);
  putchar('\n');
  return fflush(stdout) == 0 ? 0 : 4;
}
