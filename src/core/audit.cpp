/*
 * Encodes each audit record as JSON text in one reused buffer. A record is opened by begin,
 * extended member by member and closed by finish, which stores the line and lists it. Nothing
 * sorts the members: each method must append its names in byte order between "action" and "ts".
 */
#include "core/audit.h"

#include <algorithm>

#include "core/packed_anchors.h"
#include "json/json_encode.h"
#include "json/number_format.h"

namespace ks {

namespace {

// Appends `,"name":` for one of the tool's own member names.
void appendName(std::string& out, std::string_view name) {
  // The leading comma is right for each member because begin has already written the first one.
  out.append(",\"");
  out.append(name);
  out.append("\":");
}

// The counters' positions in byte order of their names, as the summary
// writes them.
constexpr std::array<size_t, kCounterNames.size()> kCountersByName = [] {
  // Sorted at compile time into {6, 3, 2, 1, 0, 5, 4}: "active" is last in the enum but first by
  // name.
  std::array<size_t, kCounterNames.size()> order{};
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [](size_t a, size_t b) { return kCounterNames[a] < kCounterNames[b]; });
  return order;
}();

}  // namespace

void AuditTrail::begin(std::string_view action) {
  // Replaces the previous record's text, so records cannot be interleaved.
  scratch_.assign("{\"action\":");
  appendPlainJSONText(scratch_, action);
}

void AuditTrail::finish(int64_t ts) {
  appendName(scratch_, "ts");
  appendInteger(scratch_, ts);
  scratch_.push_back('}');
  lines_.push_back(texts_.store(scratch_));
}

void AuditTrail::addInvalidLine(int64_t ts, std::string_view source, int64_t line) {
  begin("skip_invalid_json");
  appendName(scratch_, "line");
  appendInteger(scratch_, line);
  appendName(scratch_, "reason");
  appendPlainJSONText(scratch_, counterName(Counter::invalidJson));
  appendName(scratch_, "source");
  // The plain variant is used for the tool's own fixed words; text that comes from outside this
  // class goes through appendJSONText.
  appendJSONText(scratch_, source);
  finish(ts);
}

void AuditTrail::addNoise(int64_t ts, std::string_view key, std::string_view source) {
  begin("filter_noise");
  appendName(scratch_, "key");
  appendJSONText(scratch_, key);
  appendName(scratch_, "reason");
  appendPlainJSONText(scratch_, "command_like_content");
  appendName(scratch_, "source");
  appendJSONText(scratch_, source);
  finish(ts);
}

void AuditTrail::addDuplicate(int64_t ts, Counter counter, std::string_view key, std::string_view keptKey) {
  // Any counter other than duplicateKey is recorded as a content duplicate.
  begin(counter == Counter::duplicateKey ? "dedupe_key" : "dedupe_content");
  // "kept_key" goes before "key" because p sorts before y at the third letter.
  appendName(scratch_, "kept_key");
  appendJSONText(scratch_, keptKey);
  appendName(scratch_, "key");
  appendJSONText(scratch_, key);
  appendName(scratch_, "reason");
  appendPlainJSONText(scratch_, counterName(counter));
  finish(ts);
}

void AuditTrail::addClassification(int64_t ts, std::string_view key, const Verdict& verdict,
                                   std::string_view content, const char* anchors) {
  // Only staleCandidate gives the drop action; any other status is written as a review flag, so
  // callers must not pass active entries.
  begin(verdict.status == EntryStatus::staleCandidate ? "drop_stale_candidate" : "flag_needs_review");
  appendName(scratch_, "anchors");
  appendPackedAnchorsJSON(scratch_, content, anchors);
  appendName(scratch_, "confidence");
  appendPlainJSONText(scratch_, confidenceName(verdict.confidence));
  appendName(scratch_, "key");
  appendJSONText(scratch_, key);
  appendName(scratch_, "reasons");
  // The reasons are an array, though a verdict carries a single reason.
  scratch_.push_back('[');
  appendPlainJSONText(scratch_, reasonName(verdict.reason));
  scratch_.push_back(']');
  appendName(scratch_, "status");
  appendPlainJSONText(scratch_, statusName(verdict.status));
  finish(ts);
}

void AuditTrail::addSummary(int64_t ts, const Counters& summary) {
  begin("summary");
  appendName(scratch_, "summary");
  // Serves as the separator too: a brace before the first counter, a comma before each later one.
  char open = '{';
  for (size_t i : kCountersByName) {
    scratch_.push_back(open);
    open = ',';
    appendPlainJSONText(scratch_, kCounterNames[i]);
    scratch_.push_back(':');
    appendInteger(scratch_, summary.get(static_cast<Counter>(i)));
  }
  scratch_.push_back('}');
  finish(ts);
}

}  // namespace ks
