#include "json/json_encode.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/byte_block.h"
#include "json/number_format.h"
#include "base/utf8.h"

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

}  // namespace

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

namespace {

// Writes a value that holds no elements or members of its own: anything but
// a list or an object.
Status appendLeafJSON(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Kind::Null: out.append("null"); return {};
    case Kind::Bool: out.append(value.asBool() ? "true" : "false"); return {};
    case Kind::Number: return appendNumber(out, value.asNumber());
    case Kind::Text: appendJSONText(out, value.asText()); return {};
    case Kind::List:
    case Kind::Object: break;
  }
  return {};
}

bool isContainer(const Value& value) { return value.kind() == Kind::List || value.kind() == Kind::Object; }

// A list or object whose items are being written; `next` is the index of its
// next element or member.
struct OpenContainer {
  const Value* container;
  size_t next;
};

// Writes the items of `top` from `top.next` on. Stops after the opening
// bracket of the first item that is itself a list or object, which it
// returns with `top.next` past it; returns nullptr once the closing bracket
// of `top` is written. Fails on a number that is not finite.
Result<const Value*> appendItemsJSON(std::string& out, OpenContainer& top) {
  const Value* child;
  if (top.container->kind() == Kind::List) {
    const Value::List& elements = top.container->asList();
    for (;;) {
      if (top.next == elements.size()) {
        out.push_back(']');
        return nullptr;
      }
      if (top.next > 0) out.push_back(',');
      child = &elements[top.next++];
      if (isContainer(*child)) break;
      if (Status s = appendLeafJSON(out, *child); !s) return fail(std::move(s).error());
    }
  } else {
    // Members are kept sorted by name, so they are written as stored.
    const Value::Object& members = top.container->asObject();
    for (;;) {
      if (top.next == members.size()) {
        out.push_back('}');
        return nullptr;
      }
      if (top.next > 0) out.push_back(',');
      const Value::Member& member = members[top.next++];
      appendJSONText(out, member.first);
      out.push_back(':');
      child = &member.second;
      if (isContainer(*child)) break;
      if (Status s = appendLeafJSON(out, *child); !s) return fail(std::move(s).error());
    }
  }
  out.push_back(child->kind() == Kind::List ? '[' : '{');
  return child;
}

}  // namespace

Status appendJSON(std::string& out, const Value& value) {
  if (!isContainer(value)) return appendLeafJSON(out, value);
  // Lists and objects inside lists and objects are walked with a stack of
  // the open ones on the heap, so that nesting of any depth takes no more of
  // the call stack than a flat value. The outermost one stays here, and a
  // value without nested containers allocates nothing.
  out.push_back(value.kind() == Kind::List ? '[' : '{');
  OpenContainer outermost{&value, 0};
  std::vector<OpenContainer> inner;
  for (;;) {
    Result<const Value*> opened = appendItemsJSON(out, inner.empty() ? outermost : inner.back());
    if (!opened) return fail(std::move(opened).error());
    if (*opened != nullptr) {
      inner.push_back({*opened, 0});
    } else if (inner.empty()) {
      return {};
    } else {
      inner.pop_back();
    }
  }
}

}  // namespace ks
