// SPDX-License-Identifier: MIT
#include "calibrate-iterations/calibrate_iterations.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "calibrate-iterations/search.h"
#include "common/crypto.h"
#include "common/exit_status.h"
#include "common/number.h"
#include "common/output.h"

namespace {

// Beside the shared ones of common/exit_status.h.
enum ExitStatus {
  kLibraryTooOld = 2,
  kClockFailed = 7,
};

constexpr int32_t kDefaultTargetUs = 1000000;

// Fixed benchmark inputs: nothing secret, only the cost of the work matters. The
// result length sets the number of PBKDF2 blocks and so the cost of one iteration.
constexpr unsigned char kPassphrase[] = {'q', 'o', 'l', 't', 'u', 'r'};
constexpr unsigned char kSalt[] = {'w', 'e', 'x', 'h', 'a', 'q', 'i', 'b',
                                   'u', 'n', 'y', 'r', 'o', 'e', 'd'};
constexpr int32_t kResultLength = 64;

// Why a timing failed: the derivation's error, or the clock's errno.
struct TimingContext {
  gcry_error_t error = 0;
  int clock_error = 0;
};

// Reads the monotonic clock, which, unlike the wall clock, an NTP or administrator
// adjustment cannot step in the middle of a measurement. Returns false, with errno
// set, when the clock cannot be read: a time made up then would be timed against.
bool monotonic_us(int64_t* now_us) {
  struct timespec now = {};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  *now_us = (int64_t{now.tv_sec} * 1000000) + (now.tv_nsec / 1000);
  return true;
}

bool time_derivation(void* context, int32_t iterations, int32_t* elapsed_us) {
  TimingContext* timing = static_cast<TimingContext*>(context);
  unsigned char result[kResultLength] = {};
  int64_t start = 0;
  if (!monotonic_us(&start)) {
    timing->clock_error = errno;
    return false;
  }
  const gcry_error_t status = derive_pbkdf2_sha1(kPassphrase, sizeof kPassphrase, kSalt,
                                                 sizeof kSalt, iterations, kResultLength, result);
  int64_t end = 0;
  if (!monotonic_us(&end)) {
    timing->clock_error = errno;
    return false;
  }
  if (status != 0) {
    timing->error = status;
    return false;
  }
  // Beyond INT32_MAX microseconds (about 36 minutes) the time saturates, never wraps.
  const int64_t elapsed = end - start;
  *elapsed_us = elapsed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(elapsed);
  return true;
}

// Reports why a timing failed. Returns the status after its message.
int report_timing_failure(const TimingContext& timing) {
  if (timing.clock_error != 0) {
    fprintf(stderr, "Error reading the clock: %s\n", strerror(timing.clock_error));
    return kClockFailed;
  }
  return report_derivation_failure(timing.error);
}

bool print_count(int32_t iterations) {
  char line[16];
  const int length = snprintf(line, sizeof line, "%d\n", static_cast<int>(iterations));
  return write_all(STDOUT_FILENO, line, static_cast<size_t>(length));
}

}  // namespace

int run(int argc, char** argv) {
  int32_t target_us = kDefaultTargetUs;
  // An argument without digits is not reported: the default target stays.
  if (argc > 1 && argv[1] != nullptr) parse_int32(argv[1], &target_us);

  if (!init_crypto_library()) return kLibraryTooOld;

  TimingContext timing;
  int32_t iterations = 0;
  if (!search_iteration_count(target_us, time_derivation, &timing, &iterations)) {
    return report_timing_failure(timing);
  }

  if (print_count(iterations)) return kSuccess;
  report_write_failure();
  return kWriteFailed;
}
