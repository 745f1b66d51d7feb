#include "text/normalize.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

#include "base/utf8.h"
#include "base/byte_block.h"
#include "text/normal_form.h"
#include "text/pattern_space.h"
#include "text/shell_tail.h"
#include "text/unicode.h"

namespace ks {

namespace {

// The next place at or after `from` where collapsing changes the text: a
// "\s" other than a space, or a space followed by another "\s". That place
// is the start of its "\s" run.
size_t nextCollapse(std::string_view s, size_t from) {
  for (size_t i = nextSpaceMark(s, from); i < s.size(); i = nextSpaceMark(s, i + 1)) {
    if (!isPatternSpace(s[i])) continue;
    if (s[i] != ' ' || (i + 1 < s.size() && isPatternSpace(s[i + 1]))) return i;
  }
  return s.size();
}

// Replaces every run of "\s" characters by one space, in place, given the
// start of the first run that changes. The stretches between the runs that
// change are moved down in one piece each.
void collapseSpacesFrom(std::string& s, size_t r) {
  if (r >= s.size()) return;
  char* p = s.data();
  size_t w = r;
  while (r < s.size()) {
    p[w++] = ' ';
    while (r < s.size() && isPatternSpace(p[r])) ++r;
    size_t next = nextCollapse(s, r);
    std::memmove(p + w, p + r, next - r);
    w += next - r;
    r = next;
  }
  s.resize(w);
}

// True when `text` lies in the storage of `s`, which writing `s` would
// change while it is read.
bool storedIn(std::string_view text, const std::string& s) {
  std::less_equal<const char*> le;
  return !text.empty() && le(s.data(), text.data()) && le(text.data(), s.data() + s.capacity());
}

// Keeps only the White_Space-trimmed middle of `s`, in place.
void trimInPlace(std::string& s) {
  std::string_view kept = trimWhiteSpace(s);
  size_t offset = static_cast<size_t>(kept.data() - s.data());
  size_t length = kept.size();
  s.resize(offset + length);
  s.erase(0, offset);
}

// Writes the canonical form of `text` to `out` (room for text.size() +
// kBlockSize bytes) and returns its length: each maximal run of bytes
// outside [a-z0-9] becomes one space, none at the ends. Multi-byte UTF-8
// sequences have only bytes >= 0x80, so runs of code points and runs of
// bytes coincide.
//
// Block by block: every byte outside [a-z0-9] is mapped to a space, and a
// byte is kept when it is a letter or digit or follows one, so each run
// keeps just its first byte. A block that keeps everything (plain words and
// single spaces) is stored whole; otherwise each stretch of kept bytes is
// stored with one block copy. The output never gets ahead of the input by
// more than the slack of one block.
size_t writeCanonical(std::string_view text, char* out) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t w = 0;
  uint32_t afterAlnum = 0;  // 1 when the byte before the block is a letter or digit
  for (size_t r = 0; r < n; r += kBlockSize) {
    size_t count = kBlockSize;
    ByteBlock b;
    if (r + kBlockSize <= n) {
      b = loadBlock(p + r);
    } else {
      count = n - r;
      char last[kBlockSize] = {};
      for (size_t k = 0; k < count; ++k) last[k] = p[r + k];
      b = loadBlock(last);
    }
    LaneMask alnum = inRange(b, 'a', 26) | inRange(b, '0', 10);
    ByteBlock mapped = (b & std::bit_cast<ByteBlock>(alnum)) | (splat(' ') & ~std::bit_cast<ByteBlock>(alnum));
    uint32_t alnumBits = laneBits(alnum);
    uint32_t keep = (alnumBits | (alnumBits << 1) | afterAlnum) & ((1u << count) - 1);
    afterAlnum = (alnumBits >> (count - 1)) & 1;
    if (keep == 0xFFFF) {
      storeBlock(out + w, mapped);
      w += kBlockSize;
      continue;
    }
    char staged[2 * kBlockSize];
    storeBlock(staged, mapped);
    while (keep != 0) {
      unsigned start = static_cast<unsigned>(std::countr_zero(keep));
      unsigned length = static_cast<unsigned>(std::countr_one(keep >> start));
      storeBlock(out + w, loadBlock(staged + start));
      w += length;
      keep &= ~(((1u << length) - 1) << start);
    }
  }
  if (w > 0 && out[w - 1] == ' ') --w;
  return w;
}

// The canonical form of normalized `text` (not stored in `out`) into `out`.
void canonicalOfNormalized(std::string_view text, std::string& out) {
  out.resize_and_overwrite(text.size() + kBlockSize, [&](char* o, size_t) { return writeCanonical(text, o); });
}

// Where normalized text is kept for a moment between other steps, so that
// its buffer is reused from call to call.
std::string& normalizedScratch() {
  thread_local std::string scratch;
  return scratch;
}

bool startsWithCommandWord(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kWords = {"bd", "git", "bash", "cat", "echo", "for", "if"};
  for (std::string_view word : kWords) {
    if (text.size() > word.size() && text.starts_with(word) && isPatternSpace(text[word.size()])) return true;
  }
  return false;
}

// "<", one or more code points other than ">", and ">" as the whole text.
// A UTF-8 sequence holds no byte equal to '>', so bytes can be tested.
bool isOneTag(std::string_view text) {
  return text.size() >= 3 && text.front() == '<' && text.back() == '>' && text.find('>') == text.size() - 1;
}

bool isNoisyNormalized(std::string_view t) {
  return startsWithCommandWord(t) || t.starts_with("## ") || t.starts_with("```") || isOneTag(t);
}

// Normalization lower-cases code point by code point, cuts a tail off,
// turns "\s" runs into spaces and trims White_Space, so the normalized text
// is empty or begins with the lower-cased first code point of the content
// that is not White_Space. Every noisy text begins with one of "bcefgi#`<".
// A non-ASCII first code point may lower-case to one of them (U+0130 to
// "i"), so it proves nothing.
bool cannotBeNoise(std::string_view content) {
  std::string_view rest = trimWhiteSpace(content);
  if (rest.empty()) return true;
  char c = rest.front();
  if (static_cast<unsigned char>(c) >= 0x80) return false;
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return std::string_view("bcefgi#`<").find(c) == std::string_view::npos;
}

}  // namespace

