// SPDX-License-Identifier: MIT
#include "common/output.h"

#include <errno.h>
#include <unistd.h>

bool write_all(int fd, const void* data, size_t length) {
  const char* next = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t written = write(fd, next, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {  // no progress and no error: give up rather than spin
      errno = EIO;
      return false;
    }
    next += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}
