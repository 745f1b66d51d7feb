/*
 * Pins down the exact bytes the encoder appends for numbers, texts, objects and lists, and the
 * error it returns for numbers JSON cannot hold. Whole values go through the shared encode helper,
 * which starts from an empty string and expects success. Tests about failure, or about text
 * already in the output, call the append functions themselves. The scan for the stretch of a text
 * that can be copied unchanged is checked next to the text encoder, on the same inputs.
 */
#include "json/json_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/encode_util.h"
#include "json/number_format.h"

namespace ks {
namespace {

using testing::encode;

TEST(JSONNumber, WrittenForm) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {
      {1.0, "1"},
      {1e3, "1000"},
      {0.1, "0.1"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {2.5e-8, "2.5e-8"},
      {1.5e-10, "1.5e-10"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {-0.0, "-0"},
      {0.0, "0"},
      {-2.5, "-2.5"},
      {1700000000.5, "1700000000.5"},
      {12345678901234567890.0, "12345678901234567000"},
      {123.456, "123.456"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(Value(c.value)), c.want) << c.want;
}

// Nothing here looks at out after a failure, so the test makes no promise about what a failed call
// leaves in it.
TEST(JSONNumber, NonFiniteFailsTheRow) {
  std::string out;
  EXPECT_FALSE(appendJSON(out, Value(std::numeric_limits<double>::infinity())).has_value());
  EXPECT_FALSE(appendJSON(out, Value(std::nan(""))).has_value());
  // Deep inside lists and objects the failure still ends the whole value.
  Value inner = Value::object();
  inner.set("b", Value(-std::numeric_limits<double>::infinity()));
  inner.set("c", Value(1.0));
  Value row = Value::object();
  // The infinity sits in an object, in a list, in a list, in the row, with valid values before and
  // after it. The error therefore has to travel up through four levels.
  row.set("a", Value(Value::List{Value(1.0), Value(Value::List{std::move(inner)}), Value(2.0)}));
  Status s = appendJSON(out, row);
  // The message is read only once the status is known to be a failure.
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message(), "json: unsupported value: -Inf");
}

// The expected texts are mostly raw literals, so a backslash in them is a byte of the output. The
// text with a zero byte is built with its length, 5, since a plain literal would end at the zero.
TEST(JSONText, Escapes) {
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"tab\there", R"("tab\there")"},
      {"\x1b", R"("\u001b")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"a/b", R"("a/b")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"a\xff" "b", R"("a\ufffdb")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},      // truncated sequence: one replacement per byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},      // overlong form
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    std::string out;
    appendJSONText(out, c.text);
    EXPECT_EQ(out, c.want);
  }
}

// Each byte or sequence that changes the plain copy, alone and inside plain
// text at every position from 0 to 40 (so that it falls at the start, the
// middle and the end of a 16-byte block and in the overlapping last block),
// with the encoding and where the unchanged stretch ends.
TEST(JSONText, EscapesAtEveryPositionOfLongerTexts) {
  // Pieces with stops false come out as they went in, multi-byte characters included, so the copy
  // runs on across them.
  struct Piece {
    std::string bytes;
    std::string encoded;
    bool stops;  // the unchanged stretch ends at the piece
  } pieces[] = {
      {"\"", R"(\")", true},
      {"\\", R"(\\)", true},
      {"\n", R"(\n)", true},
      {"\t", R"(\t)", true},
      {std::string(1, '\0'), R"(\u0000)", true},
      {"\x1f", R"(\u001f)", true},
      {"<", R"(\u003c)", true},
      {">", R"(\u003e)", true},
      {"&", R"(\u0026)", true},
      {"\x7f", "\x7f", false},
      {" ", " ", false},
      {"\xc3\xa9", "\xc3\xa9", false},
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac", false},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", false},
      {"\xe2\x80\xa8", R"(\u2028)", true},
      {"\xe2\x80\xa9", R"(\u2029)", true},
      {"\xff", R"(\ufffd)", true},
      {"\x80", R"(\ufffd)", true},
      {"\xc3", R"(\ufffd)", true},                 // a lead byte before a plain byte
      {"\xe2\x82", R"(\ufffd\ufffd)", true},       // a truncated sequence
      {"\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)", true},  // an encoded surrogate
  };
  const std::string plain = "the quick brown fox jumps over the lazy dog, twice";
  for (const Piece& piece : pieces) {
    for (size_t at = 0; at <= 40; ++at) {
      // Puts the piece at the very end, one byte before it, and well inside. The tail starts with
      // "t", a plain byte, so it cannot complete a truncated sequence.
      for (size_t tail : {size_t{0}, size_t{1}, size_t{9}}) {
        std::string text = plain.substr(0, at) + piece.bytes + plain.substr(0, tail);
        std::string want = '"' + plain.substr(0, at);
        want += piece.encoded + plain.substr(0, tail) + '"';
        // Appended after what the row holds already.
        std::string out = "row:";
        appendJSONText(out, text);
        EXPECT_EQ(out.substr(0, 4), "row:");
        EXPECT_EQ(out.substr(4), want) << "at " << at << ", tail " << tail;
        EXPECT_EQ(unchangedJSONTextEnd(text, 0), piece.stops ? at : text.size()) << "at " << at;
        // Starting just past the piece, the scan must reach the end of the text. The result is a
        // position in the whole text, not a distance from the start offset.
        EXPECT_EQ(unchangedJSONTextEnd(text, at + piece.bytes.size()), text.size()) << "at " << at;
      }
    }
  }
}

// Names are ordered by their raw bytes, not by their escaped form: "&" is 0x26 and comes first,
// although its output starts with a backslash, 0x5C, which would place it between "B" and "_".
TEST(JSONObject, MembersInByteOrderAtEveryDepth) {
  Value inner = Value::object();
  inner.set("z", Value(1.0));
  inner.set("a", Value(true));
  Value row = Value::object();
  for (const char* k : {"b", "a", "B", "_"}) row.set(k, Value(k));
  row.set("\xc3\xa9", Value(nullptr));  // bytes above 0x7F sort after ASCII
  row.set("n", std::move(inner));
  Value list = Value::list();
  list.asList().push_back(Value(2.0));
  list.asList().push_back(Value::object());
  list.asList().push_back(Value::list());
  row.set("l", std::move(list));
  row.set("&", Value("x"));
  EXPECT_EQ(encode(row),
            R"({"\u0026":"x","B":"B","_":"_","a":"a","b":"b","l":[2,{},[]],"n":{"a":true,"z":1},"é":null})");
}

TEST(JSONValue, IntegersAndLiterals) {
  // The smallest int64_t is the awkward case, because its magnitude, 9223372036854775808, does not
  // fit in the type.
  for (auto [value, text] : {std::pair<int64_t, std::string_view>{0, "0"}, {-42, "-42"},
                             {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
                             {std::numeric_limits<int64_t>::max(), "9223372036854775807"}}) {
    std::string out = "x";
    appendInteger(out, value);
    EXPECT_EQ(out, "x" + std::string(text));
  }
  EXPECT_EQ(encode(Value(Value::List{Value("a<"), Value("b")})), R"(["a\u003c","b"])");
  EXPECT_EQ(encode(Value(false)), "false");
  EXPECT_EQ(encode(Value()), "null");
}

// Also covers the destructor, which has to take the nested value apart when v leaves scope.
TEST(JSONValue, DeeplyNestedListsEncodeAndDestroy) {
  Value v = Value::list();
  for (int i = 0; i < 10000; ++i) {
    Value outer = Value::list();
    outer.asList().push_back(std::move(v));
    // The old v was moved into outer just before, so each round adds one level without copying the
    // tree beneath.
    v = std::move(outer);
  }
  std::string out = encode(v);
  // The first list plus 10000 wrappers make 10001 lists, each written as just two brackets.
  EXPECT_EQ(out.size(), 2u * 10001);
}

}  // namespace
}  // namespace ks
