#include "text/unicode.h"

#include <unicode/uchar.h>

#include "output/utf8.h"

namespace ks {

namespace {

bool isAsciiUpper(unsigned char b) { return b >= 'A' && b <= 'Z'; }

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

std::string lowerText(std::string_view text) {
  const unsigned char* s = bytes(text);
  const size_t n = text.size();
  // Bytes that stay as they are: ASCII other than 'A' to 'Z'.
  auto keptRunEnd = [&](size_t i) {
    while (i < n && s[i] < 0x80 && !isAsciiUpper(s[i])) ++i;
    return i;
  };
  size_t i = keptRunEnd(0);
  if (i == n) return std::string(text);  // most content: one copy
  std::string out;
  out.reserve(n + 8);
  out.append(text.data(), i);
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b + ('a' - 'A')));  // an ASCII capital
      ++i;
    } else {
      char32_t cp = 0;
      int len = decodeUTF8(s + i, n - i, cp);
      if (len == 0) {  // not UTF-8: keep the byte as it is
        out.push_back(static_cast<char>(b));
        ++i;
      } else {
        // u_tolower is the simple (one-to-one, context-free) mapping.
        char32_t lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
        if (lower == cp) {
          out.append(text.data() + i, static_cast<size_t>(len));
        } else {
          appendUTF8(out, lower);
        }
        i += static_cast<size_t>(len);
      }
    }
    size_t runEnd = keptRunEnd(i);
    out.append(text.data() + i, runEnd - i);
    i = runEnd;
  }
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
