#include "text/normal_form.h"

#include "base/utf8.h"
#include "base/byte_block.h"
#include "text/shell_tail.h"
#include "text/unicode.h"

namespace ks {

namespace {

// Bytes that may make normalization change something: ASCII capitals,
// non-ASCII bytes, control bytes, double quotes, and a space followed by a
// control byte, a space, a non-ASCII byte or the first byte of a shell
// operator.
// (A lambda, so that the block search inlines it.)
constexpr auto doubtfulBytes = [](ByteBlock b, ByteBlock next) {
  LaneMask controlOrNonAscii = belowOrNonAscii(b, ' ');
  LaneMask capital = inRange(b, 'A', 26);
  LaneMask quote = b == splat('"');
  LaneMask spaceOrOtherNext = belowOrNonAscii(next, ' ' + 1);
  LaneMask operatorNext = (next == splat(';')) | (next == splat('|')) | (next == splat('&')) | (next == splat('2'));
  return controlOrNonAscii | capital | quote | ((b == splat(' ')) & (spaceOrOtherNext | operatorNext));
};

}  // namespace

// Normalization changes nothing exactly when lower-casing changes nothing,
// no shell tail matches, every "\s" run is one space and no White_Space
// stands at either end. Without line feeds, a tail needs an operator after a
// space, or after a double quote and optional "\s"; with a line feed (or any
// other "\s" but a single space) the text changes anyway.
bool isNormalForm(std::string_view text) {
  if (trimWhiteSpace(text).size() != text.size()) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = findMarked(text, 0, doubtfulBytes);
  while (i < n) {
    unsigned char c = s[i];
    size_t step = 1;
    if (c >= 0x80) {
      char32_t cp = 0;
      int len = decodeUTF8(s + i, n - i, cp);
      // Bytes that are not UTF-8 are kept by lower-casing.
      if (len > 0) {
        if (lowerCodePoint(cp) != cp) return false;
        step = static_cast<size_t>(len);
      }
    } else if (c >= 'A' && c <= 'Z') {
      return false;
    } else if (c == '"') {
      size_t op = i + 1;
      while (op < n && isPatternSpace(text[op])) ++op;
      if (shellOperatorAt(text, op)) return false;
    } else if (c == ' ') {
      if (i + 1 < n && isPatternSpace(text[i + 1])) return false;
      if (shellOperatorAt(text, i + 1)) return false;
    } else if (isPatternSpace(static_cast<char>(c))) {
      return false;  // tab, line feed, form feed or carriage return
    }
    i = findMarked(text, i + step, doubtfulBytes);
  }
  return true;
}

}  // namespace ks
