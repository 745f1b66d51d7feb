// Numbers at the two ends of the double range, read directly: the parser
// gives an infinity or a zero there, which must become a failure or a zero of
// the number's sign exactly where rounding to nearest, ties to even, says so.
#include "json/json_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace ks
