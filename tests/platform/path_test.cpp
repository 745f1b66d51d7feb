/*
 * Checks cleanPath on text alone, and resolveLinks on a small tree of directories and links built
 * in a temporary directory. Absolute results are compared against that directory's resolved form,
 * and the relative cases run after a change of working directory that is undone at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_clean.h"
#include "platform/resolve_links.h"
#include "test_util.h"

namespace ks {
namespace {

// Empty input becomes ".", and a ".." with no name left to cancel is kept in a relative path but
// dropped at the root: "a/b/../../.." gives "..", "/.." gives "/".
TEST(CleanPath, LexicalRules) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {".", "."},           {"/", "/"},         {"//", "/"},
      {"a//b///c", "a/b/c"}, {"./a/./b/.", "a/b"}, {"a/b/", "a/b"},   {"proj/", "proj"},
      {"a/../b", "b"},     {"a/..", "."},        {"..", ".."},       {"../../a", "../../a"},
      {"a/../../b", "../b"}, {"/..", "/"},        {"/../a", "/a"},    {"/w/p/src/../../p/app.go", "/w/p/app.go"},
      {"../x/../y", "../y"}, {"a/b/../../..", ".."}, {"/a/b/../../../c", "/c"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(ResolveLinks, FollowsLinksAndCleans) {
  testing::TempDir dir;
  // TempDir may itself sit behind a link; compare against its resolved form.
  Result<std::string> base = resolveLinks(dir.path());
  ASSERT_TRUE(base);
  mkdir(dir.file("real").c_str(), 0755);
  mkdir(dir.file("real/sub").c_str(), 0755);
  ASSERT_EQ(symlink("real", dir.file("rel-link").c_str()), 0);
  ASSERT_EQ(symlink((*base + "/real/sub").c_str(), dir.file("abs-link").c_str()), 0);
  ASSERT_EQ(symlink("rel-link/sub", dir.file("chain").c_str()), 0);

  EXPECT_EQ(resolveLinks(dir.file("real/")).value(), *base + "/real");
  EXPECT_EQ(resolveLinks(dir.file("rel-link")).value(), *base + "/real");
  // The ".." applies to where the link leads, real/sub, and so gives real.
  EXPECT_EQ(resolveLinks(dir.file("abs-link/..")).value(), *base + "/real");
  EXPECT_EQ(resolveLinks(dir.file("chain")).value(), *base + "/real/sub");
  EXPECT_FALSE(resolveLinks(dir.file("missing")));

  // Relative paths stay relative unless a link leads somewhere absolute.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(resolveLinks("real/sub/").value(), "real/sub");
  EXPECT_EQ(resolveLinks("rel-link").value(), "real");
  EXPECT_EQ(resolveLinks("./chain").value(), "real/sub");
  EXPECT_EQ(resolveLinks(".").value(), ".");
  EXPECT_EQ(resolveLinks("abs-link").value(), *base + "/real/sub");
  // Undone because the working directory is shared by every test in the process.
  ASSERT_EQ(chdir(cwd), 0);
}

// Neither link ever reaches a file, so resolving must give up with an error.
TEST(ResolveLinks, LoopFails) {
  testing::TempDir dir;
  ASSERT_EQ(symlink("b", dir.file("a").c_str()), 0);
  ASSERT_EQ(symlink("a", dir.file("b").c_str()), 0);
  EXPECT_FALSE(resolveLinks(dir.file("a")));
}

}  // namespace
}  // namespace ks
