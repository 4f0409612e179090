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

TEST(SearchIterationCount, ToleranceIsATenthOfTheTargetBothWays) {
  for (int32_t elapsed : {900000, 1000000, 1100000}) {
    Outcome outcome = search(1000000, {elapsed});
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.timed, Counts({100})) << elapsed;
    EXPECT_EQ(outcome.iterations, 100) << elapsed;
  }
  EXPECT_EQ(search(1000000, {899999, 1000000}).timed, Counts({100, 111}));
  EXPECT_EQ(search(1000000, {1100001, 1000000}).timed, Counts({100, 90}));
}

// 19 / 10 is 1 in integer division; a rounded tolerance of 2 would accept 17 and 21.
TEST(SearchIterationCount, ToleranceUsesIntegerDivision) {
  EXPECT_EQ(search(19, {18}).timed, Counts({100}));
  EXPECT_EQ(search(19, {20}).timed, Counts({100}));
  EXPECT_EQ(search(19, {17, 19}).timed, Counts({100, 111}));
  EXPECT_EQ(search(19, {21, 19}).timed, Counts({100, 90}));
}

// A timing of 0 microseconds makes the ratio infinite; the cap turns it into 1000.
TEST(SearchIterationCount, GrowthIsCappedAtAThousandfold) {
  EXPECT_EQ(search(1000000, {0, 0, 1000000}).timed, Counts({100, 100000, 100000000}));
  EXPECT_EQ(search(1000000, {1, 1000000}).timed, Counts({100, 100000}));
  EXPECT_EQ(search(1000000, {1000, 1000000}).timed, Counts({100, 100000}));
  EXPECT_EQ(search(1000000, {1001, 1000000}).timed, Counts({100, 99900}));
}

TEST(SearchIterationCount, CountNeverFallsBelowOne) {
  EXPECT_EQ(search(10, {1000000, 1000000, 10}).timed, Counts({100, 1, 1}));
  EXPECT_EQ(search(0, {5, 0}).timed, Counts({100, 1}));
}

// A negative target is never met, even by a zero timing (minus infinity as ratio), and
// INT32_MIN minus a timing does not fit in 32 bits.
TEST(SearchIterationCount, NegativeTargetEndsAtOneAfterSixRefinements) {
  for (int32_t target : {-1, -1000000, INT32_MIN}) {
    for (int32_t elapsed : {0, 50, INT32_MAX}) {
      Outcome outcome = search(target, {elapsed});
      EXPECT_TRUE(outcome.ok);
      EXPECT_EQ(outcome.timed, Counts({100, 1, 1, 1, 1, 1, 1})) << target << " " << elapsed;
      EXPECT_EQ(outcome.iterations, 1);
    }
  }
}

// The first timing is the closest, but the search answers with the last count it timed,
// and times no more than seven.
TEST(SearchIterationCount, PrintsTheLastOfAtMostSevenTimings) {
  Outcome outcome = search(1000000, {800000, 500000});
  EXPECT_EQ(outcome.timed, Counts({100, 125, 250, 500, 1000, 2000, 4000}));
  EXPECT_EQ(outcome.iterations, 4000);
}

// A wrapped count would turn negative and fall to 1, or be undefined behaviour. Once the
// cap is timed short of the target, timing it again cannot change the answer.
TEST(SearchIterationCount, ScaledCountSaturatesAtInt32Max) {
  Outcome outcome = search(1000000, {0});
  EXPECT_EQ(outcome.timed, Counts({100, 100000, 100000000, INT32_MAX}));
  EXPECT_EQ(outcome.iterations, INT32_MAX);
  // 10^8 x 10^6 / 46566 is 2147489584, just past the range; / 46567 just inside it.
  EXPECT_EQ(search(1000000, {0, 0, 46566, 1000000}).timed.back(), INT32_MAX);
  EXPECT_EQ(search(1000000, {0, 0, 46567, 1000000}).timed.back(), 2147443468);
}

TEST(SearchIterationCount, FailedTimingStopsTheSearch) {
  for (size_t fail_at : {0u, 2u, 6u}) {
    Outcome outcome = search(1000000, {500000}, fail_at);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.timed.size(), fail_at + 1);
    EXPECT_EQ(outcome.iterations, -7) << "no count may be reported";
  }
}

}  // namespace
