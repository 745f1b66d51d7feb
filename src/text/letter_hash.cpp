#include "text/letter_hash.h"

#include <bit>
#include <cstddef>

#include "base/byte_block.h"
#include "text/text_hash.h"

namespace ks {

namespace {

bool isLetterOrDigit(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// The multiset is summed up as four numbers: how many letters and digits,
// and the sums of their byte values, squares and cubes (the last two modulo
// 2^32). Sixteen bytes are summed at a time where the processor allows; the
// byte loop after the blocks sums the rest, or everything in a portable build.
uint64_t hashLettersAndDigits(std::string_view text, uint64_t seed) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  uint64_t count = 0;
  uint64_t sum = 0;
  uint32_t squares = 0;
  uint32_t cubes = 0;
  size_t i = 0;
#if defined(__SSE2__) && !defined(KS_PORTABLE)
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(1);
  __m128i counts = zero;
  __m128i sums = zero;
  __m128i squareSums = zero;
  __m128i cubeSums = zero;
  for (; i + kBlockSize <= n; i += kBlockSize) {
    ByteBlock b = loadBlock(text.data() + i);
    LaneMask keep = inRange(b, 'a', 26) | inRange(b, '0', 10);
    // Counted in the vector unit: a population count is a library call on
    // the baseline x86-64 instruction set.
    counts = _mm_add_epi64(counts, _mm_sad_epu8(_mm_and_si128(std::bit_cast<__m128i>(keep), ones), zero));
    __m128i v = _mm_and_si128(std::bit_cast<__m128i>(b), std::bit_cast<__m128i>(keep));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
    __m128i lo = _mm_unpacklo_epi8(v, zero);
    __m128i hi = _mm_unpackhi_epi8(v, zero);
    // Bytes kept are at most 'z' (122): squares fit in 16 bits, and a pair
    // of cubes in 32.
    __m128i lo2 = _mm_mullo_epi16(lo, lo);
    __m128i hi2 = _mm_mullo_epi16(hi, hi);
    squareSums = _mm_add_epi32(squareSums, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    cubeSums = _mm_add_epi32(cubeSums, _mm_add_epi32(_mm_madd_epi16(lo2, lo), _mm_madd_epi16(hi2, hi)));
  }
  alignas(16) uint64_t countLanes[2];
  alignas(16) uint64_t sumLanes[2];
  alignas(16) uint32_t squareLanes[4];
  alignas(16) uint32_t cubeLanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(countLanes), counts);
  _mm_store_si128(reinterpret_cast<__m128i*>(sumLanes), sums);
  _mm_store_si128(reinterpret_cast<__m128i*>(squareLanes), squareSums);
  _mm_store_si128(reinterpret_cast<__m128i*>(cubeLanes), cubeSums);
  count = countLanes[0] + countLanes[1];
  sum = sumLanes[0] + sumLanes[1];
  for (int k = 0; k < 4; ++k) {
    squares += squareLanes[k];
    cubes += cubeLanes[k];
  }
#endif
  for (; i < n; ++i) {
    const uint32_t c = p[i];
    if (!isLetterOrDigit(static_cast<unsigned char>(c))) continue;
    ++count;
    sum += c;
    squares += c * c;
    cubes += c * c * c;
  }
  const uint64_t summary[3] = {count, sum, (uint64_t{squares} << 32) | cubes};
  return hashText(std::string_view(reinterpret_cast<const char*>(summary), sizeof summary), seed);
}

}  // namespace ks
