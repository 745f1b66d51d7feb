// Reading one JSON number: the exact number grammar and the nearest double.
#pragma once

#include <cstdint>

namespace ks {

// Reads the number that starts at `p` (optional minus, no leading zeros,
// digits on both sides of a point, optional exponent) and stores the nearest
// double, ties to even, in `out`. A magnitude too small for a double gives a
// zero of the number's sign. Returns the position just after the number, or
// nullptr when the bytes at `p` do not start a number or its magnitude rounds
// beyond the largest finite double.
const char* readJSONNumber(const char* p, const char* end, double& out);

// The end of the number at `p` when its text is already the JSON form that
// appendJSONNumber writes for its value, so that it can be copied as it is:
// an optional minus, an integer part without leading zeros and an optional
// fraction not ending in 0, no exponent, at most 15 significant digits (a
// double holds them exactly and gives them back as its shortest form) and a
// magnitude of 0 or at least 1e-6. nullptr otherwise, including when the
// text is no number at all; the caller then reads it in full.
//
//   "-12.5,"  -> after "5"      "0.10" -> nullptr (written "0.1")
//   "1e3"     -> nullptr        "0.0000001" -> nullptr (written "1e-07")
const char* ownFormNumberEnd(const char* p, const char* end);

// The time-stamp value of a number: truncated toward zero and clamped to the
// int64 range; NaN gives 0.
//
//   timestampOf(1.7e9 + 0.9) == 1700000000, timestampOf(1e300) == INT64_MAX
constexpr int64_t timestampOf(double d) {
  // 2^63 is the first double above the int64 range; -2^63 is its lowest value.
  constexpr double kLimit = 9223372036854775808.0;
  if (d != d) return 0;
  if (d >= kLimit) return INT64_MAX;
  if (d <= -kLimit) return INT64_MIN;
  return static_cast<int64_t>(d);
}

}  // namespace ks
