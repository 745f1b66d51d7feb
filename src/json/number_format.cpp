/*
 * Turns doubles and integers into decimal text appended to a string. A double is first split into
 * sign, significant digits and decimal exponent; the two double writers put out the minus sign
 * themselves, then pick fixed or exponent layout by their own thresholds. The layout helpers
 * therefore ignore the sign.
 */
#include "json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ks {

ShortestDigits shortestDigits(double value) {
  ShortestDigits d;
  d.negative = std::signbit(value);
  double magnitude = std::fabs(value);
  if (magnitude == 0) {
    d.digits[0] = '0';
    d.count = 1;
    d.exp10 = 0;
    return d;
  }
  // Shortest scientific form, e.g. "1.2345e+19".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  // Collects the mantissa without its point: "1.2345e+19" gives digits 12345, and the exponent
  // read below gives exp10 19.
  while (p < end && *p != 'e') {
    if (*p != '.') d.digits[d.count++] = *p;
    ++p;
  }
  int exp = 0;
  if (p < end) {
    ++p;  // 'e'
    bool neg = *p == '-';
    ++p;
    while (p < end) exp = exp * 10 + (*p++ - '0');
    if (neg) exp = -exp;
  }
  // to_chars may leave trailing zeros only for a single-digit mantissa; strip any.
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  d.exp10 = exp;
  return d;
}

namespace {

// The point falls after exp10 + 1 digits, with zeros filling any gap: digits 12345 give "12.345"
// for exp10 1 and "1234500" for exp10 6; digit 5 with exp10 -3 gives "0.005".
void appendFixed(std::string& out, const ShortestDigits& d) {
  if (d.exp10 >= 0) {
    int intDigits = d.exp10 + 1;
    for (int i = 0; i < intDigits; ++i) out.push_back(i < d.count ? d.digits[i] : '0');
    if (d.count > intDigits) {
      out.push_back('.');
      out.append(d.digits + intDigits, static_cast<size_t>(d.count - intDigits));
    }
  } else {
    out.append("0.");
    out.append(static_cast<size_t>(-d.exp10 - 1), '0');
    out.append(d.digits, static_cast<size_t>(d.count));
  }
}

void appendMantissa(std::string& out, const ShortestDigits& d) {
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
  }
}

// Pads to minDigits after the sign: 7 becomes "+07" with 2 and "+7" with 1.
void appendExponent(std::string& out, int exp, int minDigits) {
  out.push_back(exp < 0 ? '-' : '+');
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, std::abs(exp));
  for (int n = static_cast<int>(res.ptr - buf); n < minDigits; ++n) out.push_back('0');
  out.append(buf, res.ptr);
}

}  // namespace

void appendInteger(std::string& out, int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void appendJSONNumber(std::string& out, double value) {
  ShortestDigits d = shortestDigits(value);
  if (d.negative) out.push_back('-');
  double magnitude = std::fabs(value);
  // Zero needs its own test, being below 1e-6; without it, it would come out as "0e+0".
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    appendFixed(out, d);
    return;
  }
  appendMantissa(out, d);
  out.push_back('e');
  // Exponents here are <= -7 or >= 21; "e-07" style padding is dropped.
  appendExponent(out, d.exp10, 1);
}

void appendShortNumber(std::string& out, double value) {
  ShortestDigits d = shortestDigits(value);
  if (d.negative) out.push_back('-');
  // Tests the exponent of the rounded digits: 999999 has exp10 5 and stays fixed, 1000000 becomes
  // "1e+06".
  if (d.exp10 < -4 || d.exp10 >= 6) {
    appendMantissa(out, d);
    out.push_back('e');
    appendExponent(out, d.exp10, 2);
    return;
  }
  appendFixed(out, d);
}

}  // namespace ks
