/* SPDX-License-Identifier: MIT */
/* Reads standard input into the heap and a stack buffer and frees it unwiped: the
   careless program that the residue scanner must catch. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  char* heap = malloc(4096);
  volatile char stack[4096];
  ssize_t got = heap ? read(STDIN_FILENO, heap, 4096) : -1;
  for (ssize_t i = 0; i < got; ++i) stack[i] = heap[i];
  free(heap);
  return got > 0 && stack[0] != 0 ? 0 : 1;
}
