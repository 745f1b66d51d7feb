#include "values/line_entry.h"

#include <algorithm>
#include <cstring>

#include "output/json_encode.h"
#include "output/number_format.h"
#include "output/utf8.h"
#include "values/json_number.h"
#include "values/string_value.h"

namespace ks {

namespace {

// Bytes that decoding and encoding both leave as they are inside a string:
// printable ASCII except '"', '\\', '<', '>' and '&'.
struct UnchangedTable {
  bool same[256] = {};
  constexpr UnchangedTable() {
    for (int i = 0x20; i < 0x80; ++i) same[i] = true;
    for (char c : {'"', '\\', '<', '>', '&'}) same[static_cast<unsigned char>(c)] = false;
  }
};
constexpr UnchangedTable kUnchanged;

// The closing quote of the string whose text starts at `s` when its raw bytes
// are its decoded text and also its encoding (no escapes, nothing the encoder
// rewrites, valid UTF-8 only); nullptr otherwise, including when the string
// is malformed, which the full reader then reports.
const char* scanUnchanged(const char* s, const char* end) {
  const char* q = s;
  for (;;) {
    while (q < end && kUnchanged.same[static_cast<unsigned char>(*q)]) ++q;
    if (q == end) return nullptr;
    auto c = static_cast<unsigned char>(*q);
    if (c == '"') return q;
    if (c < 0x80) return nullptr;
    char32_t cp;
    int len = decodeUTF8(reinterpret_cast<const unsigned char*>(q), end - q, cp);
    if (len == 0 || cp == 0x2028 || cp == 0x2029) return nullptr;
    q += len;
  }
}

// The time-stamp value of a number: truncated toward zero, clamped to int64.
int64_t tsOfNumber(double d) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (d != d) return 0;
  if (d >= kLimit) return INT64_MAX;
  if (d <= -kLimit) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// What the tool does with a top-level member, by its name.
enum class Role {
  passThrough,  // encoded into the entry's members
  key,          // passed through; its text form is the key
  type,         // passed through; its text form is the type
  ts,           // passed through; its number is the time stamp
  content,      // replaced by the normalized content; its text form is kept
  dropped,      // one of the "local_" names the tool sets itself
};

Role roleOf(std::string_view name) {
  if (name == "key") return Role::key;
  if (name == "type") return Role::type;
  if (name == "ts") return Role::ts;
  if (name == "content") return Role::content;
  for (size_t i = 1; i < kToolSetNames.size(); ++i) {
    if (name == kToolSetNames[i]) return Role::dropped;
  }
  return Role::passThrough;
}

class LineDecoder {
 public:
  LineDecoder(std::string_view line, lineEntry& out)
      : p_(line.data()), end_(line.data() + line.size()), out_(out) {}

  DecodeOutcome run() {
    if (DecodeOutcome start = openTopLevel(p_, end_); start != DecodeOutcome::entry) return start;
    skipSpace();
    if (p_ == end_) return DecodeOutcome::failure;
    if (*p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        if (!readMember()) return DecodeOutcome::failure;
        skipSpace();
        if (p_ == end_) return DecodeOutcome::failure;
        if (*p_ == '}') {
          ++p_;
          break;
        }
        if (*p_ != ',') return DecodeOutcome::failure;
        ++p_;
        skipSpace();
      }
    }
    skipSpace();
    if (p_ != end_) return DecodeOutcome::failure;
    out_.ts = tsIsNumber_ ? tsOfNumber(tsNumber_) : 0;
    buildMembers();
    return DecodeOutcome::entry;
  }

 private:
  void skipSpace() { p_ = skipJSONSpace(p_, end_); }
  bool literal(std::string_view word) { return matchJSONLiteral(p_, end_, word); }

  // Reads one member of the top-level object, its name's opening quote at the
  // current position.
  bool readMember() {
    if (p_ == end_ || *p_ != '"') return false;
    auto nameBegin = static_cast<uint32_t>(out_.names.size());
    p_ = readJSONString(p_ + 1, end_, out_.names);
    if (p_ == nullptr) return false;
    Role role = roleOf(std::string_view(out_.names).substr(nameBegin));
    skipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skipSpace();
    if (p_ == end_) return false;

    auto valueBegin = static_cast<uint32_t>(out_.values.size());
    switch (role) {
      case Role::content:
        if (*p_ == '"') {
          // The content is the largest member and never passed through:
          // only its text is needed.
          out_.content.clear();
          p_ = readJSONString(p_ + 1, end_, out_.content);
          return p_ != nullptr;
        }
        [[fallthrough]];
      case Role::dropped: {
        // Checked and, for "content", shown as text; never passed through.
        bool ok = readValue(role == Role::content ? &out_.content : nullptr, role);
        out_.values.resize(valueBegin);
        out_.names.resize(nameBegin);
        return ok;
      }
      case Role::key:
        if (!readValue(&out_.key, role)) return false;
        break;
      case Role::type:
        if (!readValue(&out_.type, role)) return false;
        break;
      case Role::ts:
      case Role::passThrough:
        if (!readValue(nullptr, role)) return false;
        break;
    }
    out_.spans.push_back({nameBegin, static_cast<uint32_t>(out_.names.size()), valueBegin,
                          static_cast<uint32_t>(out_.values.size())});
    return true;
  }

