// SPDX-License-Identifier: MIT
// The calibration search under any target and any sequence of timings, failures
// included: it times at most seven counts, starting at 100, never asks for a count
// below 1, stops early only on a timing within a tenth of the target or on INT32_MAX
// timed short of it, and yields the last count it timed.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "calibrate-iterations/search.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr int kMaxTimings = 7;

struct Script {
  const uint8_t* data;
  size_t size;
  int timings = 0;
  int32_t counts[kMaxTimings + 1] = {};
  int32_t last_elapsed = 0;
  bool failed = false;
};

int32_t take_int32(Script& script) {
  int32_t value = 0;
  size_t taken = script.size < sizeof value ? script.size : sizeof value;
  memcpy(&value, script.data, taken);
  script.data += taken;
  script.size -= taken;
  return value;
}

// Each timing is four bytes of elapsed time; an elapsed time of exactly -1 stands for
// a failed derivation. Once the script runs out every timing is 0 µs.
bool scripted_timing(void* context, int32_t iterations, int32_t* elapsed_us) {
  Script& script = *static_cast<Script*>(context);
  require(!script.failed, "timed again after a failed timing");
  require(script.timings < kMaxTimings, "more than seven timings");
  script.counts[script.timings++] = iterations;
  int32_t elapsed = take_int32(script);
  if (elapsed == -1) {
    script.failed = true;
    return false;
  }
  script.last_elapsed = elapsed;
  *elapsed_us = elapsed;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script{data, size};
  const int32_t target = take_int32(script);
  const int32_t untouched = -12345;
  int32_t iterations = untouched;
  const bool found = search_iteration_count(target, scripted_timing, &script, &iterations);

  require(script.timings >= 1 && script.counts[0] == 100, "the first count timed is not 100");
  for (int i = 0; i < script.timings; ++i) require(script.counts[i] >= 1, "a count below 1");
  if (script.failed) {
    require(!found && iterations == untouched, "a failed timing still gave a count");
    return 0;
  }
  require(found, "no count without a failed timing");
  require(iterations == script.counts[script.timings - 1], "the count is not the last one timed");
  if (script.timings < kMaxTimings) {
    int64_t miss = int64_t{target} - script.last_elapsed;
    if (miss < 0) miss = -miss;
    // Short of the target, or (no clock gives one) a negative timing.
    const bool capped = iterations == INT32_MAX && script.last_elapsed < (target > 0 ? target : 0);
    require(miss <= target / 10 || capped, "stopped before seven timings outside the tolerance");
  }
  return 0;
}
