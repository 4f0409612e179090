// SPDX-License-Identifier: MIT
#include "calibrate-iterations/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Counts = std::vector<int32_t>;

// Plays back elapsed times, one per timing, the last repeating once the script runs
// out, and records every count the search asks to time.
struct Script {
  std::vector<int32_t> elapsed_us;
  size_t fail_at = SIZE_MAX;
  Counts timed;
};

bool play_timing(void* context, int32_t iterations, int32_t* elapsed_us) {
  Script* script = static_cast<Script*>(context);
  size_t index = script->timed.size();
  script->timed.push_back(iterations);
  if (index == script->fail_at) return false;
  *elapsed_us = script->elapsed_us[std::min(index, script->elapsed_us.size() - 1)];
  return true;
}

struct Outcome {
  bool ok = false;
  int32_t iterations = -7;
  Counts timed;
};

Outcome search(int32_t target_us, std::vector<int32_t> elapsed_us, size_t fail_at = SIZE_MAX) {
  Script script{elapsed_us, fail_at, {}};
  Outcome outcome;
  outcome.ok = search_iteration_count(target_us, play_timing, &script, &outcome.iterations);
  outcome.timed = script.timed;
  return outcome;
}

struct Case {
  int32_t target_us;
  std::vector<int32_t> elapsed_us;
  Counts timed;  // every count the search times; it answers with the last
  size_t fail_at = SIZE_MAX;
};

TEST(SearchIterationCount, TimesTheCountsTheRulesGive) {
  const int32_t kMax = INT32_MAX;
  std::vector<Case> cases = {
      // The tolerance is a tenth of the target both ways, in integer division: 19 / 10
      // is 1, where a rounded 2 would accept 17 and 21.
      {1000000, {900000}, {100}},
      {1000000, {1000000}, {100}},
      {1000000, {1100000}, {100}},
      {1000000, {899999, 1000000}, {100, 111}},
      {1000000, {1100001, 1000000}, {100, 90}},
      {19, {18}, {100}},
      {19, {20}, {100}},
      {19, {17, 19}, {100, 111}},
      {19, {21, 19}, {100, 90}},
      // A timing of 0 makes the ratio infinite; growth is capped at a thousandfold.
      {1000000, {0, 0, 1000000}, {100, 100000, 100000000}},
      {1000000, {1, 1000000}, {100, 100000}},
      {1000000, {1000, 1000000}, {100, 100000}},
      {1000000, {1001, 1000000}, {100, 99900}},
      // The count never falls below 1.
      {10, {1000000, 1000000, 10}, {100, 1, 1}},
      {0, {5, 0}, {100, 1}},
      // The first timing is the closest, but the answer is the last of at most seven.
      {1000000, {800000, 500000}, {100, 125, 250, 500, 1000, 2000, 4000}},
      // A wrapped count would turn negative and fall to 1, or be undefined behaviour.
      // Once the cap is timed short of the target, timing it again changes nothing.
      // 10^8 x 10^6 / 46566 is 2147489584, just past the range; / 46567 just inside it.
      {1000000, {0}, {100, 100000, 100000000, kMax}},
      {1000000, {0, 0, 46566, 1000000}, {100, 100000, 100000000, kMax}},
      {1000000, {0, 0, 46567, 1000000}, {100, 100000, 100000000, 2147443468}},
      // A failed timing stops the search, and no count may be reported.
      {1000000, {500000}, {100}, 0},
      {1000000, {500000}, {100, 200, 400}, 2},
      {1000000, {500000}, {100, 200, 400, 800, 1600, 3200, 6400}, 6},
  };
  // A negative target is never met, even by a zero timing (minus infinity as ratio),
  // and INT32_MIN minus a timing does not fit in 32 bits.
  for (int32_t target : {-1, -1000000, INT32_MIN}) {
    for (int32_t elapsed : {0, 50, kMax})
      cases.push_back({target, {elapsed}, {100, 1, 1, 1, 1, 1, 1}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target_us) + ", first timing " +
                 std::to_string(c.elapsed_us[0]) + ", failing at " + std::to_string(c.fail_at));
    Outcome outcome = search(c.target_us, c.elapsed_us, c.fail_at);
    EXPECT_EQ(outcome.timed, c.timed);
    EXPECT_EQ(outcome.ok, c.fail_at == SIZE_MAX);
    EXPECT_EQ(outcome.iterations, outcome.ok ? c.timed.back() : -7);
  }
}

}  // namespace
