// SPDX-License-Identifier: MIT
#include "common/output.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

bool wait_if_would_block(int fd, short events) {
  // errno is read first, so this call must directly follow the failed read or write.
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  struct pollfd ready = {fd, events, 0};
  for (;;) {
    // A timeout of -1 waits with no time limit; an interrupted poll is retried rather than
    // reported.
    if (poll(&ready, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool write_all(int fd, const void* data, size_t length) {
  const char* next = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t written = write(fd, next, length);
    if (written < 0) {
      // After an interrupted write, or once poll finds a full non-blocking descriptor writable
      // again, the same remaining span is written again.
      if (errno == EINTR || wait_if_would_block(fd, POLLOUT)) continue;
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
