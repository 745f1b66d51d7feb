#include "core/audit.h"

#include <gtest/gtest.h>

#include "json/json_encode.h"
#include "json/encode_util.h"

namespace ks {
namespace {

using testing::encode;

TEST(AuditRecords, MembersOfEachAction) {
  const int64_t ts = 1700000000;
  Counters c;
  EXPECT_EQ(encode(summaryRecord(ts, c)),
            R"({"action":"summary","summary":{"active":0,"duplicate_content":0,"duplicate_key":0,)"
            R"("filtered_noise":0,"invalid_json":0,"needs_review":0,"stale_candidate":0},"ts":1700000000})");
  EXPECT_EQ(encode(skipInvalidJSONRecord(ts, "raw", 3)),
            R"({"action":"skip_invalid_json","line":3,"reason":"invalid_json","source":"raw","ts":1700000000})");
  EXPECT_EQ(encode(filterNoiseRecord(ts, "k", "archive")),
            R"({"action":"filter_noise","key":"k","reason":"command_like_content","source":"archive","ts":1700000000})");
  EXPECT_EQ(encode(dedupeRecord(ts, "dedupe_key", "build", "Build", "duplicate_key")),
            R"({"action":"dedupe_key","kept_key":"Build","key":"build","reason":"duplicate_key","ts":1700000000})");
  auto anchors = std::make_shared<LocalAnchors>();
  anchors->Files = {"a/b.py"};
  anchors->MissingFiles = {"a/b.py"};
  EXPECT_EQ(encode(classificationRecord(ts, "drop_stale_candidate", "k", "stale_candidate", "low",
                                        {"missing_file_anchor"}, anchors)),
            R"({"action":"drop_stale_candidate","anchors":{"files":["a/b.py"],"symbols":[],"existing_files":[],)"
            R"("missing_files":["a/b.py"]},"confidence":"low","key":"k","reasons":["missing_file_anchor"],)"
            R"("status":"stale_candidate","ts":1700000000})");
}

TEST(AuditRecords, SummaryIsACopyOfTheCountersAtItsMoment) {
  Counters c;
  c.increment("active");
  c.increment("active");
  c.increment("invalid_json");
  Value record = summaryRecord(1, c);
  c.increment("active");
  EXPECT_EQ(encode(record),
            R"({"action":"summary","summary":{"active":2,"duplicate_content":0,"duplicate_key":0,)"
            R"("filtered_noise":0,"invalid_json":1,"needs_review":0,"stale_candidate":0},"ts":1})");
  EXPECT_EQ(c.get("active"), 3);
}

}  // namespace
}  // namespace ks
