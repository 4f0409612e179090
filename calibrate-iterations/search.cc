// SPDX-License-Identifier: MIT
#include "calibrate-iterations/search.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int32_t kFirstIterations = 100;
constexpr int kMaxRefinements = 6;
constexpr long double kMaxGrowth = 1000;

// A zero elapsed time makes the ratio infinite, which the growth cap then tames;
// that needs IEEE arithmetic rather than a trap.
static_assert(std::numeric_limits<long double>::is_iec559);

bool within_tolerance(int32_t target_us, int32_t elapsed_us) {
  // In 64 bits: the difference of two int32 values may not fit in one, and a negative
  // target (whose tolerance is negative too) must never count as met.
  int64_t difference = int64_t{target_us} - elapsed_us;
  if (difference < 0) difference = -difference;
  return difference <= target_us / 10;
}

int32_t scale_iterations(int32_t target_us, int32_t elapsed_us, int32_t iterations) {
  long double ratio = static_cast<long double>(target_us) / elapsed_us;
  ratio = std::min(ratio, kMaxGrowth);
  const long double scaled = ratio * iterations;
  // Written so that NaN and minus infinity fall to 1 as well: converting any value
  // outside the int32 range would be undefined, not merely wrong.
  if (!(scaled >= 1)) return 1;
  if (scaled >= 2147483648.0L) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

}  // namespace

bool search_iteration_count(int32_t target_us, TimeDerivation time_derivation, void* context,
                            int32_t* iterations) {
  int32_t count = kFirstIterations;
  int32_t elapsed_us = 0;
  if (!time_derivation(context, count, &elapsed_us)) return false;
  for (int refinement = 0; refinement < kMaxRefinements && !within_tolerance(target_us, elapsed_us);
       ++refinement) {
    const int32_t scaled = scale_iterations(target_us, elapsed_us, count);
    // The cap, timed short of the target, scales to itself: timing it again would only
    // cost as long once more (over half an hour at a large target) for the same answer.
    if (scaled == INT32_MAX && count == INT32_MAX) break;
    count = scaled;
    if (!time_derivation(context, count, &elapsed_us)) return false;
  }
  *iterations = count;
  return true;
}
