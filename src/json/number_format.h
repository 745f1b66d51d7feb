// Number texts built from the shortest decimal digits that read back as the
// same double: the JSON form of the output files and the short form of
// values shown as text.
#pragma once

#include <cstdint>
#include <string>

namespace ks {

// Shortest round-trip decimal digits of a finite double: the value is
// 0.d1d2d3... scaled so that the first digit stands at 10^exp10.
struct ShortestDigits {
  char digits[24];
  int count = 0;   // number of digits, at least 1 ("0" for zero)
  int exp10 = 0;   // decimal exponent of the first digit
  bool negative = false;  // sign bit, so -0 is negative
};

ShortestDigits shortestDigits(double value);

// JSON form: fixed notation for zero and for 1e-6 <= |x| < 1e21, otherwise
// "d.ddde+XX" / "d.ddde-X". `value` must be finite.
void appendJSONNumber(std::string& out, double value);

// Short text form: exponent form ("1e+06", "3e-07") when the exponent of the
// first digit is below -4 or at least 6, fixed form otherwise.
void appendShortNumber(std::string& out, double value);

// Plain decimal form of an integer: "-" for negatives, no leading zeros.
void appendInteger(std::string& out, int64_t value);

}  // namespace ks
