// SPDX-License-Identifier: MIT
#ifndef CALIBRATE_ITERATIONS_SEARCH_H_
#define CALIBRATE_ITERATIONS_SEARCH_H_

#include <stdint.h>

// Times one derivation of `iterations` and stores its real duration in microseconds
// in *elapsed_us. Returns false when the derivation or the clock failed, which
// measures nothing.
typedef bool (*TimeDerivation)(void* context, int32_t iterations, int32_t* elapsed_us);

// Looks for the iteration count whose derivation takes about `target_us`: times 100
// iterations, then up to six times scales the count by target / elapsed (growing at
// most a thousandfold, never below 1, never past INT32_MAX) until a timing lies within
// target_us / 10, or until INT32_MAX is timed short of the target, which scaling could
// only repeat. Stores the last count timed in *iterations, also when no timing came
// within the tolerance. Returns false as soon as a timing fails, *iterations untouched.
bool search_iteration_count(int32_t target_us, TimeDerivation time_derivation, void* context,
                            int32_t* iterations);

#endif  // CALIBRATE_ITERATIONS_SEARCH_H_
