// SPDX-License-Identifier: MIT
// print_hex then decode_hex gives back any byte string: what derive-key prints must
// be usable again as a salt. print_hex writes to file descriptor 1, so each run
// points that at an in-memory file and reads the text back from it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/hex.h"
#include "fuzz/fuzz_check.h"

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Runs print_hex with standard output redirected; returns the heap copy of its text
// (zero-terminated, exactly sized) and its length.
char* printed(const uint8_t* data, int32_t size, size_t* length) {
  static const int sink = memfd_create("print_hex", 0);
  static const int saved_stdout = dup(STDOUT_FILENO);
  require(sink >= 0 && saved_stdout >= 0, "no in-memory file for the output");
  require(ftruncate(sink, 0) == 0 && lseek(sink, 0, SEEK_SET) == 0, "output file not reset");
  require(dup2(sink, STDOUT_FILENO) == STDOUT_FILENO, "standard output not redirected");
  const bool written = print_hex(data, size);
  require(dup2(saved_stdout, STDOUT_FILENO) == STDOUT_FILENO, "standard output not restored");
  require(written, "print_hex reported a failed write");
  *length = static_cast<size_t>(lseek(sink, 0, SEEK_CUR));
  char* text = static_cast<char*>(malloc(*length + 1));
  require(pread(sink, text, *length, 0) == static_cast<ssize_t>(*length), "output not read back");
  text[*length] = '\0';
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  size_t length = 0;
  char* text = printed(data, static_cast<int32_t>(size), &length);
  require(length == 2 * size, "not two digits a byte");
  for (size_t i = 0; i < length; ++i) require(is_lower_hex(text[i]), "not lower-case hex");

  unsigned char* bytes = static_cast<unsigned char*>(calloc(size + 1, 1));
  require(decode_hex(text, bytes) == static_cast<int32_t>(size), "decoded length differs");
  require(memcmp(bytes, data, size) == 0, "decoded bytes differ");
  free(bytes);
  free(text);
  return 0;
}
