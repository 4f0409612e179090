// SPDX-License-Identifier: MIT
#ifndef DERIVE_KEY_DERIVE_KEY_H_
#define DERIVE_KEY_DERIVE_KEY_H_

// Runs derive-key on its command line and returns the exit status.
int run(int argc, char** argv);

#endif  // DERIVE_KEY_DERIVE_KEY_H_
