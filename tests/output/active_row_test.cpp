// The active row must be the decoded line with the tool-set members put in,
// encoded as a whole object (members in byte order at every depth).
#include "output/active_row.h"

#include <gtest/gtest.h>

#include <string>

#include "core/packed_anchors.h"
#include "json/json_encode.h"
#include "json/line_entry.h"
#include "json/value.h"
#include "reference/decode_entry.h"

namespace ks {
namespace {

struct RowCase {
  std::string line;
  std::string content;  // as normalized
  std::string file;     // a file anchor in content, or empty
  Verdict verdict;
};

TEST(ActiveRow, TheLineWithTheToolSetMembersPutIn) {
  const Verdict active{EntryStatus::active, Confidence::high, Reason::fileAnchorMatch};
  const Verdict review{EntryStatus::needsReview, Confidence::low, Reason::missingSymbolAnchor};
  const RowCase cases[] = {
      {R"({"key":"k","content":"Hi"})", "hi", "", {EntryStatus::active, Confidence::medium, Reason::unanchoredMemory}},
      {R"({"content":"x"})", "x", "", review},
      // Members before, between and after the tool-set names; the line's own
      // tool-set members are replaced; other "local_" names pass through.
      {R"({"a":1,"content":"X","d":[1,{"b":2,"a":1}],"local_status":"old","local_b":true,"z":null,"":0,)"
       R"("local_zz":"q","local_reasons":[],"key":"k","ts":5,"local_sanitized_u":1,"local_anchors":{}})",
       "x", "", active},
      {R"({"content":"see src/a.py","m":"\u2028<","type":"fact"})", "see src/a.py", "src/a.py", active},
      {R"({"content":"see src/a.py","~":"last","local_t":0})", "see src/a.py", "src/a.py", review},
  };
  const int64_t runTs = 1700000000;
  for (const RowCase& c : cases) {
    LineEntry line;
    ASSERT_EQ(decodeLineEntry(c.line, line), DecodeOutcome::entry) << c.line;
    TextArena arena;
    Entry e = storeEntry(line, "k", c.content, arena);
    e.verdict = c.verdict;
    std::string packed;
    std::vector<std::string_view> files;
    if (!c.file.empty()) files.push_back(e.content().substr(e.content().find(c.file), c.file.size()));
    packAnchors(e.content(), files, 1, {}, packed);
    e.anchors = packed.data();
    std::string got = "[";
    appendEntryJSON(got, e, runTs);

    // The same row built as a value and encoded whole; the anchors record,
    // whose fields keep their own order, stands in as a placeholder text.
    Value row;
    ASSERT_EQ(decodeEntry(c.line, row), DecodeOutcome::entry);
    row.set("content", Value(c.content));
    row.set("local_anchors", Value("@anchors@"));
    row.set("local_confidence", Value(confidenceName(c.verdict.confidence)));
    row.set("local_reasons", Value(Value::List{Value(reasonName(c.verdict.reason))}));
    row.set("local_sanitized_ts", Value(static_cast<double>(runTs)));
    row.set("local_status", Value(statusName(c.verdict.status)));
    std::string want = "[";
    ASSERT_TRUE(appendJSON(want, row));
    std::string anchorsJSON;
    appendPackedAnchorsJSON(anchorsJSON, e.content(), e.anchors);
    want.replace(want.find("\"@anchors@\""), 11, anchorsJSON);
    EXPECT_EQ(got, want) << c.line;
  }
}

TEST(ActiveRow, WorkedExample) {
  LineEntry line;
  ASSERT_EQ(decodeLineEntry(R"({"b":1})", line), DecodeOutcome::entry);
  TextArena arena;
  Entry e = storeEntry(line, "k", "Hi", arena);
  e.verdict = {EntryStatus::active, Confidence::medium, Reason::unanchoredMemory};
  std::string packed;
  packAnchors(e.content(), {}, 0, {}, packed);
  e.anchors = packed.data();
  std::string got;
  appendEntryJSON(got, e, 1700000000);
  EXPECT_EQ(got,
            R"({"b":1,"content":"Hi","local_anchors":{"files":[],"symbols":[],"existing_files":[],)"
            R"("missing_files":[]},"local_confidence":"medium","local_reasons":["unanchored_memory"],)"
            R"("local_sanitized_ts":1700000000,"local_status":"active"})");
}

}  // namespace
}  // namespace ks
