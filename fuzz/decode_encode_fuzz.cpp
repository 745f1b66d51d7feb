// Fuzz target: one knowledge-file line through the decoder and the encoder.
//
// Every line either fails or decodes (a crash or sanitizer report is the
// fault here). A decoded entry must encode without error; its encoding is one
// line of valid UTF-8 with no raw control byte; decoding that encoding again
// must give an entry whose encoding is byte for byte the first one. The text
// forms of the members the tool reads ("key", "content", "type") must be
// valid UTF-8 as well. The line decoder the tool runs must agree with this
// one on every line: the same outcome and, for an entry, the same key,
// content, type, ts, members and splits as the tree and makeEntry give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json/decode.h"
#include "json/json_encode.h"
#include "json/line_entry.h"
#include "json/string_value.h"
#include "json/value.h"
#include "platform/memory/text_arena.h"
#include "reference/decode_entry.h"

using ks::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The line reader never hands over an empty line; any other byte sequence,
  // line feeds included, is a possible argument.
  if (size == 0) return 0;
  std::string_view line(reinterpret_cast<const char*>(data), size);

  ks::Value entry;
  ks::DecodeOutcome outcome = ks::decodeEntry(line, entry);
  static ks::LineEntry direct;  // reused, as the tool reuses it from line to line
  check(ks::decodeLineEntry(line, direct) == outcome, "the line decoder gives the same outcome");
  if (outcome != ks::DecodeOutcome::entry) return 0;
  check(entry.kind() == ks::Kind::Object, "a decoded entry is an object");

  {
    ks::TextArena arena;
    const std::string key = ks::stringValue(entry.find("key"));
    const std::string content = ks::stringValue(entry.find("content"));
    ks::Entry e = ks::makeEntry(entry, key, content, arena);
    check(direct.key == key, "the line decoder gives the same key", direct.key);
    check(direct.content == content, "the line decoder gives the same content", direct.content);
    check(direct.type == e.type(), "the line decoder gives the same type", direct.type);
    check(direct.ts == e.ts, "the line decoder gives the same ts");
    check(direct.members == e.members(), "the line decoder gives the same members", direct.members);
    check(direct.splits == e.splits, "the line decoder gives the same splits");
  }

  for (const char* name : {"key", "content", "type"}) {
    std::string form = ks::stringValue(entry.find(name));
    check(ks::fuzz::validUTF8(form), "the text form of a member is valid UTF-8", form);
  }
  (void)ks::tsValue(entry);

  std::string first;
  check(static_cast<bool>(ks::appendJSON(first, entry)), "a decoded entry encodes");
  check(ks::fuzz::validUTF8(first), "the encoding is valid UTF-8", first);
  for (unsigned char c : first) check(c >= 0x20, "the encoding holds no raw control byte", first);

  ks::Value again;
  check(ks::decodeEntry(first, again) == ks::DecodeOutcome::entry, "the encoding decodes to an entry", first);
  std::string second;
  check(static_cast<bool>(ks::appendJSON(second, again)), "the re-decoded entry encodes", first);
  check(second == first, "encode(decode(encode(x))) == encode(x)", second);
  return 0;
}
