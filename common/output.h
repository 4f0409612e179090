// SPDX-License-Identifier: MIT
#ifndef COMMON_OUTPUT_H_
#define COMMON_OUTPUT_H_

#include <stddef.h>

// Writes all `length` bytes to `fd` with write(2), carrying on after partial writes
// and interrupted calls, and waiting (poll) while a non-blocking `fd` is full. Returns
// false, with errno set, on the first write that fails otherwise.
bool write_all(int fd, const void* data, size_t length);

// Writes "Error writing output: REASON" to standard error, REASON being errno's text:
// the one message every program gives for output that could not be written.
void report_write_failure();

#endif  // COMMON_OUTPUT_H_
