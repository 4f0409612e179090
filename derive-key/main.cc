// SPDX-License-Identifier: MIT
#include "derive-key/derive_key.h"

// The exit status is whatever run returns; main adds no handling of its own.
int main(int argc, char** argv) { return run(argc, argv); }
