// SPDX-License-Identifier: MIT
#ifndef CALIBRATE_ITERATIONS_CALIBRATE_ITERATIONS_H_
#define CALIBRATE_ITERATIONS_CALIBRATE_ITERATIONS_H_

// Runs calibrate-iterations on its command line and returns the exit status.
int run(int argc, char** argv);

#endif  // CALIBRATE_ITERATIONS_CALIBRATE_ITERATIONS_H_
