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

}  // namespace ks
