// SPDX-License-Identifier: MIT
#ifndef COMMON_OUTPUT_H_
#define COMMON_OUTPUT_H_

#include <stddef.h>

// Writes all `length` bytes to `fd` with write(2), carrying on after partial writes
// and interrupted calls, and waiting (poll) while a non-blocking `fd` is full. Returns
// false, with errno set, on the first write that fails otherwise.
bool write_all(int fd, const void* data, size_t length);

// After a read or write on `fd` that failed with EAGAIN (EWOULDBLOCK), waits with poll
// until `fd` is ready for `events` (POLLIN, POLLOUT) and returns true: a non-blocking
// pipe or socket that has nothing yet, or no room yet, is a slow peer, not an error.
// Returns false after any other failure (errno untouched), or when waiting fails (errno
// set by poll).
bool wait_if_would_block(int fd, short events);

// Writes "Error writing output: REASON" to standard error, REASON being errno's text:
// the one message every program gives for output that could not be written.
void report_write_failure();

#endif  // COMMON_OUTPUT_H_
