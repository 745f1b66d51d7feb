// Numbers at the two ends of the double range, read directly: the parser
// gives an infinity or a zero there, which must become a failure or a zero of
// the number's sign exactly where rounding to nearest, ties to even, says so.
#include "json/json_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "json/number_format.h"

namespace ks {
namespace {

// 2^1024 - 2^970, halfway between the largest finite double and 2^1024.
const std::string kHalfwayAboveMax =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416"
    "692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959"
    "622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";

std::string belowHalfway() {
  std::string s = kHalfwayAboveMax;
  s.back() = '1';
  return s;
}

TEST(ReadJSONNumber, EndsOfTheDoubleRange) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    std::string text;
    std::optional<double> value;  // none: the number is refused
  };
  const Case cases[] = {
      {kHalfwayAboveMax, std::nullopt},  // the tie goes to the even neighbour, 2^1024
      {"-" + kHalfwayAboveMax, std::nullopt},
      {belowHalfway(), kMax},
      {"-" + belowHalfway(), -kMax},
      {"1e400", std::nullopt},
      {"2.4703282292062327e-324", 0.0},  // just under half the smallest double
      {"-2.4703282292062327e-324", -0.0},
      {"-2.4703282292062328e-324", -kTiny},  // just over half
      {"-1e-400", -0.0},
  };
  for (const Case& c : cases) {
    // A byte after the number, as inside a list, must be left unread.
    const std::string line = c.text + "]";
    double out = 1;
    const char* after = readJSONNumber(line.data(), line.data() + line.size(), out);
    if (!c.value) {
      EXPECT_EQ(after, nullptr) << c.text;
      continue;
    }
    EXPECT_EQ(after, line.data() + c.text.size()) << c.text;
    EXPECT_EQ(std::bit_cast<uint64_t>(out), std::bit_cast<uint64_t>(*c.value)) << c.text << " gave " << out;
  }
}

// A number whose text is taken as its own JSON form must be one that the full
// reader ends at the same place and whose written form is that very text.
TEST(OwnFormNumberEnd, OnlyTextsThatAreTheirOwnForm) {
  struct Case {
    const char* text;
    int length;  // of the number taken as its own form; -1: not taken
  };
  const Case cases[] = {
      {"0", 1},          {"-0", 2},          {"7,", 1},         {"-12.5]", 5},       {"0.000001}", 8},
      {"123456789012345", 15},               {"1234567890.12345", 16},              {"0.00000123456789012345", 22},
      {"0.10", -1},      {"1.0", -1},        {"1e3", -1},       {"1E3", -1},         {"0.0000001", -1},
      {"1234567890123456", -1},              {"1.234567890123456", -1},             {"01", -1},
      {"1.", -1},        {"-", -1},          {".5", -1},        {"1.5.3", -1},       {"x", -1},
      {"", -1},          {"--1", -1},        {"00", -1},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const char* got = ownFormNumberEnd(text.data(), text.data() + text.size());
    if (c.length < 0) {
      EXPECT_EQ(got, nullptr) << text;
    } else {
      EXPECT_EQ(got, text.data() + c.length) << text;
    }
  }

  std::mt19937 rng(7);
  auto digits = [&](int n, bool leadingNonZero) {
    std::string d;
    for (int i = 0; i < n; ++i) d.push_back(static_cast<char>('0' + (i == 0 && leadingNonZero ? 1 + rng() % 9 : rng() % 10)));
    return d;
  };
  int taken = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text = rng() % 3 == 0 ? "-" : "";
    const int intDigits = static_cast<int>(rng() % 18);
    text += intDigits == 0 ? "0" : digits(intDigits, true);
    if (rng() % 4 != 0) text += "." + std::string(rng() % 8, '0') + digits(1 + static_cast<int>(rng() % 16), false);
    if (rng() % 10 == 0) text += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
    const std::string line = text + ",";
    const char* own = ownFormNumberEnd(line.data(), line.data() + line.size());
    if (own == nullptr) continue;
    ++taken;
    double d = 0;
    ASSERT_EQ(readJSONNumber(line.data(), line.data() + line.size(), d), own) << text;
    std::string written;
    appendJSONNumber(written, d);
    ASSERT_EQ(written, std::string(line.data(), own)) << text;
  }
  EXPECT_GT(taken, 20000);  // the generator reaches the fast path often
}

}  // namespace
}  // namespace ks