// Stored content is normalized again by the noise test and the content key;
// it comes back unchanged unless a shell tail can still be trimmed, so text
// that is in normal form is copied once and nothing else is done.
void normalizeTextInto(std::string_view value, std::string& out) {
  if (storedIn(value, out)) {
    std::string copy(value);
    normalizeTextInto(copy, out);
    return;
  }
  if (isNormalForm(value)) {
    out.assign(value);
    return;
  }
  lowerTextInto(value, out);
  // The quoted trim runs first and the spaced one sees what it left.
  out.resize(quotedTailStart(out));
  SpaceRuns runs = scanSpaceRuns(out);
  out.resize(runs.tailStart);
  collapseSpacesFrom(out, runs.firstCollapse);
  trimInPlace(out);
}

void canonicalTextInto(std::string_view value, std::string& out) {
  if (isNormalForm(value) && !storedIn(value, out)) {
    canonicalOfNormalized(value, out);
    return;
  }
  std::string& normalized = normalizedScratch();
  normalizeTextInto(value, normalized);
  canonicalOfNormalized(normalized, out);
}

std::string_view normalizedAgain(std::string_view normalized, std::string& scratch) {
  // Lower-casing is idempotent, and the collapsed and trimmed text holds no
  // "\s" run to collapse nor White_Space to trim: only a tail could go.
  constexpr auto operatorBytes = [](ByteBlock b, ByteBlock) {
    return (b == splat(';')) | (b == splat('|')) | (b == splat('&'));
  };
  if (findMarked(normalized, 0, operatorBytes) >= normalized.size()) return normalized;
  normalizeTextInto(normalized, scratch);
  return scratch;
}

std::string canonicalText(std::string_view value) {
  std::string out;
  canonicalTextInto(value, out);
  return out;
}

bool isNoisy(std::string_view content) {
  if (cannotBeNoise(content)) return false;
  if (isNormalForm(content)) return isNoisyNormalized(content);
  std::string& normalized = normalizedScratch();
  normalizeTextInto(content, normalized);
  return isNoisyNormalized(normalized);
}

}  // namespace ks
