// The general decoding of a whole line into a value tree, and the entry built
// from that tree step by step: the reference that the line decoder
// (json/line_entry.h), which builds the same entry in one pass, is tested and
// fuzzed against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/entry.h"
#include "json/decode.h"
#include "json/value.h"
#include "platform/memory/text_arena.h"

namespace ks {

// Decodes `line` (no line terminator) by the rules of json/decode.h: an
// object gives DecodeOutcome::entry and `entry` holds it, members sorted; the
// literal null gives noEntry; anything else gives failure and `entry` no value.
DecodeOutcome decodeEntry(std::string_view line, Value& entry);

// The object's "ts" member truncated toward zero to int64 (timestampOf); 0
// when it is missing or not a number.
int64_t tsValue(const Value& entry);

// The entry of a decoded object, with `key` and the normalized `content` as
// computed by the caller: every member except the tool-set ones encoded in
// order, the splits, the text form of "type" and tsValue; its texts stored in
// `arena`.
Entry makeEntry(const Value& object, std::string_view key, std::string_view content, TextArena& arena);

}  // namespace ks
