#include "output/json_encode.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "output/byte_block.h"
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

// One bit per byte of the 16 at `p`, lane 0 in bit 0: set for the bytes
// that the escape table marks.
uint32_t specialBits(const unsigned char* p) {
  ByteBlock b = loadBlock(reinterpret_cast<const char*>(p));
  // As signed numbers, the bytes from 0x80 are negative: one comparison
  // finds them and the controls.
  return laneBits(belowOrNonAscii(b, ' ') | (b == splat('"')) | (b == splat('\\')) | (b == splat('<')) |
                  (b == splat('>')) | (b == splat('&')));
}

// The first position at or after `from` whose byte the escape table marks,
// or n. Texts of 16 bytes and more are scanned block by block, their last
// bytes with a block that ends at the end of the text and overlaps what was
// scanned already.
size_t nextSpecial(const unsigned char* s, size_t from, size_t n) {
  size_t i = from;
  if (n < kBlockSize) {
    while (i < n && !kEscape.special[s[i]]) ++i;
    return i;
  }
  // Two blocks a step: plain prose runs long, so one test per 32 bytes.
  for (; i + 2 * kBlockSize <= n; i += 2 * kBlockSize) {
    if (uint32_t bits = specialBits(s + i) | specialBits(s + i + kBlockSize) << kBlockSize) {
      return i + static_cast<size_t>(std::countr_zero(bits));
    }
  }
  for (; i + kBlockSize <= n; i += kBlockSize) {
    if (uint32_t bits = specialBits(s + i)) return i + static_cast<size_t>(std::countr_zero(bits));
  }
  if (i == n) return n;
  uint32_t bits = specialBits(s + n - kBlockSize) >> (kBlockSize - (n - i));
  return bits ? i + static_cast<size_t>(std::countr_zero(bits)) : n;
}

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

size_t unchangedJSONTextEnd(std::string_view text, size_t from) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = from;
  for (;;) {
    i = nextSpecial(s, i, n);
    // Valid UTF-8 is copied as it is, except the two line separators; a run
    // of it is stepped through here without going back to the block scan.
    while (i < n && s[i] >= 0x80) {
      char32_t cp;
      int len = decodeUTF8(s + i, n - i, cp);
      if (len == 0 || cp == 0x2028 || cp == 0x2029) return i;
      i += static_cast<size_t>(len);
    }
    if (i == n || kEscape.special[s[i]]) return i;
  }
}

void appendJSONText(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out.reserve(out.size() + n + 2);
  out.push_back('"');
  size_t i = 0;
  for (;;) {
    size_t end = unchangedJSONTextEnd(text, i);
    out.append(text.data() + i, end - i);
    i = end;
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
    // Not UTF-8, or one of the line separators.
    char32_t cp;
    int len = decodeUTF8(s + i, n - i, cp);
    if (len == 0) {
      out.append("\\ufffd");
      ++i;
    } else {
      appendUnicodeEscape(out, cp);
      i += static_cast<size_t>(len);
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
