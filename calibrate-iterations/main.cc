// SPDX-License-Identifier: MIT
#include "calibrate-iterations/calibrate_iterations.h"

// Exits with whatever status run() returns for the whole command line.
int main(int argc, char** argv) { return run(argc, argv); }
