// Decoding of one knowledge-file line into an entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/value.h"

namespace ks {

// Arrays and objects that may be open at once, the top-level object included.
inline constexpr size_t kMaxOpenContainers = 10000;

enum class DecodeOutcome {
  entry,    // the line is a JSON object
  noEntry,  // the line is the literal null
  failure,  // the line breaks the decoding rules; nothing of it is used
};

// The decoding rules, shared by the line decoder (json/line_entry.h) and the
// nested values it hands over here: only space, tab, CR and LF count as
// whitespace; at most 10000 arrays and objects may be open at once; numbers
// become the nearest double (overflow fails, underflow gives a signed zero);
// invalid UTF-8 bytes and unpaired surrogate escapes become U+FFFD; a member
// named twice keeps its later value; objects come back with sorted members.
// These are the pieces for readers that walk a line themselves.

// The first position at or after `p` that is not space, tab, CR or LF.
const char* skipJSONSpace(const char* p, const char* end);

// When the text at `p` begins with `word`, moves `p` past it and returns true.
bool matchJSONLiteral(const char*& p, const char* end, std::string_view word);

// The start of a line: after leading whitespace, the literal null standing
// alone gives noEntry, an object's "{" gives entry with `p` moved past it, and
// anything else gives failure.
DecodeOutcome openTopLevel(const char*& p, const char* end);

// The byte that the escape `\e` stands for, for the eight one-letter
// escapes (" \ / b f n r t); 0 for any other `e`.
char oneLetterEscape(char e);

// The code unit of the escape "\uXXXX" that starts at `p`, or -1 when the
// six bytes there are not such an escape.
int readUnitEscape(const char* p, const char* end);

// Reads the rest of a string whose opening quote is just before `p` and
// appends its decoded text to `out`, by the rules above. Returns the
// position after the closing quote, or nullptr when the string is malformed.
const char* readJSONString(const char* p, const char* end, std::string& out);

// Decodes the array or object that starts at `p` into `out`, with
// `alreadyOpen` enclosing arrays and objects counting toward the limit of
// 10000. Returns the position after it, or nullptr on any failure.
const char* decodeJSONContainer(const char* p, const char* end, size_t alreadyOpen, Value& out);

}  // namespace ks
