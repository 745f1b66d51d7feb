#include "platform/read/file_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "test_util.h"

namespace ks {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(IsDirectory, FollowsLinks) {
  TempDir t;
  ASSERT_EQ(mkdir(t.file("d").c_str(), 0755), 0);
  writeFile(t.file("f"), "x");
  ASSERT_EQ(symlink(t.file("d").c_str(), t.file("to-d").c_str()), 0);
  ASSERT_EQ(symlink(t.file("f").c_str(), t.file("to-f").c_str()), 0);
  EXPECT_TRUE(isDirectory(t.file("d")));
  EXPECT_TRUE(isDirectory(t.file("to-d")));
  EXPECT_FALSE(isDirectory(t.file("f")));
  EXPECT_FALSE(isDirectory(t.file("to-f")));
  EXPECT_FALSE(isDirectory(t.file("missing")));
  EXPECT_FALSE(isDirectory(""));
}

// Needles at the start, at the end, and straddling the boundary between
// two blocks of the read (1 MiB), at every offset across it.
TEST(ScanFile, FindsNeedlesAnywhereAndTheHead) {
  TempDir t;
  constexpr size_t kBlock = size_t{1} << 20;
  const std::string needle = "marker-of-the-release-13.0.0";
  const std::array<std::string_view, 2> needles = {needle, "absent"};
  for (size_t at : {size_t{0}, kBlock - needle.size(), kBlock - needle.size() + 1, kBlock - 10, kBlock - 1, kBlock,
                    2 * kBlock + 5, 3 * kBlock - needle.size()}) {
    SCOPED_TRACE(at);
    std::string content(3 * kBlock, 'x');
    content.replace(at, needle.size(), needle);
    content.resize(std::max(content.size(), at + needle.size()));
    writeFile(t.file("f"), content);
    std::optional<FileScan> scan = scanFile(t.file("f"), needles, 4);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->head, content.substr(0, 4));
    EXPECT_EQ(scan->found, (std::vector<bool>{true, false}));
  }
  writeFile(t.file("short"), "ab");
  std::optional<FileScan> scan = scanFile(t.file("short"), needles, 4);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->head, "ab");
  EXPECT_EQ(scan->found, (std::vector<bool>{false, false}));
}

// A needle that must stand apart from some bytes counts only where neither
// neighbour is one of them, wherever the blocks of the read cut the file:
// the occurrence or a neighbour at every offset across a boundary.
TEST(ScanFile, NeedleApartFromBytes) {
  TempDir t;
  constexpr size_t kBlock = size_t{1} << 20;
  const std::array<Needle, 2> needles = {Needle{"14.1.1", "0123456789."}, Needle{"alone"}};
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {" 14.1.1r", true}, {"e14.1.1,", true}, {"\n14.1.1+", true}, {"14.1.10", false}, {"114.1.1 ", false},
      {"2.14.1.1 ", false}, {" 14.1.1.", false}, {"14.1.10 x14.1.1x", true},
  };
  for (const Case& c : cases) {
    for (size_t at : {size_t{5}, kBlock - c.text.size() - 1, kBlock - c.text.size(), kBlock - 7, kBlock - 6,
                      kBlock - 5, kBlock - 1, kBlock}) {
      SCOPED_TRACE(c.text + " at " + std::to_string(at));
      std::string content(2 * kBlock, 'x');
      content.replace(at, c.text.size(), c.text);
      content.replace(kBlock + 100, 5, "alone");
      writeFile(t.file("f"), content);
      std::optional<FileScan> scan = scanFile(t.file("f"), needles, 0);
      ASSERT_TRUE(scan);
      EXPECT_EQ(scan->found, (std::vector<bool>{c.found, true}));
    }
  }
  // At the very start or end of the file a neighbour is missing.
  for (const std::string content : {"14.1.1 x", "x 14.1.1"}) {
    writeFile(t.file("edge"), content);
    std::optional<FileScan> scan = scanFile(t.file("edge"), needles, 0);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->found, (std::vector<bool>{false, false})) << content;
  }
}

TEST(ScanFile, NothingForWhatIsNotAReadableRegularFile) {
  TempDir t;
  ASSERT_EQ(mkdir(t.file("d").c_str(), 0755), 0);
  const std::array<std::string_view, 1> needles = {"x"};
  EXPECT_FALSE(scanFile(t.file("d"), needles, 4));
  EXPECT_FALSE(scanFile(t.file("missing"), needles, 4));
  EXPECT_FALSE(scanFile("/dev/null", needles, 4));
}

}  // namespace
}  // namespace ks
