#include "output/json_encode.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "output/number_format.h"
#include "output/utf8.h"

namespace ks {

namespace {

// Bytes that leave the plain-copy fast path: controls, '"', '\\', '<', '>',
// '&' and every byte from 0x80 (checked for valid UTF-8 and U+2028/U+2029).
struct EscapeTable {
  bool special[256] = {};
  constexpr EscapeTable() {
    for (int i = 0; i < 0x20; ++i) special[i] = true;
    for (int i = 0x80; i < 0x100; ++i) special[i] = true;
    special[static_cast<unsigned char>('"')] = true;
    special[static_cast<unsigned char>('\\')] = true;
    special[static_cast<unsigned char>('<')] = true;
    special[static_cast<unsigned char>('>')] = true;
    special[static_cast<unsigned char>('&')] = true;
  }
};
constexpr EscapeTable kEscape;

const char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  char buf[6] = {'\\', 'u', kHex[(code >> 12) & 0xF], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF],
                 kHex[code & 0xF]};
  out.append(buf, 6);
}

Status appendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    return fail(Error(std::string("json: unsupported value: ") + (std::isnan(d) ? "NaN" : d > 0 ? "+Inf" : "-Inf")));
  }
  appendJSONNumber(out, d);
  return {};
}

void appendTextList(std::string& out, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    appendJSONText(out, texts[i]);
  }
  out.push_back(']');
}

}  // namespace

void appendAnchorsJSON(std::string& out, const localAnchors& a) {
  out.append("{\"files\":");
  appendTextList(out, a.Files);
  out.append(",\"symbols\":");
  appendTextList(out, a.Symbols);
  out.append(",\"existing_files\":");
  appendTextList(out, a.ExistingFiles);
  out.append(",\"missing_files\":");
  appendTextList(out, a.MissingFiles);
  out.push_back('}');
}

void appendJSONText(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  out.push_back('"');
  size_t i = 0;
  while (i < n) {
    size_t start = i;
    while (i < n && !kEscape.special[s[i]]) ++i;
    out.append(text.data() + start, i - start);
    if (i == n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default: appendUnicodeEscape(out, c); break;  // other controls, '<', '>', '&'
      }
      ++i;
      continue;
    }
    char32_t cp;
    int len = decodeUTF8(s + i, n - i, cp);
    if (len == 0) {
      out.append("\\ufffd");
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      appendUnicodeEscape(out, cp);
      i += len;
    } else {
      out.append(text.data() + i, len);
      i += len;
    }
  }
  out.push_back('"');
}

Status appendJSON(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Kind::Null: out.append("null"); return {};
    case Kind::Bool: out.append(value.asBool() ? "true" : "false"); return {};
    case Kind::Number: return appendNumber(out, value.asNumber());
    case Kind::Integer: appendInteger(out, value.asInteger()); return {};
    case Kind::Text: appendJSONText(out, value.asText()); return {};
    case Kind::TextList: appendTextList(out, value.asTextList()); return {};
    case Kind::Anchors: appendAnchorsJSON(out, value.asAnchors()); return {};
    case Kind::List: {
      out.push_back('[');
      bool first = true;
      for (const Value& element : value.asList()) {
        if (!first) out.push_back(',');
        first = false;
        if (Status s = appendJSON(out, element); !s) return s;
      }
      out.push_back(']');
      return {};
    }
    case Kind::Object: {
      // Members are kept sorted by name, so they are written as stored.
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : value.asObject()) {
        if (!first) out.push_back(',');
        first = false;
        appendJSONText(out, name);
        out.push_back(':');
        if (Status s = appendJSON(out, member); !s) return s;
      }
      out.push_back('}');
      return {};
    }
  }
  return {};
}

}  // namespace ks
