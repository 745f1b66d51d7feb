/*
 * Checks how a file's text is cut into lines, which line length is refused and what error a failed
 * read or open carries. The content tests go through readAll, which writes the text to a temporary
 * file and returns either every line or the first error.
 */
#include "platform/read/line_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_util.h"

namespace ks {
namespace {

Result<std::vector<std::string>> readAll(const std::string& content) {
  testing::TempDir dir;
  std::string path = dir.file("in");
  testing::writeFile(path, content);
  Result<LineReader> r = LineReader::open(path);
  if (!r) return fail(r.error());
  std::vector<std::string> lines;
  for (;;) {
    // There are three outcomes to tell apart: an error, an empty optional at the end of the file,
    // and a line, which may itself be empty.
    auto line = r->next();
    if (!line) return fail(line.error());
    if (!*line) break;
    lines.emplace_back(**line);
  }
  EXPECT_TRUE(r->close());
  return lines;
}

using Lines = std::vector<std::string>;

// One CR is dropped at the end of a line, even without a line feed after it, so "a\r\r\n" keeps
// its first CR. A final line feed starts no further line.
TEST(LineReader, LineRules) {
  EXPECT_EQ(readAll("").value(), Lines{});
  EXPECT_EQ(readAll("a\nb\n").value(), (Lines{"a", "b"}));
  EXPECT_EQ(readAll("a\nb").value(), (Lines{"a", "b"}));
  EXPECT_EQ(readAll("a\r\n\r\nb\r").value(), (Lines{"a", "", "b"}));
  EXPECT_EQ(readAll("a\r\r\n").value(), (Lines{"a\r"}));
  EXPECT_EQ(readAll("\n\n").value(), (Lines{"", ""}));
}

TEST(LineReader, LongestLineAndOneByteMore) {
  // The longest line accepted is max - 1 bytes; max bytes, or max - 1 and a CR, are refused.
  const size_t max = LineReader::kMaxLine;
  std::string ok(max - 1, 'x');
  auto lines = readAll("a\n" + ok + "\nb\n");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[1].size(), max - 1);
  // The CR counts toward the limit.
  auto withCR = readAll(std::string(max - 1, 'x') + "\r\n");
  ASSERT_FALSE(withCR);
  EXPECT_EQ(withCR.error().message(), "line 1: token too long (a line holds at most 1 MiB)");
  // The failure names the over-long line's number, empty lines counted, with
  // or without a line feed after it.
  for (const char* end : {"\n", ""}) {
    auto third = readAll("a\n\n" + std::string(max, 'x') + end);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message(), "line 3: token too long (a line holds at most 1 MiB)");
  }
  // Many lines crossing the read blocks come back whole.
  std::string many;
  for (int i = 0; i < 200000; ++i) many += std::to_string(i) + "\n";
  auto all = readAll(many);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 200000u);
  EXPECT_EQ((*all)[123456], "123456");
}

TEST(LineReader, OpenFailureCarriesTheSystemText) {
  Result<LineReader> r = LineReader::open("/nonexistent/dir/file");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace ks
