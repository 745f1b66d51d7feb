// A fast hash of texts for the run's in-memory tables. Its values are never
// stored or shown, so they may change from one version to the next.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/mix_bits.h"

namespace ks {

// Hashes `text`, starting from `seed`; hashing a text with the hash of
// another as seed hashes the pair.
inline uint64_t hashText(std::string_view text, uint64_t seed = 0) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  const char* p = text.data();
  size_t n = text.size();
  // Two lanes of 8 bytes each, so that the multiplications overlap.
  uint64_t a = seed ^ (n * kMul);
  uint64_t b = seed + 0x632BE59BD9B4E019ULL;
  while (n >= 16) {
    uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, p + 8, 8);
    a = (a ^ x) * kMul;
    b = (b ^ y) * kMul;
    a ^= a >> 31;
    b ^= b >> 29;
    p += 16;
    n -= 16;
  }
  if (n >= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    a = (a ^ x) * kMul;
    a ^= a >> 31;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t y = 0;
    std::memcpy(&y, p, n);
    b = (b ^ y ^ (uint64_t{n} << 59)) * kMul;
    b ^= b >> 29;
  }
  return mixBits(a ^ (b * 0xC2B2AE3D27D4EB4FULL));
}

}  // namespace ks