  // Reads the value at the current position (not at the end), appends its
  // encoding to `values` and, when `text` is given, stores its text form.
  bool readValue(std::string* text, Role role) {
    if (role == Role::ts) tsIsNumber_ = false;
    char c = *p_;
    if (c == '[' && text == nullptr) {
      Flat flat = readFlatList();
      if (flat != Flat::nested) return flat == Flat::ok;
    }
    if (c == '[' || c == '{') {
      // Nested containers: the value is built with the full decoder, which
      // sorts and deduplicates members at every depth, and encoded from it.
      Value& nested = out_.nested;
      p_ = decodeJSONContainer(p_, end_, 1, nested);
      if (p_ == nullptr) return false;
      (void)appendJSON(out_.values, nested);  // decoded numbers are finite
      if (text) *text = stringValue(&nested);
      return true;
    }
    return readScalar(text, role);
  }

  // A string, number, true, false or null at the current position.
  bool readScalar(std::string* text, Role role) {
    std::string& values = out_.values;
    switch (*p_) {
      case '"': {
        const char* s = p_ + 1;
        if (const char* q = scanUnchanged(s, end_)) {
          values.append(p_, q + 1 - p_);
          if (text) text->assign(s, q - s);
          p_ = q + 1;
        } else {
          std::string& decoded = out_.scratch;
          decoded.clear();
          p_ = readJSONString(s, end_, decoded);
          if (p_ == nullptr) return false;
          appendJSONText(values, decoded);
          if (text) text->assign(decoded);
        }
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        values.append("true");
        if (text) text->assign("true");
        return true;
      case 'f':
        if (!literal("false")) return false;
        values.append("false");
        if (text) text->assign("false");
        return true;
      case 'n':
        if (!literal("null")) return false;
        values.append("null");
        if (text) text->clear();
        return true;
      default: {
        double d;
        p_ = readJSONNumber(p_, end_, d);
        if (p_ == nullptr) return false;
        appendJSONNumber(values, d);
        if (text) {
          text->clear();
          appendShortNumber(*text, d);
        }
        if (role == Role::ts) {
          tsIsNumber_ = true;
          tsNumber_ = d;
        }
        return true;
      }
    }
  }

  enum class Flat { ok, failure, nested };

  // Reads a list of scalars at the current position straight into its
  // encoding. Gives `nested`, with nothing consumed or appended, at the
  // first element that is a list or object.
  Flat readFlatList() {
    const char* start = p_;
    size_t valueBegin = out_.values.size();
    ++p_;
    out_.values.push_back('[');
    skipSpace();
    if (p_ == end_) return Flat::failure;
    if (*p_ == ']') {
      ++p_;
      out_.values.push_back(']');
      return Flat::ok;
    }
    for (;;) {
      if (p_ == end_) return Flat::failure;
      if (*p_ == '[' || *p_ == '{') {
        p_ = start;
        out_.values.resize(valueBegin);
        return Flat::nested;
      }
      if (!readScalar(nullptr, Role::passThrough)) return Flat::failure;
      skipSpace();
      if (p_ == end_) return Flat::failure;
      if (*p_ == ']') {
        ++p_;
        out_.values.push_back(']');
        return Flat::ok;
      }
      if (*p_ != ',') return Flat::failure;
      ++p_;
      out_.values.push_back(',');
      skipSpace();
    }
  }

  // Writes the passed-through members as makeEntry does: in byte order of
  // names, the last of several members with one name kept, each as
  // `,"name":value`, with the splits at the names the tool sets.
  void buildMembers() {
    const std::string& names = out_.names;
    const auto& spans = out_.spans;
    auto nameOf = [&](uint32_t i) {
      return std::string_view(names).substr(spans[i].nameBegin, spans[i].nameEnd - spans[i].nameBegin);
    };
    auto& order = out_.order;
    size_t n = spans.size();
    order.resize(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    // Stable, so members of one name stay in line order and the last wins.
    auto byName = [&](uint32_t a, uint32_t b) { return nameOf(a) < nameOf(b); };
    if (n <= 16) {
      for (size_t i = 1; i < n; ++i) {
        uint32_t m = order[i];
        size_t j = i;
        for (; j > 0 && byName(m, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = m;
      }
    } else {
      std::stable_sort(order.begin(), order.end(), byName);
    }

    std::string& members = out_.members;
    auto& splits = out_.splits;
    size_t next = 0;  // the first set name not yet passed
    for (size_t i = 0; i < n; ++i) {
      if (i + 1 < n && nameOf(order[i]) == nameOf(order[i + 1])) continue;
      std::string_view name = nameOf(order[i]);
      while (next < kToolSetNames.size() && kToolSetNames[next] < name) splits[next++] = static_cast<uint32_t>(members.size());
      members.push_back(',');
      appendJSONText(members, name);
      members.push_back(':');
      const auto& span = spans[order[i]];
      members.append(out_.values, span.valueBegin, span.valueEnd - span.valueBegin);
    }
    while (next < kToolSetNames.size()) splits[next++] = static_cast<uint32_t>(members.size());
  }

  const char* p_;
  const char* end_;
  lineEntry& out_;
  bool tsIsNumber_ = false;
  double tsNumber_ = 0;
};

}  // namespace

DecodeOutcome decodeLineEntry(std::string_view line, lineEntry& out) {
  out.key.clear();
  out.content.clear();
  out.type.clear();
  out.ts = 0;
  out.members.clear();
  out.splits = {};
  out.names.clear();
  out.values.clear();
  out.spans.clear();
  out.outcome = LineDecoder(line, out).run();
  return out.outcome;
}

}  // namespace ks
