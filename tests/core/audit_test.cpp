/*
 * Adds records of every action to an audit trail and compares each line with its exact JSON text.
 * The records come out in the order they were added, with their members sorted by byte. A second
 * test checks that a summary keeps the counter values it was given, whatever is counted later.
 */
#include "core/audit.h"

#include <gtest/gtest.h>

#include <string>

#include "core/packed_anchors.h"

namespace ks {
namespace {

TEST(AuditRecords, MembersOfEachActionInByteOrder) {
  const int64_t ts = 1700000000;
  AuditTrail audit;
  Counters c;
  audit.addSummary(ts, c);
  audit.addInvalidLine(ts, "raw", 3);
  audit.addNoise(ts, "k", "archive");
  audit.addDuplicate(ts, Counter::duplicateKey, "build", "Build");
  audit.addDuplicate(ts, Counter::duplicateContent, "b<2>", "a\"1");
  const std::string content = "see a/b.py and c/d.go";
  std::string packed;
  // Both views point into content: "a/b.py" is the 6 bytes from 4, and "c/d.go" the 6 bytes from
  // 15.
  const std::string_view files[] = {std::string_view(content).substr(4, 6), std::string_view(content).substr(15, 6)};
  // Bit i stands for file i, so 0b10 says that "c/d.go" exists and "a/b.py" is missing.
  packAnchors(content, files, 0b10, {}, packed);
  audit.addClassification(ts, "k", {EntryStatus::staleCandidate, Confidence::low, Reason::missingFileAnchor}, content,
                          packed.data());
  // The status decides the action: staleCandidate is written as drop_stale_candidate, needsReview
  // as flag_needs_review.
  audit.addClassification(ts, "k\n", {EntryStatus::needsReview, Confidence::medium, Reason::partialMissingFileAnchor},
                          content, packed.data());

  // Neighbouring literals without a comma between them form one record, so this is seven lines.
  // The lists inside "anchors" keep their own order, not byte order.
  const std::string want[] = {
      R"({"action":"summary","summary":{"active":0,"duplicate_content":0,"duplicate_key":0,)"
      R"("filtered_noise":0,"invalid_json":0,"needs_review":0,"stale_candidate":0},"ts":1700000000})",
      R"({"action":"skip_invalid_json","line":3,"reason":"invalid_json","source":"raw","ts":1700000000})",
      R"({"action":"filter_noise","key":"k","reason":"command_like_content","source":"archive","ts":1700000000})",
      R"({"action":"dedupe_key","kept_key":"Build","key":"build","reason":"duplicate_key","ts":1700000000})",
      R"({"action":"dedupe_content","kept_key":"a\"1","key":"b\u003c2\u003e","reason":"duplicate_content",)"
      R"("ts":1700000000})",
      R"({"action":"drop_stale_candidate","anchors":{"files":["a/b.py","c/d.go"],"symbols":[],)"
      R"("existing_files":["c/d.go"],"missing_files":["a/b.py"]},"confidence":"low","key":"k",)"
      R"("reasons":["missing_file_anchor"],"status":"stale_candidate","ts":1700000000})",
      R"({"action":"flag_needs_review","anchors":{"files":["a/b.py","c/d.go"],"symbols":[],)"
      R"("existing_files":["c/d.go"],"missing_files":["a/b.py"]},"confidence":"medium","key":"k\n",)"
      R"("reasons":["partial_missing_file_anchor"],"status":"needs_review","ts":1700000000})",
  };
  // Stops the test on a different count, before the loop would index past the end of want.
  ASSERT_EQ(audit.size(), std::size(want));
  for (size_t i = 0; i < audit.size(); ++i) EXPECT_EQ(audit.line(i), want[i]) << "record " << i;
}

TEST(AuditRecords, SummaryIsACopyOfTheCountersAtItsMoment) {
  Counters c;
  c.increment(Counter::active);
  c.increment(Counter::active);
  c.increment(Counter::invalidJson);
  // Counts under stale_candidate, which shows how a status maps to its counter.
  c.increment(counterOf(EntryStatus::staleCandidate));
  AuditTrail audit;
  audit.addSummary(-1, c);
  // The recorded line must still say 2, while the counter itself goes on to 3.
  c.increment(Counter::active);
  EXPECT_EQ(audit.line(0),
            R"({"action":"summary","summary":{"active":2,"duplicate_content":0,"duplicate_key":0,)"
            R"("filtered_noise":0,"invalid_json":1,"needs_review":0,"stale_candidate":1},"ts":-1})");
  EXPECT_EQ(c.get(Counter::active), 3);
}

}  // namespace
}  // namespace ks
