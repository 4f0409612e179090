/* SPDX-License-Identifier: MIT */
/* Stands in for a libgcrypt older than the toolkit accepts. */
#include <stddef.h>

const char* gcry_check_version(const char* required) {
  (void)required;
  return NULL;
}
