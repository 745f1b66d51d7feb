#include "values/json_number.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace ks {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// Decimal exponent of the first non-zero digit of a number that passed the
// grammar: for "0.05e3" that is -2 + 3 = 1. Exponent digits saturate, since
// only the sign of the result matters to the caller. Returns 0 for a number
// without any non-zero digit.
int64_t leadingExponent(const char* p, const char* intEnd, const char* end) {
  if (*p == '-') ++p;
  int64_t exp = 0;
  bool found = false;
  for (const char* q = p; q < intEnd; ++q) {
    if (*q != '0') {
      exp = intEnd - q - 1;
      found = true;
      break;
    }
  }
  const char* q = intEnd;
  if (q < end && *q == '.') {
    ++q;
    for (int64_t place = -1; q < end && isDigit(*q); ++q, --place) {
      if (!found && *q != '0') {
        exp = place;
        found = true;
      }
    }
  }
  if (!found) return 0;
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    int64_t e = 0;
    for (; q < end && isDigit(*q); ++q) {
      if (e < 1'000'000'000'000) e = e * 10 + (*q - '0');
    }
    exp += negative ? -e : e;
  }
  return exp;
}

}  // namespace

const char* readJSONNumber(const char* p, const char* end, double& out) {
  const char* start = p;
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  if (p == end || !isDigit(*p)) return nullptr;
  if (*p == '0') {
    ++p;
  } else {
    p = skipDigits(p, end);
  }
  const char* intEnd = p;
  bool plainInteger = true;
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    p = skipDigits(p, end);
    plainInteger = false;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    p = skipDigits(p, end);
    plainInteger = false;
  }

  // Integers of up to 15 digits are exact in a double: no rounding needed.
  const char* digits = negative ? start + 1 : start;
  if (plainInteger && intEnd - digits <= 15) {
    int64_t v = 0;
    for (const char* q = digits; q < intEnd; ++q) v = v * 10 + (*q - '0');
    double d = static_cast<double>(v);
    out = negative ? -d : d;
    return p;
  }

  double d = 0;
  auto res = std::from_chars(start, p, d, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // The conversion does not say which way the number left the range: a
    // first digit at 10^0 or above means too large, otherwise too small.
    if (leadingExponent(start, intEnd, p) >= 0) return nullptr;
    out = negative ? -0.0 : 0.0;
    return p;
  }
  if (res.ec != std::errc() || res.ptr != p) return nullptr;
  out = d;
  return p;
}

}  // namespace ks
