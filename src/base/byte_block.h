// Scanning text 16 bytes at a time: a block of bytes with lane-wise
// operations (compiled to SSE2 on x86-64, NEON on ARM), and a search for the
// first byte that a block test marks. The text functions and the string
// encoder use it to skip the long stretches of plain prose quickly and look
// closely only at marked bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(KS_PORTABLE)
#include <emmintrin.h>
#endif

namespace ks {

using ByteBlock = unsigned char __attribute__((vector_size(16)));
// The result of comparing two blocks: each lane all ones (true) or zero.
using LaneMask = signed char __attribute__((vector_size(16)));

inline constexpr size_t kBlockSize = 16;

inline ByteBlock loadBlock(const char* p) {
  ByteBlock b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

inline void storeBlock(char* p, ByteBlock b) { std::memcpy(p, &b, sizeof b); }

inline ByteBlock splat(unsigned char c) { return ByteBlock{} + c; }

inline LaneMask asSigned(ByteBlock b) { return std::bit_cast<LaneMask>(b); }

// Lanes whose byte lies in [lo, lo + count), count <= 128: shifted so that
// the range starts at -128, one signed comparison tells.
inline LaneMask inRange(ByteBlock b, unsigned char lo, unsigned char count) {
  LaneMask shifted = asSigned(b - splat(static_cast<unsigned char>(lo + 0x80)));
  return shifted < (LaneMask{} + static_cast<signed char>(count - 0x80));
}

// Lanes whose byte is below `limit` (<= 0x80) or not ASCII (0x80 and up):
// the bytes that are negative as signed numbers, and the small ones.
inline LaneMask belowOrNonAscii(ByteBlock b, unsigned char limit) {
  return asSigned(b) < (LaneMask{} + static_cast<signed char>(limit));
}

// One bit per lane, lane 0 in bit 0: set when the lane is true.
inline uint32_t laneBits(LaneMask mask) {
#if defined(__SSE2__) && !defined(KS_PORTABLE)
  return static_cast<uint32_t>(_mm_movemask_epi8(std::bit_cast<__m128i>(mask)));
#else
  uint32_t bits = 0;
  for (size_t i = 0; i < kBlockSize; ++i) bits |= static_cast<uint32_t>(mask[i] != 0) << i;
  return bits;
#endif
}

// Index of the first true lane, or kBlockSize when there is none.
inline size_t firstTrueLane(LaneMask mask) {
  uint32_t bits = laneBits(mask);
  return bits == 0 ? kBlockSize : static_cast<size_t>(std::countr_zero(bits));
}

// The first position at or after `from` whose lane `marks(block, next)`
// sets, where `block` holds the bytes from that lane on and `next` the same
// bytes shifted by one (each lane sees the byte after it; past the end of the
// text that is a zero byte). Returns text.size() when no byte is marked.
// Marks may be a superset of what the caller looks for; the caller checks
// each returned position exactly and continues from the one after it.
template <class Marks>
size_t findMarked(std::string_view text, size_t from, Marks marks) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = from;
  for (; i + kBlockSize + 1 <= n; i += kBlockSize) {
    size_t lane = firstTrueLane(marks(loadBlock(p + i), loadBlock(p + i + 1)));
    if (lane < kBlockSize) return i + lane;
  }
  // The last bytes (at most 16), copied into a zero-filled block; lanes
  // past the end of the text do not count.
  if (i < n) {
    char padded[2 * kBlockSize] = {};
    std::memcpy(padded, p + i, n - i);
    size_t lane = firstTrueLane(marks(loadBlock(padded), loadBlock(padded + 1)));
    if (lane < n - i) return i + lane;
  }
  return n;
}

// The position of the last byte `c` in `text`, or npos.
inline size_t findLast(std::string_view text, char c) {
  const char* p = text.data();
  size_t end = text.size();
  for (; end >= kBlockSize; end -= kBlockSize) {
    LaneMask hit = loadBlock(p + end - kBlockSize) == splat(static_cast<unsigned char>(c));
    if (firstTrueLane(hit) == kBlockSize) continue;
    for (size_t i = end; i-- > end - kBlockSize;) {
      if (p[i] == c) return i;
    }
  }
  for (size_t i = end; i-- > 0;) {
    if (p[i] == c) return i;
  }
  return std::string_view::npos;
}

}  // namespace ks
