// Decoding of one knowledge-file line into an entry.
#pragma once

#include <string_view>

#include "output/value.h"

namespace ks {

enum class DecodeOutcome {
  entry,    // the line is a JSON object; `entry` holds it
  noEntry,  // the line is the literal null
  failure,  // the line breaks the decoding rules; nothing of it is used
};

// Decodes `line` (no line terminator). Only space, tab, CR and LF count as
// whitespace; at most 10000 arrays and objects may be open at once; numbers
// become the nearest double (overflow fails, underflow gives a signed zero);
// invalid UTF-8 bytes and unpaired surrogate escapes become U+FFFD; a member
// named twice keeps its later value. Objects come back with sorted members.
DecodeOutcome decodeEntry(std::string_view line, Value& entry);

}  // namespace ks
