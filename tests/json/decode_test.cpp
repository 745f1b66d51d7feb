/*
 * Runs single JSON lines through decodeEntry and checks the outcome it reports and the value it
 * builds. Rows of line, expected outcome and expected JSON feed one parameterized body, which
 * encodes the decoded value again and compares the bytes, so the tables rely on the encoder as
 * well as the decoder. The separate tests at the end look straight at the decoded value where the
 * re-encoded text would hide something, or build lines too long to write out: zero bytes inside
 * texts, the sign of zero, the nesting limit and large objects with repeated names.
 */
#include "json/decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/json_encode.h"
#include "reference/decode_entry.h"

#include "test_names.h"

namespace ks {
namespace {

// One row of a table. Rows that expect no entry or a failure leave json empty, because the test
// body does not look at it for them.
struct DecodeCase {
  std::string line;
  DecodeOutcome outcome;
  std::string json;  // re-encoded entry when the outcome is an entry
};

// A refusal by the encoder is recorded without stopping the test, so the partial text still comes
// back and the caller's comparison is reported too.
std::string encode(const Value& v) {
  std::string out;
  EXPECT_TRUE(appendJSON(out, v).has_value());
  return out;
}

const DecodeOutcome kEntry = DecodeOutcome::entry;
const DecodeOutcome kNone = DecodeOutcome::noEntry;
const DecodeOutcome kFail = DecodeOutcome::failure;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a failing row would be shown as a dump of the struct's bytes.
// PrintToString quotes the line and escapes control bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.line); }

// U+FFFD as the encoder writes it: the character itself.
#define U_FFFD "\xEF\xBF\xBD"

// Holds no state of its own. The INSTANTIATE blocks below all add rows to the one TEST_P body.
class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// The outcome is asserted first, so a row whose outcome is wrong ends here and a value that was
// not properly filled is not encoded.
TEST_P(DecodeTable, OutcomeAndValue) {
  const DecodeCase& c = GetParam();
  Value entry;
  ASSERT_EQ(decodeEntry(c.line, entry), c.outcome);
  if (c.outcome == kEntry) {
    // The comparison is of bytes, so the expected text must have the names in sorted order and the
    // encoder's own escapes, whatever the input looked like: {"b":1,"a":"x"} is expected back as
    // {"a":"x","b":1}.
    EXPECT_EQ(encode(entry), c.json);
  }
}

using namespace std::string_literals;

// What may stand around and in place of the top-level object. Space, tab, carriage return and line
// feed are skipped on both sides, while a form feed, a no-break space or a byte order mark is a
// failure. A lone null means no entry, and other values that are not objects fail, as does a blank
// line. The no-break space literal is split before the 1 because a hex escape in C++ takes in as
// many hex digits as follow it.
INSTANTIATE_TEST_SUITE_P(
    TopLevel, DecodeTable,
    ::testing::Values(DecodeCase{"{}", kEntry, "{}"},                                    //
                      DecodeCase{"null", kNone, ""},                                     //
                      DecodeCase{" \t null \r", kNone, ""},                              //
                      DecodeCase{"{\"b\":1,\"a\":\"x\"}", kEntry, "{\"a\":\"x\",\"b\":1}"},
                      DecodeCase{" {\"a\":1} \t\r\n", kEntry, "{\"a\":1}"},              //
                      DecodeCase{"\xEF\xBB\xBF{\"a\":1}", kFail, ""},                     // byte order mark
                      DecodeCase{"{\"a\":1}{}", kFail, ""},                               //
                      DecodeCase{"{\"a\":1},", kFail, ""},                                //
                      DecodeCase{"{\"a\":1}x", kFail, ""},                                //
                      DecodeCase{"{\"a\":1}\f", kFail, ""},                               // form feed
                      DecodeCase{"{\"a\":\xC2\xA0" "1}", kFail, ""},                      // no-break space
                      DecodeCase{"   ", kFail, ""},                                       //
                      DecodeCase{"[]", kFail, ""},                                        //
                      DecodeCase{"[{}]", kFail, ""},                                      //
                      DecodeCase{"\"x\"", kFail, ""},                                     //
                      DecodeCase{"1", kFail, ""},                                         //
                      DecodeCase{"true", kFail, ""},                                      //
                      DecodeCase{"false", kFail, ""},                                     //
                      DecodeCase{"nul", kFail, ""},                                       //
                      DecodeCase{"null x", kFail, ""},                                    //
                      DecodeCase{"Null", kFail, ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return testing::caseName(info.index, info.param.line); });

// Grammar errors, then repeated and unsorted names. A later duplicate replaces the earlier value
// whole and nothing is merged: in the row with two "x" lists, the first list goes with its "j",
// and within the second 5 replaces 4, leaving {"x":[{"k":5}]}. The last row needs bytes compared
// as unsigned, since "é" starts with 0xC3, which as a signed char would be negative and sort
// before "B".
INSTANTIATE_TEST_SUITE_P(
    Syntax, DecodeTable,
    ::testing::Values(DecodeCase{"{\"a\":[1,[true,false,null],{}],\"b\":{\"c\":[]}}", kEntry,
                                 "{\"a\":[1,[true,false,null],{}],\"b\":{\"c\":[]}}"},
                      DecodeCase{"{ \"a\" : [ 1 , 2 ] , \"b\" : null }", kEntry, "{\"a\":[1,2],\"b\":null}"},
                      DecodeCase{"{\"a\":1,}", kFail, ""},         //
                      DecodeCase{"{\"a\":[1,]}", kFail, ""},       //
                      DecodeCase{"{\"a\":[,1]}", kFail, ""},       //
                      DecodeCase{"{,\"a\":1}", kFail, ""},         //
                      DecodeCase{"{\"a\" 1}", kFail, ""},          //
                      DecodeCase{"{\"a\":1 \"b\":2}", kFail, ""},  //
                      DecodeCase{"{a:1}", kFail, ""},              //
                      DecodeCase{"{'a':1}", kFail, ""},            //
                      DecodeCase{"{\"a\":1", kFail, ""},           //
                      DecodeCase{"{\"a\":[1}", kFail, ""},         //
                      DecodeCase{"{\"a\":{]}", kFail, ""},         //
                      DecodeCase{"{\"a\":}", kFail, ""},           //
                      DecodeCase{"{\"a\":True}", kFail, ""},       //
                      DecodeCase{"{\"a\":nulls}", kFail, ""},      //
                      // Duplicate names keep the later value, at every depth.
                      DecodeCase{"{\"key\":\"a\",\"key\":\"b\"}", kEntry, "{\"key\":\"b\"}"},
                      DecodeCase{"{\"x\":[{\"k\":1,\"j\":0,\"k\":2,\"k\":3}],\"x\":[{\"k\":4,\"k\":5}]}", kEntry,
                                 "{\"x\":[{\"k\":5}]}"},
                      DecodeCase{"{\"o\":{\"k\":1,\"b\":0,\"k\":{\"z\":1,\"y\":2,\"z\":3}}}", kEntry,
                                 "{\"o\":{\"b\":0,\"k\":{\"y\":2,\"z\":3}}}"},
                      // Unsigned byte order of names: "B" < "_" < "a" < "b" < "é".
                      DecodeCase{"{\"\xC3\xA9\":1,\"b\":2,\"a\":3,\"B\":4,\"_\":5}", kEntry,
                                 "{\"B\":4,\"_\":5,\"a\":3,\"b\":2,\"\xC3\xA9\":1}"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return testing::caseName(info.index, info.param.line); });

// Rounding, range and number grammar. 9007199254740993 is 2^53 + 1, halfway between two doubles,
// and goes to the even one. 2e-324 is less than half the smallest double, so it becomes 0. The
// long rows show that neither digits nor exponent decide alone: 1 with 400 zeros and e-5 is 1e395,
// too large, while 0. with 400 zeros, a 1 and e100 is 1e-401 times 1e100, an ordinary 1e-301. With
// e50 and a minus sign it is -1e-351, which rounds to -0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DecodeTable,
    ::testing::Values(DecodeCase{"{\"n\":[0,-0,1.0,1E3,1e+2,2.5e-8,-2.5,0.1,1700000000.5]}", kEntry,
                                 "{\"n\":[0,-0,1,1000,100,2.5e-8,-2.5,0.1,1700000000.5]}"},
                      DecodeCase{"{\"n\":12345678901234567890}", kEntry, "{\"n\":12345678901234567000}"},
                      DecodeCase{"{\"n\":-123456789012345}", kEntry, "{\"n\":-123456789012345}"},
                      DecodeCase{"{\"n\":9007199254740993}", kEntry, "{\"n\":9007199254740992}"},  // tie to even
                      DecodeCase{"{\"n\":[5e-324,1e-400,-1e-400,2e-324,0e999999]}", kEntry,
                                 "{\"n\":[5e-324,0,-0,0,0]}"},
                      DecodeCase{"{\"n\":1.7976931348623157e308}", kEntry, "{\"n\":1.7976931348623157e+308}"},
                      DecodeCase{"{\"n\":1.7976931348623159e308}", kFail, ""},  // rounds beyond the largest
                      DecodeCase{"{\"ts\":1e400}", kFail, ""},                  //
                      DecodeCase{"{\"ts\":-1e400}", kFail, ""},                 //
                      // Many digits before a negative exponent are still too large.
                      DecodeCase{"{\"n\":1" + std::string(400, '0') + "e-5}", kFail, ""},
                      DecodeCase{"{\"n\":0." + std::string(400, '0') + "1e100}", kEntry, "{\"n\":1e-301}"},
                      DecodeCase{"{\"n\":-0." + std::string(400, '0') + "1e50}", kEntry, "{\"n\":-0}"},
                      DecodeCase{"{\"n\":01}", kFail, ""},        //
                      DecodeCase{"{\"n\":-01}", kFail, ""},       //
                      DecodeCase{"{\"n\":+1}", kFail, ""},        //
                      DecodeCase{"{\"n\":1.}", kFail, ""},        //
                      DecodeCase{"{\"n\":.5}", kFail, ""},        //
                      DecodeCase{"{\"n\":-}", kFail, ""},         //
                      DecodeCase{"{\"n\":1e}", kFail, ""},        //
                      DecodeCase{"{\"n\":1e+}", kFail, ""},       //
                      DecodeCase{"{\"n\":0x10}", kFail, ""},      //
                      DecodeCase{"{\"n\":NaN}", kFail, ""},       //
                      DecodeCase{"{\"n\":Infinity}", kFail, ""},  //
                      DecodeCase{"{\"n\":-Infinity}", kFail, ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return testing::caseName(info.index, info.param.line); });

INSTANTIATE_TEST_SUITE_P(
    Strings, DecodeTable,
    ::testing::Values(DecodeCase{"{\"s\":\"plain text / <x>\"}", kEntry, "{\"s\":\"plain text / \\u003cx\\u003e\"}"},
                      DecodeCase{"{\"s\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", kEntry, "{\"s\":\"\\\"\\\\/\\b\\f\\n\\r\\t\"}"},
                      DecodeCase{"{\"s\":\"caf\\u00e9 \\u00E9\"}", kEntry, "{\"s\":\"caf\xC3\xA9 \xC3\xA9\"}"},
                      DecodeCase{"{\"s\":\"\\ud83d\\ude00\"}", kEntry, "{\"s\":\"\xF0\x9F\x98\x80\"}"},
                      DecodeCase{"{\"s\":\"a\\ud83db\"}", kEntry, "{\"s\":\"a" U_FFFD "b\"}"},
                      DecodeCase{"{\"s\":\"\\ude00\\ud83d\"}", kEntry, "{\"s\":\"" U_FFFD U_FFFD "\"}"},
                      DecodeCase{"{\"s\":\"\\ud83d\\ud83d\\ude00\"}", kEntry, "{\"s\":\"" U_FFFD "\xF0\x9F\x98\x80\"}"},
                      DecodeCase{"{\"s\":\"\\ud83d\\n\"}", kEntry, "{\"s\":\"" U_FFFD "\\n\"}"},
                      DecodeCase{"{\"s\":\"\\ud83d\\u00e9\"}", kEntry, "{\"s\":\"" U_FFFD "\xC3\xA9\"}"},
                      DecodeCase{"{\"s\":\"\\u0000\"}", kEntry, "{\"s\":\"\\u0000\"}"},
                      DecodeCase{"{\"s\":\"\\u2028\"}", kEntry, "{\"s\":\"\\u2028\"}"},
                      // Invalid UTF-8 bytes: one U+FFFD each; valid sequences stay.
                      DecodeCase{"{\"s\":\"a\xFF" "b\"}", kEntry, "{\"s\":\"a" U_FFFD "b\"}"},
                      DecodeCase{"{\"s\":\"\xC0\xAF|\xED\xA0\x80|\xE2\x82|\xF4\x90\x80\x80|\xE2\x82\xAC\"}", kEntry,
                                 "{\"s\":\"" U_FFFD U_FFFD "|" U_FFFD U_FFFD U_FFFD "|" U_FFFD U_FFFD "|" U_FFFD U_FFFD U_FFFD U_FFFD
                                 "|\xE2\x82\xAC\"}"},
                      DecodeCase{"{\"\xFF\":1}", kEntry, "{\"" U_FFFD "\":1}"},
                      DecodeCase{"{\"s\":\"\xE2\x82\"}", kEntry, "{\"s\":\"" U_FFFD U_FFFD "\"}"},
                      DecodeCase{"{\"s\":\"a\tb\"}", kFail, ""},       // raw control byte
                      DecodeCase{"{\"s\":\"a\nb\"}", kFail, ""},       //
                      DecodeCase{"{\"s\":\"a\x1F" "b\"}", kFail, ""},  //
                      DecodeCase{"{\"s\":\"\x7F\"}", kEntry, "{\"s\":\"\x7F\"}"},
                      DecodeCase{"{\"s\":\"\\a\"}", kFail, ""},        // invalid escapes
                      DecodeCase{"{\"s\":\"\\x41\"}", kFail, ""},      //
                      DecodeCase{"{\"s\":\"\\'\"}", kFail, ""},        //
                      DecodeCase{"{\"s\":\"\\U00e9\"}", kFail, ""},    //
                      DecodeCase{"{\"s\":\"\\u00g9\"}", kFail, ""},    //
                      DecodeCase{"{\"s\":\"\\u00e\"}", kFail, ""},     //
                      DecodeCase{"{\"s\":\"\\ud83d\\u12\"}", kFail, ""},
                      DecodeCase{"{\"s\":\"abc}", kFail, ""},          // unterminated
                      DecodeCase{"{\"s\":\"abc\\\"}", kFail, ""},      //
                      DecodeCase{"{\"s\":\"\\", kFail, ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return testing::caseName(info.index, info.param.line); });

#undef U_FFFD

// The zeros are written as JSON escapes, so the C string literal itself has none and reaches the
// decoder whole.
TEST(DecodeEntry, KeepsZeroBytesInTexts) {
  Value entry;
  ASSERT_EQ(decodeEntry("{\"a\\u0000b\":\"x\\u0000y\"}", entry), kEntry);
  // Stops the test if the member count is wrong, because the next lines index element 0.
  ASSERT_EQ(entry.asObject().size(), 1u);
  // The s suffix keeps the length, so "a\0b"s is three characters. Compared with a plain literal,
  // the text would be checked only up to its first zero byte.
  EXPECT_EQ(entry.asObject()[0].first, "a\0b"s);
  EXPECT_EQ(entry.asObject()[0].second.asText(), "x\0y"s);
}

// Checks the double itself, where the tables see only its shortest written form. Doubles of this
// size are 2048 apart: 12345678901234567890 lies 722 above 12345678901234567168, so that one is
// nearest.
TEST(DecodeEntry, NumberIsNearestDouble) {
  Value entry;
  ASSERT_EQ(decodeEntry("{\"n\":12345678901234567890,\"z\":-1e-400}", entry), kEntry);
  EXPECT_EQ(entry.find("n")->asNumber(), 12345678901234567168.0);
  EXPECT_EQ(entry.find("z")->asNumber(), 0.0);
  // Since -0.0 == 0.0 holds, the comparison above cannot tell the two apart and the sign bit has
  // to be read.
  EXPECT_TRUE(std::signbit(entry.find("z")->asNumber()));
}

// Depth of nested lists below the top-level object, following the first
// element of each.
size_t listDepth(const Value& entry) {
  // If there is no "content", find is expected to give a null pointer and the depth stays 0.
  const Value* v = entry.find("content");
  size_t depth = 0;
  // A loop and not recursion, so thousands of levels cost no stack. For [[1]] it counts the outer
  // and the inner list, then stops at the number and gives 2.
  while (v != nullptr && v->kind() == Kind::List) {
    ++depth;
    // An empty list has no first element to follow. It has been counted already, so the null
    // pointer just ends the walk.
    v = v->asList().empty() ? nullptr : &v->asList()[0];
  }
  return depth;
}

// nestedLine(2, "1") gives {"key":"k","content":[[1]]}. The object around the lists is open as
// well, so at the deepest point lists + 1 containers are open, plus any that inner opens.
std::string nestedLine(size_t lists, std::string_view inner) {
  return "{\"key\":\"k\",\"content\":" + std::string(lists, '[') + std::string(inner) + std::string(lists, ']') + "}";
}

// The limit from both sides. The object and 9999 lists make 10000 open containers, which is
// accepted. An empty object inside them, or one more list, makes 10001 and fails, though neither
// holds any value at that depth.
TEST(DecodeEntry, AllowsTenThousandOpenContainers) {
  Value entry;
  ASSERT_EQ(decodeEntry(nestedLine(9999, "1"), entry), kEntry);
  EXPECT_EQ(listDepth(entry), 9999u);
  EXPECT_EQ(decodeEntry(nestedLine(9999, "{}"), entry), kFail);
  EXPECT_EQ(decodeEntry(nestedLine(10000, ""), entry), kFail);
  // Depth counts containers open at once, not containers in the line.
  std::string wide = "{\"a\":[";
  // Puts 20000 empty lists side by side. At most three containers are open at once, the object,
  // the list "a" and one empty list, so the line must pass.
  for (int i = 0; i < 20000; ++i) wide += i ? ",[]" : "[]";
  EXPECT_EQ(decodeEntry(wide + "]}", entry), kEntry);
}

TEST(DecodeEntry, SortsLargeObjects) {
  // Enough members for the general sort, written in descending order with
  // every name twice; the second of each pair wins.
  std::string line = "{";
  std::string expected = "{";
  for (int i = 99; i >= 0; --i) {
    // Adding 100 gives all names three digits, m100 to m199, so that their byte order is also
    // their numeric order and the expected text can be built by counting up.
    std::string name = "\"m" + std::to_string(100 + i) + "\"";
    // Writes the name twice in a row, first with i and then with i + 1000. For i = 99 that is
    // "m199":99,"m199":1099, of which 1099 must remain. The last round, i = 0, closes the object
    // in place of a comma.
    line += name + ":" + std::to_string(i) + "," + name + ":" + std::to_string(i + 1000) + (i ? "," : "}");
  }
  for (int i = 0; i < 100; ++i)
    expected += "\"m" + std::to_string(100 + i) + "\":" + std::to_string(i + 1000) + (i < 99 ? "," : "}");
  Value entry;
  ASSERT_EQ(decodeEntry(line, entry), kEntry);
  EXPECT_EQ(encode(entry), expected);
}

}  // namespace
}  // namespace ks
