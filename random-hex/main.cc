// SPDX-License-Identifier: MIT
#include "random-hex/random_hex.h"

// Passes argc and argv unchanged; run's result becomes the process's exit status.
int main(int argc, char** argv) { return run(argc, argv); }
