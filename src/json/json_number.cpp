#include "json/json_number.h"

#include <cmath>
#include <cstdint>
#include <system_error>

#include <fast_float/fast_float.h>

namespace ks {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

}  // namespace

const char* ownFormNumberEnd(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p == end || !isDigit(*p)) return nullptr;
  const char* intBegin = p;
  p = *p == '0' ? p + 1 : skipDigits(p, end);
  size_t significant = *intBegin == '0' ? 0 : static_cast<size_t>(p - intBegin);
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    p = skipDigits(p, end);
    if (p == fraction || p[-1] == '0') return nullptr;
    if (significant == 0) {
      const char* first = fraction;  // the first digit that is not 0; there is one, the last
      while (*first == '0') ++first;
      if (first - fraction > 5) return nullptr;  // below 1e-6: written with an exponent
      fraction = first;
    }
    significant += static_cast<size_t>(p - fraction);
  }
  // An exponent, a second point or a digit after a leading 0 is for the full
  // reader to take or refuse.
  if (p < end && (*p == 'e' || *p == 'E' || *p == '.' || isDigit(*p))) return nullptr;
  return significant <= 15 ? p : nullptr;
}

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

  // Out of range, the parser stores an infinity for a magnitude that rounds
  // beyond the largest finite double and a zero for one too small. Some
  // releases also report result_out_of_range, others do not; the value
  // tells the two cases apart either way.
  double d = 0;
  auto res = fast_float::from_chars(start, p, d, fast_float::chars_format::general);
  if (res.ec != std::errc() && res.ec != std::errc::result_out_of_range) return nullptr;
  if (res.ptr != p || std::isinf(d)) return nullptr;
  if (d == 0) d = negative ? -0.0 : 0.0;
  out = d;
  return p;
}

}  // namespace ks
