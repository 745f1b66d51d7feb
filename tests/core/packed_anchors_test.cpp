// A packed anchors record must write exactly the record written from the same
// lists held as texts.
#include "core/packed_anchors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_encode.h"

namespace ks {
namespace {

struct Case {
  std::string content;
  std::vector<std::string> files;  // each a substring of content (first place it occurs)
  // Bit i is set when files[i] exists.
  uint32_t existing;
  std::vector<std::string> symbols;
};

// Uses the same text encoder as the rest of the program, so a mismatch points to the lists and
// their order rather than to escaping.
void appendList(std::string& out, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendJSONText(out, texts[i]);
  }
  out.push_back(']');
}

// Every text must occur in content: otherwise find gives npos and substr throws. The views must
// point into content itself and not at the texts, because the record is later written from content
// and the packed bytes alone.
std::vector<std::string_view> viewsInto(std::string_view content, const std::vector<std::string>& texts) {
  std::vector<std::string_view> views;
  for (const std::string& t : texts) views.push_back(content.substr(content.find(t), t.size()));
  return views;
}

TEST(PackedAnchors, WritesTheSameRecordAsTheTextLists) {
  const Case cases[] = {
      {"nothing to see", {}, 0, {}},
      {"see `run_job` and flush()", {}, 0, {"run_job", "flush"}},
      {"edit src/a.py then lib/b.go", {"src/a.py", "lib/b.go"}, 0b01, {}},
      {"edit src/a.py then lib/b.go", {"src/a.py", "lib/b.go"}, 0b10, {}},
      {"edit src/a.py then lib/b.go", {"src/a.py", "lib/b.go"}, 0b11, {}},
      {"a/1.x a/2.x a/3.x a/4.x a/5.x a/6.x a/7.x a/8.x `sym_one` two()",
       {"a/1.x", "a/2.x", "a/3.x", "a/4.x", "a/5.x", "a/6.x", "a/7.x", "a/8.x"},
       0b10100101,
       {"sym_one", "two"}},
      {"caf\xc3\xa9/\xe2\x80\xa8<x>.md & \"q\"", {"caf\xc3\xa9/\xe2\x80\xa8<x>.md"}, 0, {"\"q\""}},
      // Positions past 64 KiB take the wider numbers.
      {std::string(70000, ' ') + "src/far.py and `far_sym`", {"src/far.py"}, 1, {"far_sym"}},
      {"src/near.py " + std::string(70000, ' ') + "`sym`", {"src/near.py"}, 0, {"sym"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> existing, missing;
    // Splits the files by their bit and keeps their order. For 0b10100101 bits 0, 2, 5 and 7 are
    // set, so a/1.x, a/3.x, a/6.x and a/8.x exist, and a/2.x, a/4.x, a/5.x and a/7.x are missing.
    for (size_t i = 0; i < c.files.size(); ++i) ((c.existing >> i) & 1U ? existing : missing).push_back(c.files[i]);
    std::string wanted = "{\"files\":";
    appendList(wanted, c.files);
    wanted += ",\"symbols\":";
    appendList(wanted, c.symbols);
    wanted += ",\"existing_files\":";
    appendList(wanted, existing);
    wanted += ",\"missing_files\":";
    appendList(wanted, missing);
    wanted += "}";

    // The buffer starts out filled because packing must replace what it holds: leftover bytes in
    // front would be read as the record.
    std::string packed = "stale bytes from an earlier entry";
    auto files = viewsInto(c.content, c.files);
    auto symbols = viewsInto(c.content, c.symbols);
    packAnchors(c.content, files, c.existing, symbols, packed);
    // Writing, unlike packing, must append and leave the text already in the output alone.
    std::string got = "{\"before\":";
    appendPackedAnchorsJSON(got, c.content, packed.data());
    EXPECT_EQ(got, "{\"before\":" + wanted) << c.content;
  }
}

}  // namespace
}  // namespace ks
