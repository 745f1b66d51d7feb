// The final mixing step of a 64-bit hash: every input bit affects every
// output bit. Used to finish text hashes and to spread seeds.
#pragma once

#include <cstdint>

namespace ks {

inline uint64_t mixBits(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace ks
