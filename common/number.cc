// SPDX-License-Identifier: MIT
#include "common/number.h"

#include <ctype.h>

#include <algorithm>

// Leading blanks are skipped with the byte cast to unsigned char, since isspace may not be given a
// negative char value.
bool parse_int32(const char* text, int32_t* value) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (isspace(*p) != 0) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // A sign or blank with no digit after it fails here, before *value is written: "- 1" returns
  // false.
  if (*p < '0' || *p > '9') return false;

  // Past 2^31 the value saturates whatever digits follow, so stop accumulating there.
  const int64_t limit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (magnitude < limit) magnitude = (magnitude * 10) + (*p - '0');
  }
  // The last multiply can overshoot 2^31; capping there lets "-2147483648" reach INT32_MIN
  // exactly, while a positive 2147483648 or more is clipped to INT32_MAX below.
  magnitude = std::min(magnitude, limit);
  int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT32_MAX) signed_value = INT32_MAX;
  *value = static_cast<int32_t>(signed_value);
  return true;
}
