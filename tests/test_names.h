// Readable names for the cases of parameterized tests: the case's number and
// the letters and digits of its input, so that a failing case names itself
// ("Decoded/TsValueTable.Value/3_ts_1_5") instead of a dump of its bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ks::testing {

inline std::string caseName(size_t index, std::string_view input, size_t maxLength = 40) {
  std::string name = std::to_string(index);
  bool gap = true;  // an underscore is due before the next letter or digit
  for (unsigned char c : input) {
    if (name.size() >= maxLength) break;
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) {
      gap = true;
      continue;
    }
    if (gap) name.push_back('_');
    gap = false;
    name.push_back(static_cast<char>(c));
  }
  return name;
}

}  // namespace ks::testing
