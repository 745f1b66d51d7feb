// decodeLineEntry must give what the value-tree path gives: decodeEntry, then
// stringValue of "key" and "content", and makeEntry's members, splits, type
// and ts (reference/decode_entry.h). Each line is run through both and every part compared.
#include "json/line_entry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/entry.h"
#include "json/string_value.h"
#include "platform/memory/text_arena.h"
#include "reference/decode_entry.h"

namespace ks {
namespace {

// What one path made of a line, as strings of its own, so that nothing compared later depends on a
// LineEntry that the next line overwrites. For an outcome other than entry the remaining fields
// keep their defaults.
struct Parts {
  DecodeOutcome outcome = DecodeOutcome::failure;
  std::string key, content, type, members;
  int64_t ts = 0;
  ToolSetSplits splits{};
};

// The reference side: builds the value tree, then takes the parts from it. key and content are
// worked out first because makeEntry needs both of them as arguments.
Parts throughTree(std::string_view line, TextArena& arena) {
  Parts p;
  Value decoded;
  p.outcome = decodeEntry(line, decoded);
  // Without an entry there is no decoded object to look names up in, so only the outcome is
  // returned.
  if (p.outcome != DecodeOutcome::entry) return p;
  p.key = stringValue(decoded.find("key"));
  p.content = stringValue(decoded.find("content"));
  Entry e = makeEntry(decoded, p.key, p.content, arena);
  p.type = e.type();
  p.members = e.members();
  p.ts = e.ts;
  p.splits = e.splits;
  return p;
}

// The side under test. Its fields are copied out of le only after an entry, so whatever a failed
// or null line leaves in le is not looked at.
Parts direct(std::string_view line, LineEntry& le) {
  Parts p;
  p.outcome = decodeLineEntry(line, le);
  if (p.outcome != DecodeOutcome::entry) return p;
  p.key = le.key;
  p.content = le.content;
  p.type = le.type;
  p.members = le.members;
  p.ts = le.ts;
  p.splits = le.splits;
  return p;
}

// Compares both paths on `line`; returns the outcome. `le` is shared between
// calls on purpose: stale state from an earlier line must not leak.
DecodeOutcome expectSame(std::string_view line, LineEntry& le, TextArena& arena) {
  Parts want = throughTree(line, arena);
  Parts got = direct(line, le);
  // Used in messages only. The nesting lines run to tens of thousands of bytes, so a failure shows
  // the first 200.
  std::string shown = line.size() > 200 ? std::string(line.substr(0, 200)) + "..." : std::string(line);
  EXPECT_EQ(got.outcome, want.outcome) << shown;
  // When the outcomes differ, that one failure is reported and the parts are left alone, since at
  // least one side has none to compare.
  if (got.outcome == want.outcome && want.outcome == DecodeOutcome::entry) {
    EXPECT_EQ(got.key, want.key) << shown;
    EXPECT_EQ(got.content, want.content) << shown;
    EXPECT_EQ(got.type, want.type) << shown;
    EXPECT_EQ(got.ts, want.ts) << shown;
    EXPECT_EQ(got.members, want.members) << shown;
    EXPECT_EQ(got.splits, want.splits) << shown;
    // Stored form: storeEntry keeps exactly what the line gave.
    Entry e = storeEntry(le, got.key, got.content, arena);
    // The stored entry is built from the direct path's parts but held against the tree path's, so
    // this checks decoding and storing together.
    EXPECT_EQ(e.members(), want.members) << shown;
    EXPECT_EQ(e.type(), want.type) << shown;
    EXPECT_EQ(e.key(), want.key) << shown;
    EXPECT_EQ(e.content(), want.content) << shown;
    EXPECT_EQ(e.ts, want.ts) << shown;
    EXPECT_EQ(e.splits, want.splits) << shown;
  }
  // Returns the tree path's outcome. A table that checks it is testing the reference, while the
  // direct path has already been compared with the reference above.
  return want.outcome;
}

// The pieces are plain text and need not balance: nested(2, "{\"a\":", "1", "}") gives
// {"a":{"a":1}}, and an empty close leaves all the containers open.
std::string nested(int depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// The expected outcome catches what comparing cannot: if both paths made the same mistake on a
// line, expectSame would still pass.
struct TableCase {
  std::string line;
  DecodeOutcome outcome;  // checked too, so the table documents each line
};

constexpr DecodeOutcome kEntry = DecodeOutcome::entry;
constexpr DecodeOutcome kNone = DecodeOutcome::noEntry;
constexpr DecodeOutcome kFail = DecodeOutcome::failure;

std::vector<TableCase> trickyLines() {
  std::vector<TableCase> t = {
      // Shapes of the line.
      {R"({"key":"k","content":"c","type":"note","ts":1700000000})", kEntry},
      {"{}", kEntry},
      {" \t{ }\r\n", kEntry},
      {"null", kNone},
      {" null \t", kNone},
      {"nul", kFail},
      {"Null", kFail},
      {"null x", kFail},
      {"[]", kFail},
      {R"(["key"])", kFail},
      {R"("key")", kFail},
      {"1", kFail},
      {"true", kFail},
      {"false", kFail},
      {"   ", kFail},
      {"\xEF\xBB\xBF{}", kFail},
      {"\f{}", kFail},
      {"{}\f", kFail},
      {"\xC2\xA0{}", kFail},
      {"{} {}", kFail},
      {"{},", kFail},
      {"{}x", kFail},
      {"{", kFail},
      {R"({"key":"k")", kFail},
      {R"({"key":"k",})", kFail},
      {R"({,"key":"k"})", kFail},
      {R"({"key" "k"})", kFail},
      {R"({"key":})", kFail},
      {R"({key:"k"})", kFail},
      {R"({'key':'k'})", kFail},
      {"{\"key\" :\n\"k\" ,\t\"a\" : [ 1 , 2 ] }", kEntry},
      {R"({"a":[1,]})", kFail},
      {R"({"a":[,1]})", kFail},
      {R"({"a":[1 2]})", kFail},
      {R"({"a":{"b":1,}})", kFail},
      {R"({"a":[)", kFail},
      {R"({"a":tru})", kFail},
      {R"({"a":True})", kFail},
      {R"({"a":nulll})", kFail},
      {R"({"a":falsey})", kFail},
      // Duplicate names keep the later value, at the top and below.
      {R"({"key":"first","key":"second","content":"c"})", kEntry},
      {R"({"key":"k","key":null})", kEntry},
      {R"({"key":null,"key":"k"})", kEntry},
      {R"({"content":"a","content":"b","key":"k"})", kEntry},
      {R"({"content":"a","content":[1,"x"],"key":"k"})", kEntry},
      {R"({"local_status":"x","local_status":{"a":1},"key":"k"})", kEntry},
      {R"({"b":1,"a":2,"b":3,"a":[4],"B":5,"_":6})", kEntry},
      {R"({"ts":5,"ts":"6"})", kEntry},
      {R"({"ts":"6","ts":5.9})", kEntry},
      {R"({"type":"a","type":2})", kEntry},
      {R"({"meta":{"z":1,"a":2,"z":{"y":1,"x":2,"y":3}},"key":"k"})", kEntry},
      {R"({"meta":[{"b":1,"a":2,"b":0}],"key":"k"})", kEntry},
      {R"({"k\u0065y":"escaped name","key":"plain"})", kEntry},
      {R"({"key":"plain","k\u0065y":"escaped name"})", kEntry},
      {R"({"content":"x","conten\u0074":"y"})", kEntry},
      // Every name the tool sets, and names around them.
      {R"({"local_anchors":1,"local_confidence":2,"local_reasons":3,"local_sanitized_ts":4,"local_status":5,"local_":6,"local_x":7,"localz":8,"contenu":9,"conte":10,"z":11,"":12})",
       kEntry},
      {R"({"local_reasons":[1,2,{"a":[]}]})", kEntry},
      {R"({"local_status":[1,2)", kFail},
      {R"({"content":{"b":1,"a":"x"},"key":["a",1,null,true]})", kEntry},
      {R"({"key":{"x":{"y":2}},"type":[[]],"content":[]})", kEntry},
      {R"({"key":1700000000,"type":true,"content":false})", kEntry},
      {R"({"key":1e-5,"type":null,"content":123456})", kEntry},
      {R"({"key":1234567,"type":0.0001,"content":-0.0})", kEntry},
      // Strings: escapes, UTF-8, surrogates, controls, characters the encoder rewrites.
      {R"({"key":"a\"b\\c\/d\be\ff\ng\rh\ti","x":"\u0041\u00e9\u20ac"})", kEntry},
      {R"({"key":"k","x":"a<b>&c","y":"<>&"})", kEntry},
      {R"({"key":"a&b","x":"&","y":"a>","z":"<"})", kEntry},
      {"{\"key\":\"k\",\"x\":\"\xE2\x80\xA8 and \xE2\x80\xA9\"}", kEntry},
      {R"({"key":"k","x":"\u2028\u2029"})", kEntry},
      {"{\"key\":\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\",\"x\":\"\xC3\xA9\"}", kEntry},
      {"{\"key\":\"a\xFF" "b\",\"x\":\"\xC3\"}", kEntry},
      {"{\"key\":\"k\",\"\xFF\":1,\"\xFE\":2}", kEntry},
      {"{\"key\":\"k\",\"x\":\"\xED\xA0\x80\",\"y\":\"\xC0\xAF\",\"z\":\"\xF4\x90\x80\x80\"}", kEntry},
      {"{\"key\":\"k\",\"x\":\"\xE2\x82\"}", kEntry},
      {R"({"key":"\ud83d\ude00","x":"\ud83d","y":"\ude00","z":"\ud83d\u0041","w":"\ud83dx"})", kEntry},
      {R"({"key":"k","x":"\ud83d\ud83d\ude00","y":"\uDBFF\uDFFF"})", kEntry},
      {R"({"key":"k","x":"\u0000\u001f\u007f"})", kEntry},
      {"{\"key\":\"k\",\"x\":\"\x7F\"}", kEntry},
      {"{\"key\":\"a\tb\"}", kFail},
      {"{\"key\":\"a\nb\"}", kFail},
      {std::string("{\"key\":\"a\0b\"}", 12), kFail},
      {"{\"key\":\"k\",\"x\":\"\x1F\"}", kFail},
      {R"({"key":"a\x"})", kFail},
      {R"({"key":"a\u12"})", kFail},
      {R"({"key":"a\u12G4"})", kFail},
      {R"({"key":"a\U0041"})", kFail},
      {R"({"key":"a\'"})", kFail},
      {R"({"key":"abc)", kFail},
      {R"({"key":"abc\)", kFail},
      {R"({"key":"abc\")", kFail},
      {R"({"key":"k","content":"unterminated)", kFail},
      {R"({"key":"k","content":"a\qb"})", kFail},
      // Numbers at the edges.
      {R"({"key":"k","ts":1e400})", kFail},
      {R"({"key":"k","x":-1e400})", kFail},
      {R"({"key":"k","x":[1e400]})", kFail},
      {R"({"key":"k","x":{"y":1e400}})", kFail},
      {R"({"key":"k","ts":1e-400,"x":-1e-400})", kEntry},
      {R"({"key":"k","ts":-0.0,"x":-0,"y":0e0})", kEntry},
      {R"({"key":-0,"type":-15,"ts":-0,"content":0})", kEntry},
      {R"({"key":999999999999999,"type":-999999999999999,"ts":1000000000000000,"content":-0.5})", kEntry},
      {R"({"key":"k","x":5e-324,"y":2.4703282292062327e-324,"z":2.4703282292062328e-324})", kEntry},
      {R"({"key":"k","x":1.7976931348623157e308,"y":1.7976931348623158e308})", kEntry},
      {R"({"key":"k","x":1.7976931348623159e308})", kFail},
      {R"({"key":12345678901234567890,"ts":12345678901234567890,"x":12345678901234567890})", kEntry},
      {R"({"key":"k","ts":1e19})", kEntry},
      {R"({"key":"k","ts":-1e19})", kEntry},
      {R"({"key":"k","ts":9223372036854775807})", kEntry},
      {R"({"key":"k","ts":-9223372036854775808})", kEntry},
      {R"({"key":"k","ts":9223372036854774784})", kEntry},
      {R"({"key":"k","ts":1700000000.9,"x":-1.5})", kEntry},
      {R"({"key":"k","ts":true})", kEntry},
      {R"({"key":"k","ts":[1]})", kEntry},
      {R"({"key":"k","ts":{"a":1}})", kEntry},
      {R"({"key":"k","ts":null})", kEntry},
      {R"({"key":"k","x":[1.0,1E3,0.1,0.000001,0.0000001,2.5e-8,1.5e-10,1e20,1e21,1e300,1700000000.5]})", kEntry},
      {R"({"key":"k","x":1E+2,"y":1e-2,"z":-12.5E-3})", kEntry},
      {R"({"key":"k","x":01})", kFail},
      {R"({"key":"k","x":+1})", kFail},
      {R"({"key":"k","x":.5})", kFail},
      {R"({"key":"k","x":1.})", kFail},
      {R"({"key":"k","x":1e})", kFail},
      {R"({"key":"k","x":1e+})", kFail},
      {R"({"key":"k","x":-})", kFail},
      {R"({"key":"k","x":NaN})", kFail},
      {R"({"key":"k","x":Infinity})", kFail},
      {R"({"key":"k","x":-Infinity})", kFail},
      {R"({"key":"k","x":0x10})", kFail},
      {R"({"key":"k","x":1.5.2})", kFail},
      {R"({"key":"k","x":[-01]})", kFail},
  };

  // More than 16 members, names repeated: the last of each name wins at the
  // top and in a nested object.
  {
    std::string many = "{";
    std::string inner = "{";
    for (int i = 0; i < 40; ++i) {
      // Since 7 and 13 have no common factor, the names run through all 13 values, out of order,
      // before one repeats. The last 13 rounds thus decide what remains: m7 comes at i = 1, 14 and
      // 27 and keeps 27, and m0 keeps 39.
      const std::string name = "\"m" + std::to_string((i * 7) % 13) + "\":" + std::to_string(i);
      many += name + ",";
      // inner puts its comma before each member but the first, while many can put one after each,
      // because "key" always follows it.
      inner += (i > 0 ? "," : "") + name;
    }
    t.push_back({many + "\"key\":\"k\",\"nested\":" + inner + "}}", kEntry});
  }

  // Nesting: the top-level object is the first of 10000 open at most.
  for (std::string_view name : {"content", "key", "x", "local_status", "ts"}) {
    // When name is "key" the object holds it twice, and the nested value, being the later one, is
    // the one that counts.
    std::string head = "{\"key\":\"k\",\"" + std::string(name) + "\":";
    // The object and 9999 lists are exactly 10000 open containers. The next line opens one more
    // and fails.
    t.push_back({head + nested(9999, "[", "", "]") + "}", kEntry});
    t.push_back({head + nested(10000, "[", "", "]") + "}", kFail});
    t.push_back({head + nested(9998, "[", "1", "]") + "}", kEntry});
    // At the full depth a plain number is still allowed, because only containers count towards the
    // limit.
    t.push_back({head + nested(9999, "{\"a\":", "1", "}") + "}", kEntry});
    t.push_back({head + nested(10000, "{\"a\":", "1", "}") + "}", kFail});
    // Reaches the permitted depth but leaves the lists open, so the failure comes from the missing
    // brackets and not from the limit.
    t.push_back({head + nested(9999, "[", "", "") + "}", kFail});
  }
  // Stays within the depth limit, but the outermost value is a list and not an object, which fails
  // by itself.
  t.push_back({nested(10000, "[", "", "]"), kFail});
  return t;
}

// All the lines share one LineEntry, so a line with few members comes right after fuller ones and
// would show any part left over from them.
TEST(LineEntryTest, TrickyLinesMatchTheTreePath) {
  LineEntry le;
  TextArena arena;
  for (const TableCase& c : trickyLines()) {
    DecodeOutcome outcome = expectSame(c.line, le, arena);
    EXPECT_EQ(outcome, c.outcome) << c.line.substr(0, 200);
  }
}

// Each escape and each byte that leaves the plain stretch, at every position
// from 0 to 40 of a longer string (the start, the middle and the end of a
// 16-byte block), as the content, as a passed-through member and as a name.
TEST(LineEntryTest, StringPiecesAtEveryPositionMatchTheTreePath) {
  // Valid escapes, malformed ones, lone surrogates, characters the encoder rewrites, and broken or
  // control bytes. The single backslash takes its meaning from the byte after it: at position 3 it
  // stands before the "n" of "When" and makes a line feed, while at position 0 it makes the
  // invalid \W.
  const std::string pieces[] = {
      R"(\")", R"(\\)", R"(\/)", R"(\b)", R"(\f)", R"(\n)", R"(\r)", R"(\t)", R"(\u0041)", R"(\u00e9)",
      R"(\u00E9)", R"(\u2028)", R"(\u0000)", R"(\ud83d\ude00)", R"(\ud83d)", R"(\ude00)", R"(\ud83dx)",
      R"(\u12G4)", R"(\x)", "\\", "<", ">", "&", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
      "\xE2\x80\xA8", "\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\x7F", "\t", "\x01",
  };
  const std::string plain = "When the cache fails, check src/a.py first; then retry.";
  LineEntry le;
  TextArena arena;
  for (const std::string& piece : pieces) {
    for (size_t at = 0; at <= 40; ++at) {
      // The plain text goes on after the piece, so decoding has to pick up again correctly. With
      // "&" at position 4 the text is "When& the ca".
      std::string text = plain.substr(0, at) + piece + plain.substr(at, 7);
      // No outcome is expected here, since some pieces make the line fail and others do not. What
      // counts is that both paths agree.
      expectSame(R"({"key":"k","content":")" + text + R"(","x":")" + text + R"(","ts":1})", le, arena);
      expectSame(R"({"key":"k",")" + text + R"(":1,"type":")" + text + R"("})", le, arena);
    }
  }
}

// Random lines from a small JSON grammar biased towards the cases above, many
// of them then damaged by a few byte mutations.
class LineGenerator {
 public:
  // The standard fixes the output of mt19937 for a given seed, so the same seed gives the same
  // lines on each run and a failure can be repeated.
  explicit LineGenerator(uint32_t seed) : rng_(seed) {}

  // Starts from an object with space around it, then damages it. One line in eight gets a single
  // mutation and, independently, one in three gets one to three more, so 7/8 * 2/3, about 58
  // percent, are left as generated. Those may still be invalid, as some texts and numbers are
  // malformed on purpose.
  std::string line() {
    std::string s;
    space(s);
    object(s, 1, true);
    space(s);
    if (pick(8) == 0) mutate(s);
    if (pick(3) == 0) {
      int n = 1 + pick(3);
      for (int i = 0; i < n; ++i) mutate(s);
    }
    return s;
  }

 private:
  // Gives 0 to n - 1, and n must be above zero because it is a divisor. The plain remainder also
  // keeps the lines the same across standard libraries, which std::uniform_int_distribution does
  // not promise.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  void space(std::string& s) {
    static const char* const kSpaces[] = {"", "", "", "", " ", "\t", "\r\n", "  ", "\n "};
    s += kSpaces[pick(9)];
  }

  // The names listed twice come up more often, which makes duplicates likely within one object.
  // Others differ from a known name by a letter or are cut short, and two spell a known name with
  // an escape. The argument of pick has to match the length of the array, here and in the tables
  // below.
  void name(std::string& s) {
    static const char* const kNames[] = {
        "key", "key", "content", "content", "type", "ts", "ts", "source", "tags", "meta",
        "local_status", "local_anchors", "local_confidence", "local_reasons", "local_sanitized_ts",
        "local_", "a", "b", "B", "_", "", "k\\u0065y", "conten\\u0074", "\xC3\xA9", "\xFF", "z<&>", "local_statuz",
        "contents", "conte"};
    s += '"';
    s += kNames[pick(29)];
    s += '"';
  }

  void text(std::string& s) {
    static const char* const kPieces[] = {
        "abc", "Hello world", " ", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0041", "\\u00e9",
        "\\u2028", "\\ud83d\\ude00", "\\ud83d", "\\ude00", "\\uDBFF", "\\u0000", "<", ">", "&", "\xC3\xA9",
        "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\xFF", "\xC3", "\xED\xA0\x80", "\x7F", "/", "git status",
        "## Notes", "`pkg/a.go`", "0", "\\x", "\t", "\\u12"};
    s += '"';
    int n = pick(5);
    for (int i = 0; i < n; ++i) s += kPieces[pick(38)];
    s += '"';
  }

  void number(std::string& s) {
    static const char* const kNumbers[] = {
        "0", "-0", "-0.0", "1", "1.0", "1E3", "0.1", "1e-7", "2.5e-8", "1e21", "1e300", "1e400", "-1e400", "1e-400",
        "5e-324", "1.7976931348623157e308", "1.7976931348623159e308", "12345678901234567890", "1700000000",
        "1700000000.9", "-1.5", "1e19", "-1e19", "9223372036854775807", "123456", "1234567", "0.0001", "0.00001",
        "01", "+1", ".5", "1.", "1e", "-", "NaN"};
    // One number in four is built from parts and keeps to the JSON grammar, while the table also
    // holds malformed ones.
    if (pick(4) == 0) {
      // A fresh number: sign, digits, fraction, exponent.
      if (pick(2)) s += '-';
      int digits = 1 + pick(20);
      // The first digit is 1 to 9, because a leading zero before more digits would make the number
      // invalid.
      for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + (i == 0 ? 1 + pick(9) : pick(10)));
      if (pick(2)) {
        s += '.';
        int frac = 1 + pick(20);
        for (int i = 0; i < frac; ++i) s += static_cast<char>('0' + pick(10));
      }
      if (pick(2)) {
        s += "eE"[pick(2)];
        if (pick(2)) s += "+-"[pick(2)];
        // Exponents go up to 329, past both ends of the double range: a large positive one can
        // make the line fail, and a large negative one can give zero.
        s += std::to_string(pick(330));
      }
      return;
    }
    s += kNumbers[pick(35)];
  }

