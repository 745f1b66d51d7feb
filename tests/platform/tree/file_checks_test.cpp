#include "platform/tree/file_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/tree/file_exists.h"
#include "test_util.h"

#if !defined(KS_PORTABLE)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace ks {
namespace {

// Every answer read from a listing equals the answer of stat, for each kind
// of name: files, directories, links to either, a dangling link, a FIFO,
// missing names, names below a missing directory and below a file, and
// relative paths. Every path is asked more often than a directory is
// stat'ed before it is read, so that the later asks come from the listings.
TEST(FileChecks, AnswersAsStatDoes) {
  testing::TempDir dir;
  const std::string d = dir.path();
  for (const char* sub : {"p", "p/src", "p/src/deep", "p/empty", "p/other"}) {
    ASSERT_EQ(::mkdir((d + "/" + sub).c_str(), 0755), 0) << sub;
  }
  for (const char* f : {"p/src/a.py", "p/src/b.py", "p/src/.hidden", "p/src/deep/c.go", "p/top.md", "p/other/x"}) {
    testing::writeFile(d + "/" + f, "");
  }
  ASSERT_EQ(::symlink("a.py", (d + "/p/src/link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("deep", (d + "/p/src/link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.py", (d + "/p/src/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("src", (d + "/p/src-link").c_str()), 0);
  ASSERT_EQ(::mkfifo((d + "/p/src/fifo").c_str(), 0644), 0);

  const std::vector<std::string> names = {
      "p/src/a.py", "p/src/b.py", "p/src/.hidden", "p/src/missing.py", "p/src/A.py", "p/src/deep",
      "p/src/link-to-file", "p/src/link-to-dir", "p/src/dangling", "p/src/fifo", "p/src/deep/c.go",
      "p/src/deep/none.go", "p/src-link/a.py", "p/src-link/zz.py", "p/top.md", "p/none.md", "p/empty/a",
      "p/empty/b", "p/gone/a.py", "p/gone/b.py", "p/top.md/a.py", "p/top.md/b.py", "p/other/x",
      "p/other/y", "p"};
  constexpr uint32_t kRounds = FileChecks::kStatsBeforeListing + 2;
  FileChecks checks;
  for (uint32_t round = 0; round < kRounds; ++round) {
    for (const std::string& n : names) {
      const std::string path = d + "/" + n;
      EXPECT_EQ(checks.isFile(path), fileExists(path)) << n << " (round " << round << ")";
    }
  }
  // Relative paths, and the same tree seen from inside it.
  testing::ScopedChdir inside(d);
  FileChecks relative;
  for (uint32_t round = 0; round < kRounds; ++round) {
    for (const std::string& n : names) EXPECT_EQ(relative.isFile(n), fileExists(n)) << n << " (relative)";
  }
#if !defined(KS_PORTABLE)
  // Where the temporary directory's file system compares names byte for
  // byte, the answers above did come from listings. (tmpfs qualifies too,
  // but only on kernels that report its directory flags, so it is not
  // counted on here.)
  struct statfs fs;
  ASSERT_EQ(::statfs(d.c_str(), &fs), 0);
  if (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == BTRFS_SUPER_MAGIC) {
    EXPECT_GE(checks.listedDirectories(), 4u);
  }
#endif
}

}  // namespace
}  // namespace ks
