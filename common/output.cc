// SPDX-License-Identifier: MIT
#include "common/output.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Waits until `fd` takes more output: a full non-blocking pipe or socket is a reader
// that is slow, not an error. Returns false, with errno set, when waiting fails.
bool wait_until_writable(int fd) {
  struct pollfd output = {fd, POLLOUT, 0};
  for (;;) {
    if (poll(&output, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool write_all(int fd, const void* data, size_t length) {
  const char* next = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t written = write(fd, next, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable(fd)) continue;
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

void report_write_failure() { fprintf(stderr, "Error writing output: %s\n", strerror(errno)); }
