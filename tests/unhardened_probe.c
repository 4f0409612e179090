/* SPDX-License-Identifier: MIT */
/* Built with every hardening switched off, so the hardening check can be seen to
   fail on each count: it uses a stack array, a fortifiable printf and libm. */
#include <math.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  char name[64];
  strncpy(name, argv[0], sizeof name - 1);
  name[sizeof name - 1] = '\0';
  volatile double root = sqrt((double)argc);
  fprintf(stderr, "%s %d\n", name, (int)root);
  return 0;
}
