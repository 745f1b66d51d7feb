#include "json/string_value.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "json/number_format.h"

namespace ks {

namespace {

void appendNumber(std::string& out, double d) {
  // Decoded numbers are always finite; the guard keeps other values readable.
  if (std::isnan(d)) {
    out.append("NaN");
  } else if (std::isinf(d)) {
    out.append(d > 0 ? "+Inf" : "-Inf");
  } else {
    appendShortNumber(out, d);
  }
}

void appendTexts(std::string& out, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(' ');
    out.append(texts[i]);
  }
  out.push_back(']');
}

// An anchors record is shown like an object of its four lists.
void appendAnchors(std::string& out, const LocalAnchors& a) {
  out.append("map[existing_files:");
  appendTexts(out, a.ExistingFiles);
  out.append(" files:");
  appendTexts(out, a.Files);
  out.append(" missing_files:");
  appendTexts(out, a.MissingFiles);
  out.append(" symbols:");
  appendTexts(out, a.Symbols);
  out.push_back(']');
}

// A list or object whose items are being written; `next` is the index of the
// next element or member.
struct OpenContainer {
  const Value* container;
  size_t next;
};

// Writes the form of `value` as an element or member value ("<nil>" for no
// value). A list or object only gets its opening bracket here and is pushed
// on `open` for its items to follow.
void appendItem(std::string& out, const Value& value, std::vector<OpenContainer>& open) {
  switch (value.kind()) {
    case Kind::Null: out.append("<nil>"); break;
    case Kind::Bool: out.append(value.asBool() ? "true" : "false"); break;
    case Kind::Number: appendNumber(out, value.asNumber()); break;
    case Kind::Text: out.append(value.asText()); break;
    case Kind::Integer: appendInteger(out, value.asInteger()); break;
    case Kind::TextList: appendTexts(out, value.asTextList()); break;
    case Kind::Anchors: appendAnchors(out, value.asAnchors()); break;
    case Kind::List:
      out.push_back('[');
      open.push_back({&value, 0});
      break;
    case Kind::Object:
      out.append("map[");
      open.push_back({&value, 0});
      break;
  }
}

}  // namespace

void appendStringValue(std::string& out, const Value& value) {
  if (value.isNull()) return;
  std::vector<OpenContainer> open;
  appendItem(out, value, open);
  while (!open.empty()) {
    OpenContainer& top = open.back();
    const Value& c = *top.container;
    bool isList = c.kind() == Kind::List;
    size_t size = isList ? c.asList().size() : c.asObject().size();
    if (top.next == size) {
      out.push_back(']');
      open.pop_back();
      continue;
    }
    size_t i = top.next++;  // `top` may move once appendItem pushes
    if (i > 0) out.push_back(' ');
    if (isList) {
      appendItem(out, c.asList()[i], open);
    } else {
      // Members are stored in byte order of their names already.
      const Value::Member& m = c.asObject()[i];
      out.append(m.first);
      out.push_back(':');
      appendItem(out, m.second, open);
    }
  }
}

std::string stringValue(const Value* value) {
  std::string out;
  if (value != nullptr) appendStringValue(out, *value);
  return out;
}

int64_t tsValue(const Value& entry) {
  const Value* ts = entry.find("ts");
  if (ts == nullptr) return 0;
  if (ts->kind() == Kind::Integer) return ts->asInteger();
  if (ts->kind() != Kind::Number) return 0;
  double d = ts->asNumber();
  // 2^63 is the first double above the int64 range; -2^63 is its lowest value.
  constexpr double kLimit = 9223372036854775808.0;
  if (std::isnan(d)) return 0;
  if (d >= kLimit) return INT64_MAX;
  if (d <= -kLimit) return INT64_MIN;
  return static_cast<int64_t>(d);  // truncates toward zero
}

}  // namespace ks
