// UTF-8 decoding shared by the encoder, the decoder and the text functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ks {

// Length of the valid UTF-8 sequence starting at s[0] (1 to 4), or 0 when the
// byte there does not begin a valid sequence (overlong forms, encoded
// surrogates and code points above U+10FFFF are invalid). On success stores
// the code point in `cp`.
int decodeUTF8(const unsigned char* s, size_t n, char32_t& cp);

// Appends the UTF-8 encoding of a code point (must be a valid scalar value).
void appendUTF8(std::string& out, char32_t cp);

}  // namespace ks
