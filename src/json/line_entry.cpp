#include "json/line_entry.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "json/json_encode.h"
#include "json/number_format.h"
#include "base/utf8.h"
#include "json/json_number.h"
#include "json/member_order.h"
#include "json/string_value.h"

namespace ks {

namespace {

// The closing quote of the string whose text starts at `s` when its raw bytes
// are its decoded text and also its encoding: no escapes and nothing the
// encoder rewrites, which leaves printable ASCII other than '"', '\\', '<',
// '>' and '&', and valid UTF-8 other than U+2028 and U+2029. nullptr
// otherwise, including when the string is malformed, which the full reader
// then reports.
const char* scanUnchanged(const char* s, const char* end) {
  size_t q = unchangedJSONTextEnd(std::string_view(s, static_cast<size_t>(end - s)), 0);
  return s + q < end && s[q] == '"' ? s + q : nullptr;
}

// readJSONString with the common cases done here: the plain stretches found
// many bytes at a time, '<', '>', '&', the line separators, the one-letter
// escapes and "\uXXXX" outside the surrogates. At anything else (a byte
// that is not UTF-8, a control byte, a surrogate or malformed escape) the
// rest of the string goes to readJSONString, which reads it from there on
// exactly as it would have from the start.
const char* readText(const char* p, const char* end, std::string& out) {
  const std::string_view rest(p, static_cast<size_t>(end - p));
  size_t run = 0;  // start of the bytes not yet appended
  size_t i = 0;
  for (;;) {
    i = unchangedJSONTextEnd(rest, i);
    if (i == rest.size()) return nullptr;  // no closing quote
    char c = rest[i];
    if (c == '"') {
      out.append(p + run, i - run);
      return p + i + 1;
    }
    if (c == '<' || c == '>' || c == '&') {
      ++i;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      char32_t cp;
      int len = decodeUTF8(reinterpret_cast<const unsigned char*>(p + i), rest.size() - i, cp);
      if (len > 0) {  // U+2028 or U+2029
        i += static_cast<size_t>(len);
        continue;
      }
    } else if (c == '\\' && i + 1 < rest.size()) {
      if (rest[i + 1] == 'u') {
        int unit = readUnitEscape(p + i, end);
        if (unit >= 0 && (unit < 0xD800 || unit > 0xDFFF)) {
          out.append(p + run, i - run);
          appendUTF8(out, static_cast<char32_t>(unit));
          i += 6;
          run = i;
          continue;
        }
      }
      const char decoded = oneLetterEscape(rest[i + 1]);
      if (decoded != 0) {
        out.append(p + run, i - run);
        out.push_back(decoded);
        i += 2;
        run = i;
        continue;
      }
    }
    out.append(p + run, i - run);
    return readJSONString(p + i, end, out);
  }
}

// What the tool does with a top-level member, by its name.
enum class Role {
  passThrough,  // encoded into the entry's members
  key,          // passed through; its text form is the key
  type,         // passed through; its text form is the type
  ts,           // passed through; its number is the time stamp
  content,      // replaced by the normalized content; its text form is kept
  dropped,      // any other name the tool sets itself
};

// `name` is the literal `word`: a comparison of known length, which the
// compiler does inline.
template <size_t N>
bool isName(std::string_view name, const char (&word)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), word, N - 1) == 0;
}

Role roleOf(std::string_view name) {
  switch (name.size()) {
    case 2: return isName(name, "ts") ? Role::ts : Role::passThrough;
    case 3: return isName(name, "key") ? Role::key : Role::passThrough;
    case 4: return isName(name, "type") ? Role::type : Role::passThrough;
    default: break;
  }
  std::optional<ToolSetMember> set = toolSetMember(name);
  if (!set) return Role::passThrough;
  return *set == ToolSetMember::content ? Role::content : Role::dropped;
}

// Unsigned byte order of names. Names mostly differ in their first byte,
// which is compared here before any call.
bool nameLess(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return a < b;
}

