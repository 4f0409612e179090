// SPDX-License-Identifier: MIT
#ifndef COMMON_EXIT_STATUS_H_
#define COMMON_EXIT_STATUS_H_

// The exit statuses that mean the same in every program; each program names its own
// beside its run().
enum SharedExitStatus {
  kSuccess = 0,
  kOutOfMemory = 3,
  kWriteFailed = 4,
  kDerivationFailed = 5,
  kNotProtected = 6,
};

// Writes "Error allocating memory\n" to standard error and returns kOutOfMemory.
int report_out_of_memory();

#endif  // COMMON_EXIT_STATUS_H_
