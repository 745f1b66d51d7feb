// A fast hash of texts for the run's in-memory tables. Its values are never
// stored or shown, so they may change from one version to the next.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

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
  uint64_t h = a ^ (b * 0xC2B2AE3D27D4EB4FULL);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

namespace detail {
// A random 64-bit value for each of [a-z0-9], zero for every other byte.
constexpr std::array<uint64_t, 256> kAlnumValues = [] {
  std::array<uint64_t, 256> values{};
  uint64_t state = 0x2545F4914F6CDD1DULL;
  auto next = [&state] {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  };
  for (int c = 'a'; c <= 'z'; ++c) values[static_cast<size_t>(c)] = next();
  for (int c = '0'; c <= '9'; ++c) values[static_cast<size_t>(c)] = next();
  return values;
}();
}  // namespace detail

// Hashes the bytes [a-z0-9] of `text` as a multiset, starting from `seed`:
// their order and every other byte are ignored. Texts whose letters and
// digits are the same, such as two with the same canonical form, get the
// same value; texts that differ only in order collide, so equal values
// still need the texts compared.
inline uint64_t hashLettersAndDigits(std::string_view text, uint64_t seed = 0) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Four sums, so that the additions overlap.
  uint64_t sums[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (size_t k = 0; k < 4; ++k) sums[k] += detail::kAlnumValues[p[i + k]];
  }
  for (; i < n; ++i) sums[0] += detail::kAlnumValues[p[i]];
  uint64_t h = seed ^ (sums[0] + sums[1] + sums[2] + sums[3]);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace ks