class LineDecoder {
 public:
  LineDecoder(std::string_view line, LineEntry& out)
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
    out_.ts = tsIsNumber_ ? timestampOf(tsNumber_) : 0;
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
    p_ = readText(p_ + 1, end_, out_.names);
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
          p_ = readText(p_ + 1, end_, out_.content);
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
    if (c == '[' || c == '{') {
      if (text == nullptr) return encodeNested();
      // A list or object whose text form is needed ("key", "type" or
      // "content" holding one, which is rare): built with the full decoder,
      // which sorts and deduplicates members at every depth, and encoded
      // from it.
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
          values.append(p_, static_cast<size_t>(q + 1 - p_));
          if (text) text->assign(s, static_cast<size_t>(q - s));
          p_ = q + 1;
        } else {
          std::string& decoded = out_.scratch;
          decoded.clear();
          p_ = readText(s, end_, decoded);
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
        const char* start = p_;
        const char* own = ownFormNumberEnd(p_, end_);
        if (own != nullptr && text == nullptr && role != Role::ts) {
          // Only its encoding is wanted, and that is its text.
          values.append(start, own);
          p_ = own;
          return true;
        }
        double d;
        if (own != nullptr && std::find(start, own, '.') == own) {
          // An integer of at most 15 digits (a time stamp, mostly): exact in
          // a double, so it is read here without the full number reader.
          p_ = own;
          const bool negative = *start == '-';
          int64_t magnitude = 0;
          for (const char* q = start + (negative ? 1 : 0); q < own; ++q) magnitude = magnitude * 10 + (*q - '0');
          d = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
        } else {
          p_ = readJSONNumber(p_, end_, d);
          if (p_ == nullptr) return false;
        }
        if (own == p_) {
          values.append(start, p_);  // what appendJSONNumber writes for it
        } else {
          appendJSONNumber(values, d);
        }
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

  // Encodes the list or object at the current position straight into
  // `values`, byte for byte as the full decoder followed by the encoder would
  // (members of every object in byte order of names, the last of a repeated
  // name kept), and fails on exactly the texts that the full decoder refuses.
  // Nesting is followed with a stack of frames, not by recursion.
  bool encodeNested() {
    out_.frames.clear();
    out_.nestedMembers.clear();
    out_.nestedNames.clear();
    if (!openNested()) return false;
    while (!out_.frames.empty()) {
      skipSpace();
      if (p_ == end_) return false;
      LineEntry::NestedFrame& top = out_.frames.back();
      if (*p_ == (top.isObject ? '}' : ']')) {
        ++p_;
        closeNested();
        continue;
      }
      if (!top.empty) {
        if (*p_ != ',') return false;
        ++p_;
        skipSpace();
        out_.values.push_back(',');
      }
      top.empty = false;
      if (top.isObject && !readNestedName()) return false;
      if (p_ == end_) return false;
      if (*p_ == '[' || *p_ == '{') {
        if (!openNested()) return false;
        continue;
      }
      if (!readScalar(nullptr, Role::passThrough)) return false;
      endNestedItem();
    }
    return true;
  }

  bool openNested() {
    auto& frames = out_.frames;
    if (frames.size() + 1 >= kMaxOpenContainers) return false;  // the top-level object is open too
    frames.push_back({*p_ == '{', true, static_cast<uint32_t>(out_.values.size()),
                      static_cast<uint32_t>(out_.nestedMembers.size())});
    out_.values.push_back(*p_);
    ++p_;
    return true;
  }

  // Reads a member's name and colon, and writes `"name":` in order.
  bool readNestedName() {
    if (p_ == end_ || *p_ != '"') return false;
    std::string& names = out_.nestedNames;
    const auto nameBegin = static_cast<uint32_t>(names.size());
    p_ = readText(p_ + 1, end_, names);
    if (p_ == nullptr) return false;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skipSpace();
    const auto encodedBegin = static_cast<uint32_t>(out_.values.size());
    appendJSONText(out_.values, std::string_view(names).substr(nameBegin));
    out_.values.push_back(':');
    out_.nestedMembers.push_back({nameBegin, static_cast<uint32_t>(names.size()), encodedBegin, 0});
    return true;
  }

  // After a value inside an object: its member's encoding ends here.
  void endNestedItem() {
    if (!out_.frames.empty() && out_.frames.back().isObject) {
      out_.nestedMembers.back().encodedEnd = static_cast<uint32_t>(out_.values.size());
    }
  }

  void closeNested() {
    const LineEntry::NestedFrame frame = out_.frames.back();
    out_.frames.pop_back();
    std::string& values = out_.values;
    if (!frame.isObject) {
      values.push_back(']');
      endNestedItem();
      return;
    }
    auto& members = out_.nestedMembers;
    const std::string_view names = out_.nestedNames;
    auto nameOf = [&](uint32_t i) {
      return names.substr(members[i].nameBegin, members[i].nameEnd - members[i].nameBegin);
    };
    const uint32_t first = frame.firstMember;
    const auto last = static_cast<uint32_t>(members.size());
    bool ordered = true;  // names strictly rising: the members already stand as written
    for (uint32_t i = first + 1; i < last && ordered; ++i) ordered = nameOf(i - 1) < nameOf(i);
    if (ordered) {
      values.push_back('}');
    } else {
      // The top-level members are ordered only once the line is read, so
      // their buffer is free here.
      auto& order = out_.order;
      order.clear();
      for (uint32_t i = first; i < last; ++i) order.push_back(i);
      sortPositions(order, [&](uint32_t a, uint32_t b) { return nameOf(a) < nameOf(b); });
      auto sameName = [&](uint32_t a, uint32_t b) { return nameOf(a) == nameOf(b); };
      order.erase(keepLastOfEach(order.begin(), order.end(), sameName), order.end());
      std::string& rebuilt = out_.rebuilt;
      rebuilt.assign(1, '{');
      for (uint32_t i : order) {
        if (rebuilt.size() > 1) rebuilt.push_back(',');
        rebuilt.append(values, members[i].encodedBegin, members[i].encodedEnd - members[i].encodedBegin);
      }
      rebuilt.push_back('}');
      values.resize(frame.start);
      values.append(rebuilt);
    }
    if (first < last) out_.nestedNames.resize(members[first].nameBegin);
    members.resize(first);
    endNestedItem();
  }

  // Writes the passed-through members: in byte order of
  // names, the last of several members with one name kept, each as
  // `,"name":value`, with the splits at the names the tool sets.
  void buildMembers() {
    const std::string& names = out_.names;
    const auto& spans = out_.spans;
    auto nameOf = [&](uint32_t i) {
      return std::string_view(names).substr(spans[i].nameBegin, spans[i].nameEnd - spans[i].nameBegin);
    };
    auto& order = out_.order;
    const size_t n = spans.size();
    order.resize(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    // Members of one name stay in line order, so the last one wins.
    sortPositions(order, [&](uint32_t a, uint32_t b) { return nameLess(nameOf(a), nameOf(b)); });
    auto sameName = [&](uint32_t a, uint32_t b) { return nameOf(a) == nameOf(b); };
    order.erase(keepLastOfEach(order.begin(), order.end(), sameName), order.end());

    std::string& members = out_.members;
    auto& splits = out_.splits;
    size_t next = 0;  // the first set name not yet passed
    for (uint32_t index : order) {
      std::string_view name = nameOf(index);
      while (next < kToolSetNames.size() && nameLess(kToolSetNames[next], name)) {
        splits[next++] = static_cast<uint32_t>(members.size());
      }
      members.push_back(',');
      appendJSONText(members, name);
      members.push_back(':');
      const auto& span = spans[index];
      members.append(out_.values, span.valueBegin, span.valueEnd - span.valueBegin);
    }
    while (next < kToolSetNames.size()) splits[next++] = static_cast<uint32_t>(members.size());
  }

  const char* p_;
  const char* end_;
  LineEntry& out_;
  bool tsIsNumber_ = false;
  double tsNumber_ = 0;
};

}  // namespace

DecodeOutcome decodeLineEntry(std::string_view line, LineEntry& out) {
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
