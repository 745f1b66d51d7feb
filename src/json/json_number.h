// Reading one JSON number: the exact number grammar and the nearest double.
#pragma once

namespace ks {

// Reads the number that starts at `p` (optional minus, no leading zeros,
// digits on both sides of a point, optional exponent) and stores the nearest
// double, ties to even, in `out`. A magnitude too small for a double gives a
// zero of the number's sign. Returns the position just after the number, or
// nullptr when the bytes at `p` do not start a number or its magnitude rounds
// beyond the largest finite double.
const char* readJSONNumber(const char* p, const char* end, double& out);

}  // namespace ks