  void value(std::string& s, int depth) {
    // Below depth 4 the choice is cut to the first six kinds, texts, numbers and literals, which
    // is what ends the recursion. Higher up, three values in nine are a list or an object.
    int kind = pick(depth > 4 ? 6 : 9);
    switch (kind) {
      case 0:
      case 1:
      case 2: text(s); break;
      case 3:
      case 4: number(s); break;
      case 5: s += (const char*[]){"true", "false", "null"}[pick(3)]; break;
      case 6:
      case 7: list(s, depth + 1); break;
      default: object(s, depth + 1, false); break;
    }
  }

  void list(std::string& s, int depth) {
    s += '[';
    space(s);
    int n = pick(5);
    for (int i = 0; i < n; ++i) {
      if (i) {
        s += ',';
        space(s);
      }
      value(s, depth);
      space(s);
    }
    s += ']';
  }

  void object(std::string& s, int depth, bool top) {
    s += '{';
    space(s);
    // The top object gets two to eight members, enough to mix known, unknown and repeated names.
    // Inner ones get zero to three, so empty objects occur too.
    int n = top ? 2 + pick(7) : pick(4);
    for (int i = 0; i < n; ++i) {
      if (i) {
        s += ',';
        space(s);
      }
      name(s);
      space(s);
      s += ':';
      space(s);
      value(s, depth);
      space(s);
    }
    s += '}';
  }

