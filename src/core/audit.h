// The audit trail: the seven counters and the records of each action.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "platform/text_arena.h"

namespace ks {

// The seven counters in their fixed order; no other name exists.
class Counters {
 public:
  static constexpr std::array<std::string_view, 7> kNames = {
      "invalid_json", "filtered_noise", "duplicate_key", "duplicate_content",
      "stale_candidate", "needs_review", "active"};

  // Adds one to the named counter; the name must be one of kNames.
  void increment(std::string_view name);
  int64_t get(std::string_view name) const;
  // A copy of the counters as an object of integers.
  Value toObject() const;

 private:
  std::array<int64_t, 7> counts_{};
};

// The audit records of a run in order of creation, each kept as its encoded
// line, so a record costs no more memory than its line in the file.
class AuditTrail {
 public:
  // Encodes `record` (built by one of the functions below) and appends it.
  void push_back(const Value& record);
  size_t size() const { return lines_.size(); }
  // The encoded line of record i, without its line feed.
  std::string_view line(size_t i) const { return lines_[i]; }

 private:
  TextArena texts_;                     // the encoded records
  std::vector<std::string_view> lines_;  // each record's line in texts_
  std::string scratch_;                 // encoding buffer reused between records
};

// Record builders: each returns a complete record with exactly the members
// of its action.
Value skipInvalidJSONRecord(int64_t ts, std::string_view source, int64_t line);
Value filterNoiseRecord(int64_t ts, std::string_view key, std::string_view source);
Value dedupeRecord(int64_t ts, std::string_view action, std::string_view key, std::string_view keptKey,
                   std::string_view reason);
Value classificationRecord(int64_t ts, std::string_view action, std::string_view key, std::string_view status,
                           std::string_view confidence, const Value::TextList& reasons,
                           const Value::Anchors& anchors);
Value summaryRecord(int64_t ts, const Counters& summary);

}  // namespace ks
