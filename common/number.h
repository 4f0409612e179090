// SPDX-License-Identifier: MIT
#ifndef COMMON_NUMBER_H_
#define COMMON_NUMBER_H_

#include <stdint.h>

// Converts a decimal command-line argument the way "%d" does on a 32-bit C library:
// leading white space is skipped, one '+' or '-' is taken, then decimal digits;
// whatever follows them is ignored. A value outside the int32 range saturates at
// INT32_MIN or INT32_MAX rather than wrapping, so "4294967297" can never become 1.
// Returns false, leaving *value untouched, when no digit follows the sign.
bool parse_int32(const char* text, int32_t* value);

#endif  // COMMON_NUMBER_H_
