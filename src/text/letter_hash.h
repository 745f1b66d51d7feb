// A hash of the letters and digits of a text, for finding contents whose
// canonical forms may be equal without building those forms.
#pragma once

#include <cstdint>
#include <string_view>

namespace ks {

// Hashes the bytes [a-z0-9] of `text` as a multiset, starting from `seed`:
// their order and every other byte are ignored. Texts whose letters and
// digits are the same, such as two with the same canonical form, get the
// same value; texts that differ only in order collide (and, rarely, others
// whose letters have the same count and the same sums of first, second and
// third powers), so equal values still need the texts compared.
uint64_t hashLettersAndDigits(std::string_view text, uint64_t seed = 0);

}  // namespace ks
