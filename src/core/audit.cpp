#include "core/audit.h"

#include <cstdlib>

#include "json/json_encode.h"

namespace ks {

namespace {

size_t indexOf(std::string_view name) {
  for (size_t i = 0; i < Counters::kNames.size(); ++i)
    if (Counters::kNames[i] == name) return i;
  std::abort();  // a counter name outside the fixed seven is a programming error
}

Value record(int64_t ts, std::string_view action) {
  Value r = Value::object();
  r.set("ts", Value(ts));
  r.set("action", Value(action));
  return r;
}

}  // namespace

void AuditTrail::push_back(const Value& record) {
  // Records hold texts, integers, lists and objects of the tool's own making:
  // no number that could fail to encode.
  scratch_.clear();
  (void)appendJSON(scratch_, record);
  lines_.push_back(texts_.store(scratch_));
}

void Counters::increment(std::string_view name) { ++counts_[indexOf(name)]; }

int64_t Counters::get(std::string_view name) const { return counts_[indexOf(name)]; }

Value Counters::toObject() const {
  Value o = Value::object();
  for (size_t i = 0; i < kNames.size(); ++i) o.set(kNames[i], Value(counts_[i]));
  return o;
}

Value skipInvalidJSONRecord(int64_t ts, std::string_view source, int64_t line) {
  Value r = record(ts, "skip_invalid_json");
  r.set("source", Value(source));
  r.set("line", Value(line));
  r.set("reason", Value("invalid_json"));
  return r;
}

Value filterNoiseRecord(int64_t ts, std::string_view key, std::string_view source) {
  Value r = record(ts, "filter_noise");
  r.set("key", Value(key));
  r.set("source", Value(source));
  r.set("reason", Value("command_like_content"));
  return r;
}

Value dedupeRecord(int64_t ts, std::string_view action, std::string_view key, std::string_view keptKey,
                   std::string_view reason) {
  Value r = record(ts, action);
  r.set("key", Value(key));
  r.set("kept_key", Value(keptKey));
  r.set("reason", Value(reason));
  return r;
}

Value classificationRecord(int64_t ts, std::string_view action, std::string_view key, std::string_view status,
                           std::string_view confidence, const Value::TextList& reasons,
                           const Value::Anchors& anchors) {
  Value r = record(ts, action);
  r.set("key", Value(key));
  r.set("status", Value(status));
  r.set("confidence", Value(confidence));
  r.set("reasons", Value(reasons));
  r.set("anchors", Value(anchors));
  return r;
}

Value summaryRecord(int64_t ts, const Counters& summary) {
  Value r = record(ts, "summary");
  r.set("summary", summary.toObject());
  return r;
}

}  // namespace ks