  void mutate(std::string& s) {
    static const char kBytes[] = {'"', '\\', ',', ':', '{', '}', '[', ']', ' ', '\t', '\n', '\f', '\0', 'e',
                                  '-', '0', '1', 'u', 'n', 'x', '\x7F', '\x80', '\xC3', '\xFF', '\xEF'};
    // An earlier mutation may have cut the line to nothing, and pick(0) below would divide by
    // zero. One byte is added instead.
    if (s.empty()) {
      // sizeof counts the entries here, including the zero byte in the middle, since the array is
      // built from single characters and has no terminator.
      s += kBytes[pick(sizeof kBytes)];
      return;
    }
    size_t at = static_cast<size_t>(pick(static_cast<int>(s.size())));
    switch (pick(6)) {
      case 0: s[at] = kBytes[pick(sizeof kBytes)]; break;
      case 1: s.insert(s.begin() + static_cast<long>(at), kBytes[pick(sizeof kBytes)]); break;
      case 2: s.erase(at, 1); break;
      // Cuts the line off at a random place. Position 0 leaves it empty, which is why the test
      // below has to skip empty lines.
      case 3: s.resize(at); break;
      // Repeats one to eight bytes in place, fewer near the end of the line, where substr stops.
      // It returns a copy, so the insertion does not read from the string it is changing.
      case 4: s.insert(at, s.substr(at, 1 + pick(8))); break;
      default: s[at] = static_cast<char>(rng_() & 0xFF); break;
    }
  }

  std::mt19937 rng_;
};

TEST(LineEntryTest, GeneratedAndMutatedLinesMatchTheTreePath) {
  constexpr int kLines = 40000;
  LineEntry le;
  TextArena arena;
  LineGenerator gen(20240611);
  int entries = 0, failures = 0;
  for (int i = 0; i < kLines; ++i) {
    std::string line = gen.line();
    if (line.empty()) continue;  // ingestion never decodes an empty line
    DecodeOutcome outcome = expectSame(line, le, arena);
    if (outcome == DecodeOutcome::entry) ++entries;
    if (outcome == DecodeOutcome::failure) ++failures;
    // The checks in expectSame record a failure and carry on, so without this the loop could
    // report thousands of differing lines.
    if (::testing::Test::HasFailure()) break;  // the first differing line says enough
  }
  // The generator must exercise both sides for the comparison to mean much.
  EXPECT_GT(entries, kLines / 5);
  // As above, at least a fifth of 40000 is required, that is more than 8000 entries and more than
  // 8000 failures. A change to the generator's tables or mutation rates that makes nearly all
  // lines valid, or nearly all invalid, is caught here.
  EXPECT_GT(failures, kLines / 5);
}

}  // namespace
}  // namespace ks
