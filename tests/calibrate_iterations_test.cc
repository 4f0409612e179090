// SPDX-License-Identifier: MIT
// calibrate-iterations run as a user runs it. Real timings vary from run to run, so
// only what does not depend on the machine's speed is compared exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "tests/program_runner.h"

namespace {

const std::string kCalibrate = CALIBRATE_ITERATIONS_PATH;

// The count of a successful run, after checking that it printed one positive decimal line
// and nothing else.
long long printed_count(const RunResult& run) {
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  if (!std::regex_match(run.out, std::regex("[1-9][0-9]*\n"))) {
    ADD_FAILURE() << "not one positive decimal line: '" << run.out << "'";
    return -1;
  }
  return std::stoll(run.out);
}

// 2 or 3 ms is a few thousand iterations at most on any machine this runs on; a count
// in the millions would mean the target was read wrong (as one second, or scaled), or
// from an argument past the first.
TEST(CalibrateIterationsOutput, ShortTargetGivesOneLineWithASmallCount) {
  EXPECT_LT(printed_count(run_program(kCalibrate, {"2000"})), 200000);
  EXPECT_LT(printed_count(run_program(kCalibrate, {"3000", "1000000", "extra"})), 300000);
}

// A target below zero is never met, so the count falls to 1 and stays there, whatever
// the machine's speed.
TEST(CalibrateIterationsOutput, NegativeTargetPrintsOne) {
  for (const char* target : {"-1", " -5000us", "-4294967297"}) {
    expect_run(run_program(kCalibrate, {target}), 0, "1\n", "");
  }
}

// A target read as 0 would give 1 at once; the default second takes at least 0.9 s for
// its last timing alone. The only run of the default target in the tests.
TEST(CalibrateIterationsOutput, NonNumericTargetMeansOneSecond) {
  auto start = std::chrono::steady_clock::now();
  long long count = printed_count(run_program(kCalibrate, {"fast"}));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GT(count, 1000);
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
}

}  // namespace
