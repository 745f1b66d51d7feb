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
