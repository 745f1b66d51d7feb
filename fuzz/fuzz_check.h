// Shared helpers of the fuzz targets: a property check that aborts with a
// readable message (libFuzzer then saves the input as a crash), and a UTF-8
// validity test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ks::fuzz {

// Aborts when `ok` is false, naming the broken property; `detail` is printed
// as escaped bytes so that control characters stay visible.
inline void check(bool ok, const char* property, std::string_view detail = {}) {
  if (ok) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  if (!detail.empty()) {
    std::fprintf(stderr, "  value (%zu bytes): \"", detail.size());
    for (unsigned char c : detail) {
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
        std::fputc(c, stderr);
      else
        std::fprintf(stderr, "\\x%02x", c);
    }
    std::fprintf(stderr, "\"\n");
  }
  std::abort();
}

// True when `s` is well-formed UTF-8: no stray continuation bytes, no
// truncated sequences, no overlong forms, no surrogates, nothing above
// U+10FFFF.
inline bool validUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += len;
  }
  return true;
}

}  // namespace ks::fuzz
