/*
 * Pins the text that stringValue gives for a decoded JSON value and the integer that tsValue reads
 * from a decoded entry. Inputs are JSON text put through decodeEntry, so the expected results
 * cover decoding and conversion together. The string tables wrap each value as member "v" of an
 * object and pull it back out, while the timestamp table decodes whole lines.
 */
#include "json/string_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "json/decode.h"
#include "reference/decode_entry.h"

#include "test_names.h"

namespace ks {
namespace {

// Decodes {"v":<json>} and returns the member.
Value member(const std::string& json) {
  Value entry;
  // EXPECT rather than ASSERT, since ASSERT's bare return does not compile in a function that
  // returns a value; after a failure the test carries on.
  EXPECT_EQ(decodeEntry("{\"v\":" + json + "}", entry), DecodeOutcome::entry) << json;
  const Value* v = entry.find("v");
  // Returned by value because `entry` ends with this call.
  return v ? *v : Value();
}

struct FormCase {
  std::string json;
  std::string form;
};

// Shown in the test log as its input, not as a dump of its bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.json); }

class StringValueTable : public ::testing::TestWithParam<FormCase> {};

TEST_P(StringValueTable, Form) {
  Value v = member(GetParam().json);
  EXPECT_EQ(stringValue(&v), GetParam().form);
}

// Plain digits give way to an exponent from 1000000 up (999999.5 stays plain) and below 0.0001.
// The exponent has a sign and at least two digits, as in 1e-05.
INSTANTIATE_TEST_SUITE_P(
    Scalars, StringValueTable,
    ::testing::Values(FormCase{"null", ""}, FormCase{"true", "true"}, FormCase{"false", "false"},
                      FormCase{"\"a b\\u00e9\"", "a b\xC3\xA9"}, FormCase{"\"\"", ""}, FormCase{"1", "1"},
                      FormCase{"1.0", "1"}, FormCase{"0", "0"}, FormCase{"-0", "-0"}, FormCase{"1.5", "1.5"},
                      FormCase{"123456", "123456"}, FormCase{"1000000", "1e+06"}, FormCase{"1234567", "1.234567e+06"},
                      FormCase{"1700000000", "1.7e+09"}, FormCase{"1700000000.5", "1.7000000005e+09"},
                      FormCase{"0.0001", "0.0001"}, FormCase{"0.00012", "0.00012"}, FormCase{"0.00001", "1e-05"},
                      FormCase{"3e-7", "3e-07"}, FormCase{"1e100", "1e+100"}, FormCase{"1e-100", "1e-100"},
                      FormCase{"-2.5", "-2.5"}, FormCase{"100000", "100000"}, FormCase{"999999.5", "999999.5"},
                      FormCase{"12345678901234567890", "1.2345678901234567e+19"}, FormCase{"5e-324", "5e-324"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return testing::caseName(info.index, info.param.json); });

// Null is <nil> inside a container but empty text on its own. Keys come in byte order: B (0x42), _
// (0x5F), b (0x62).
INSTANTIATE_TEST_SUITE_P(
    Containers, StringValueTable,
    ::testing::Values(FormCase{"[\"a\",1,null,true]", "[a 1 <nil> true]"},
                      FormCase{"{\"b\":1,\"a\":\"x\"}", "map[a:x b:1]"}, FormCase{"[]", "[]"},
                      FormCase{"{}", "map[]"}, FormCase{"{\"x\":{\"y\":2}}", "map[x:map[y:2]]"},
                      FormCase{"{\"b\":null,\"B\":[[],{}],\"_\":\"\"}", "map[B:[[] map[]] _: b:<nil>]"},
                      FormCase{"[[1,[2e6]],{\"k\":[false]},\"t u\"]", "[[1 [2e+06]] map[k:[false]] t u]"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return testing::caseName(info.index, info.param.json); });

TEST(StringValue, MissingMember) { EXPECT_EQ(stringValue(nullptr), ""); }

TEST(StringValue, KeepsZeroBytes) {
  Value v = member("[\"a\\u0000b\"]");
  // The length is given because a plain literal would end at the zero byte, leaving "[a".
  EXPECT_EQ(stringValue(&v), std::string("[a\0b]", 5));
}

TEST(StringValue, DeepNesting) {
  Value entry;
  // One-element lists have no separators and 1 prints as 1, so the same text is both input and
  // expected output. The enclosing object makes 10000 levels.
  std::string deep = std::string(9999, '[') + "1" + std::string(9999, ']');
  ASSERT_EQ(decodeEntry("{\"content\":" + deep + "}", entry), DecodeOutcome::entry);
  EXPECT_EQ(stringValue(entry.find("content")), deep);
  EXPECT_EQ(stringValue(&entry), "map[content:" + deep + "]");
}

struct TsCase {
  std::string line;
  int64_t ts;
};

void PrintTo(const TsCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.line); }

class TsValueTable : public ::testing::TestWithParam<TsCase> {};

TEST_P(TsValueTable, Value) {
  Value entry;
  ASSERT_EQ(decodeEntry(GetParam().line, entry), DecodeOutcome::entry);
  EXPECT_EQ(tsValue(entry), GetParam().ts);
}

// Fractions drop toward zero, so -1.5 gives -1. Numbers beyond int64_t stop at its limits:
// 9223372036854775807 rounds to 2^63 as a double, while 9223372036854774784 (2^63 - 1024) is
// exact. Other types, a missing member and "TS" give 0.
INSTANTIATE_TEST_SUITE_P(
    Decoded, TsValueTable,
    ::testing::Values(TsCase{"{\"ts\":1700000000}", 1700000000}, TsCase{"{\"ts\":1700000000.9}", 1700000000},
                      TsCase{"{\"ts\":-1.5}", -1}, TsCase{"{\"ts\":-0.5}", 0}, TsCase{"{\"ts\":1e19}", INT64_MAX},
                      TsCase{"{\"ts\":-1e19}", INT64_MIN}, TsCase{"{\"ts\":9223372036854775807}", INT64_MAX},
                      TsCase{"{\"ts\":-9223372036854775808}", INT64_MIN},
                      TsCase{"{\"ts\":9223372036854774784}", 9223372036854774784},
                      TsCase{"{\"ts\":\"1700000000\"}", 0}, TsCase{"{\"ts\":true}", 0}, TsCase{"{\"ts\":null}", 0},
                      TsCase{"{\"ts\":[1]}", 0}, TsCase{"{\"ts\":{\"ts\":1}}", 0}, TsCase{"{\"TS\":5}", 0},
                      TsCase{"{}", 0}),
    [](const ::testing::TestParamInfo<TsCase>& info) { return testing::caseName(info.index, info.param.line); });

}  // namespace
}  // namespace ks
