// SPDX-License-Identifier: MIT
// parse_int32 against a model built on strtoll, which implements the same rules on
// its own: blanks, one sign, decimal digits, trailing text ignored, no digits no
// value. strtoll saturates at the 64-bit limits; clamping that to 32 bits gives the
// saturation parse_int32 promises in place of wrapping.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/number.h"
#include "fuzz/fuzz_check.h"

namespace {

bool model(const char* text, int32_t* value) {
  char* end = nullptr;
  long long wide = strtoll(text, &end, 10);
  if (end == text) return false;
  if (wide > INT32_MAX) wide = INT32_MAX;
  if (wide < INT32_MIN) wide = INT32_MIN;
  *value = static_cast<int32_t>(wide);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t length = 0;
  char* text = copy_as_argument(data, size, &length);

  const int32_t untouched = 0x5eed;
  int32_t expected = untouched;
  int32_t value = untouched;
  const bool has_value = model(text, &expected);
  require(parse_int32(text, &value) == has_value, "disagrees on whether there is a number");
  require(value == expected, "value differs from strtoll's, clamped to 32 bits");
  // C leaves an out-of-range "%d" or "%ld" undefined. glibc converts both with strtol,
  // which saturates at long's bounds: where long is 32 bits, as on i386, that is
  // parse_int32's conversion. With a 64-bit long "%d" wraps ("4294967297" gives 1).
  int as_int = 0;
  long as_long = 0;
  if (sizeof(long) == 4 && sscanf(text, "%d", &as_int) == 1 && sscanf(text, "%ld", &as_long) == 1) {
    require(has_value && value == as_int && value == as_long, "differs from sscanf's %d or %ld");
  }
  free(text);
  return 0;
}
