/* SPDX-License-Identifier: MIT */
/*
 * The floor for random-hex: read 32 bytes from /dev/random and print them as hex with
 * no line end, and nothing more. Whatever random-hex takes beyond this is the
 * toolkit's own cost.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  unsigned char bytes[32];
  int fd = open("/dev/random", O_RDONLY);
  if (fd < 0) return 2;
  size_t used = 0;
  while (used < sizeof bytes) {
    ssize_t got = read(fd, bytes + used, sizeof bytes - used);
    if (got <= 0) return 2;
    used += (size_t)got;
  }
  close(fd);
  for (size_t i = 0; i < sizeof bytes; ++i) printf("%02x", bytes[i]);
  return fflush(stdout) == 0 ? 0 : 4;
}
