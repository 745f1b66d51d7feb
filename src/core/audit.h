// The audit trail: the seven counters and the record of each action, written
// as its line of the audit file when the action happens.
//
//   AuditTrail audit;
//   audit.addInvalidLine(1700000000, "raw", 3);
//   audit.line(0) == R"({"action":"skip_invalid_json","line":3,"reason":"invalid_json",)"
//                    R"("source":"raw","ts":1700000000})"
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/verdict.h"
#include "platform/memory/text_arena.h"

namespace ks {

// The seven counters, in their fixed order.
enum class Counter : uint8_t {
  invalidJson,
  filteredNoise,
  duplicateKey,
  duplicateContent,
  staleCandidate,
  needsReview,
  active,
};

inline constexpr std::array<std::string_view, 7> kCounterNames = {
    "invalid_json", "filtered_noise", "duplicate_key", "duplicate_content",
    "stale_candidate", "needs_review", "active"};

constexpr std::string_view counterName(Counter c) { return kCounterNames[static_cast<size_t>(c)]; }

// The counter an entry of this status adds to.
constexpr Counter counterOf(EntryStatus s) {
  switch (s) {
    case EntryStatus::active: return Counter::active;
    case EntryStatus::needsReview: return Counter::needsReview;
    case EntryStatus::staleCandidate: return Counter::staleCandidate;
  }
  return Counter::active;
}

class Counters {
 public:
  void increment(Counter c) { ++counts_[static_cast<size_t>(c)]; }
  int64_t get(Counter c) const { return counts_[static_cast<size_t>(c)]; }

 private:
  std::array<int64_t, kCounterNames.size()> counts_{};
};

// The audit records of a run in order of creation, each kept as its encoded
// line, so a record costs no more memory than its line in the file. Every
// record is an object with its members in byte order of names, the run's
// time stamp as "ts" and its action as "action".
class AuditTrail {
 public:
  // "skip_invalid_json": line `line` (from 1) of `source` could not be decoded.
  void addInvalidLine(int64_t ts, std::string_view source, int64_t line);
  // "filter_noise": the entry `key` of `source` holds command-like content.
  void addNoise(int64_t ts, std::string_view key, std::string_view source);
  // "dedupe_key" or "dedupe_content" (by `counter`, Counter::duplicateKey or
  // Counter::duplicateContent): the entry `key` was dropped for `keptKey`.
  void addDuplicate(int64_t ts, Counter counter, std::string_view key, std::string_view keptKey);
  // "drop_stale_candidate" or "flag_needs_review" (by the verdict's status,
  // never active): the entry `key` with its verdict and its anchors record,
  // `anchors` being the packed record of core/packed_anchors.h over `content`.
  void addClassification(int64_t ts, std::string_view key, const Verdict& verdict, std::string_view content,
                         const char* anchors);
  // "summary": the counters as they stand now.
  void addSummary(int64_t ts, const Counters& summary);

  size_t size() const { return lines_.size(); }
  // The encoded line of record i, without its line feed.
  std::string_view line(size_t i) const { return lines_[i]; }

 private:
  void begin(std::string_view action);
  void finish(int64_t ts);

  TextArena texts_;                      // the encoded records
  std::vector<std::string_view> lines_;  // each record's line in texts_
  std::string scratch_;                  // the record being written
};

}  // namespace ks
