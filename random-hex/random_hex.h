// SPDX-License-Identifier: MIT
#ifndef RANDOM_HEX_RANDOM_HEX_H_
#define RANDOM_HEX_RANDOM_HEX_H_

// Runs random-hex on its command line and returns the exit status.
int run(int argc, char** argv);

#endif  // RANDOM_HEX_RANDOM_HEX_H_
