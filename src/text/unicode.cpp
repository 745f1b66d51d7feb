#include "text/unicode.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"
#include "base/byte_block.h"

namespace ks {

namespace {

// The simple lower-case mapping of Unicode 15.0 as runs of code points with a
// common delta, written by scripts/gen-unicode-tables.py: the same on every
// machine, whatever Unicode data the system libraries carry.
#include "text/unicode_tables.inc"

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The end of the run of ASCII bytes that starts at `from`.
size_t asciiRunEnd(std::string_view text, size_t from) {
  return findMarked(text, from, [](ByteBlock b, ByteBlock) { return static_cast<LaneMask>(b >= splat(0x80)); });
}

// Writes the lower-cased run of ASCII bytes that starts at `from` to `out`
// and returns where the run ends (a non-ASCII byte or the end of the text).
size_t lowerAsciiRun(std::string_view text, size_t from, char* out) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = from;
  for (; i + kBlockSize <= n; i += kBlockSize) {
    ByteBlock b = loadBlock(p + i);
    if (firstTrueLane(b >= splat(0x80)) < kBlockSize) break;
    // Capitals get the 0x20 bit, which turns 'A'..'Z' into 'a'..'z'.
    storeBlock(out + (i - from), b | (std::bit_cast<ByteBlock>(inRange(b, 'A', 26)) & splat(0x20)));
  }
  for (; i < n && static_cast<unsigned char>(p[i]) < 0x80; ++i) out[i - from] = lowerAscii(p[i]);
  return i;
}

// The code points with the Unicode White_Space property (25 of them).
bool isWhiteSpace(char32_t cp) {
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  if (cp < 0x85) return false;
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Length of the White_Space code point that starts at `pos`, or 0.
size_t whiteSpaceAt(std::string_view text, size_t pos) {
  char32_t cp = 0;
  int len = decodeUTF8(bytes(text) + pos, text.size() - pos, cp);
  return len > 0 && isWhiteSpace(cp) ? static_cast<size_t>(len) : 0;
}

// Length of the White_Space code point that ends at `end` and starts at or
// after `floor`, or 0. A UTF-8 sequence is at most 4 bytes, so its lead byte
// is among the last four.
size_t whiteSpaceBefore(std::string_view text, size_t floor, size_t end) {
  size_t start = end - 1;
  while (start > floor && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  char32_t cp = 0;
  int len = decodeUTF8(bytes(text) + start, end - start, cp);
  return len > 0 && static_cast<size_t>(len) == end - start && isWhiteSpace(cp) ? static_cast<size_t>(len) : 0;
}

}  // namespace

char32_t lowerCodePoint(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
  if (cp > kLastLowerable) return cp;
  // The block's runs, ordered and disjoint; the one that may hold `cp` is
  // the last that starts at or before it.
  const size_t block = cp >> kLowerBlockBits;
  const LowerRun* begin = kLowerRuns + kLowerBlockStart[block];
  const LowerRun* end = kLowerRuns + kLowerBlockStart[block + 1];
  const LowerRun* after = std::upper_bound(begin, end, cp, [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (after == begin) return cp;
  const LowerRun& run = after[-1];
  const char32_t offset = cp - run.first;
  if (offset > run.span || (offset & run.alternate) != 0) return cp;
  return static_cast<char32_t>(static_cast<int32_t>(cp) + run.delta);
}

void lowerTextInto(std::string_view text, std::string& out) {
  const unsigned char* s = bytes(text);
  const size_t n = text.size();
  // ASCII text, most content, is lowered 16 bytes at a time straight into a
  // result of the same length, up to the first non-ASCII byte.
  size_t i = 0;
  out.clear();
  out.reserve(n + 8);  // room for a few longer mappings
  out.resize_and_overwrite(n, [&](char* o, size_t) {
    i = lowerAsciiRun(text, 0, o);
    return i;
  });
  if (i == n) return;
  // From there on the length may change: a lower-case mapping can be longer
  // or shorter in UTF-8 than the code point it replaces.
  while (i < n) {
    char32_t cp = 0;
    int len = decodeUTF8(s + i, n - i, cp);
    if (len == 0) {  // not UTF-8: keep the byte as it is
      out.push_back(static_cast<char>(s[i]));
      ++i;
    } else {
      char32_t lower = lowerCodePoint(cp);
      if (lower == cp) {
        out.append(text.data() + i, static_cast<size_t>(len));
      } else {
        appendUTF8(out, lower);
      }
      i += static_cast<size_t>(len);
    }
    // The ASCII run that follows, lowered in place at the end of `out`.
    size_t done = out.size();
    size_t room = asciiRunEnd(text, i) - i;
    out.resize_and_overwrite(done + room, [&](char* o, size_t) {
      i = lowerAsciiRun(text, i, o + done);
      return done + room;
    });
  }
}

std::string lowerText(std::string_view text) {
  std::string out;
  lowerTextInto(text, out);
  return out;
}

std::string_view trimWhiteSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = whiteSpaceAt(text, begin);
    if (len == 0) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t len = whiteSpaceBefore(text, begin, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

}  // namespace ks
