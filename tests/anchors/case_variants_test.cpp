#include "anchors/case_variants.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "platform/tree/file_exists.h"
#include "test_util.h"

namespace ks {
namespace {

// Every spelling of `text` that differs only in the case of its ASCII
// letters.
std::vector<std::string> spellings(const std::string& text) {
  std::vector<std::string> out = {""};
  for (char c : text) {
    std::vector<std::string> next;
    for (const std::string& s : out) {
      next.push_back(s + c);
      if (std::isalpha(static_cast<unsigned char>(c))) {
        next.push_back(s + static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      }
    }
    out = std::move(next);
  }
  return out;
}

// The plain reference for an ASCII tree: stat every spelling of the path
// below the root.
bool anySpellingIsFile(const std::string& root, const std::string& below) {
  for (const std::string& s : spellings(below)) {
    if (fileExists(root + "/" + s)) return true;
  }
  return false;
}

// Random trees of folders, files and links whose names are spellings of a
// few short names; every path of up to three of those names, asked in lower
// case, gets the answer of the reference.
TEST(CaseVariants, AnswersAsEverySpellingStatted) {
  const std::vector<std::string> names = {"a", "ab", "x.y"};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    testing::TempDir dir;
    const std::string root = dir.file("p");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    const std::string target = dir.file("target");
    testing::writeFile(target, "");
    // Breadth first: each folder gets a random set of spellings, each as a
    // folder, a file, a link to a file, a link back to the root, or a dangling
    // link.
    std::vector<std::pair<std::string, int>> folders = {{root, 0}};
    for (size_t f = 0; f < folders.size(); ++f) {
      const auto [folder, depth] = folders[f];
      for (const std::string& n : names) {
        for (const std::string& s : spellings(n)) {
          if (rng() % 3 != 0) continue;
          const std::string path = folder + "/" + s;
          switch (rng() % (depth < 2 ? 6 : 4)) {
            case 0:
              testing::writeFile(path, "");
              break;
            case 1:
              ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
              break;
            case 2:
              ASSERT_EQ(::symlink(root.c_str(), path.c_str()), 0);  // a way back to the root
              break;
            case 3:
              ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);  // a file outside the root
              break;
            default:
              ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
              folders.emplace_back(path, depth + 1);
              break;
          }
        }
      }
    }
    CaseVariants variants(root);
    std::vector<std::string> asked = {""};
    for (int depth = 1; depth <= 3; ++depth) {
      std::vector<std::string> longer;
      for (const std::string& prefix : asked) {
        for (const std::string& n : names) longer.push_back(prefix.empty() ? n : prefix + "/" + n);
      }
      asked = longer;
      for (const std::string& below : asked) {
        EXPECT_EQ(variants.anyIsFile(root + "/" + below), anySpellingIsFile(root, below)) << below;
      }
    }
  }
}

// A link back to its own folder beside each folder of a deep chain doubles
// the ways down at every level (a/A/a/A/..., 2^40 of them): the lookup
// still ends, since it walks each folder once per depth, and finds what the
// deepest folder holds in any spelling.
TEST(CaseVariants, LinksBackDoNotMultiplyTheWalk) {
  testing::TempDir dir;
  const std::string root = dir.file("p");
  std::string folder = root;
  std::string below;
  for (int depth = 0; depth < 40; ++depth) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(".", (folder + "/A").c_str()), 0);
    folder += "/a";
    below += "a/";
  }
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  testing::writeFile(folder + "/Deep.TXT", "");
  CaseVariants variants(root);
  EXPECT_FALSE(variants.anyIsFile(root + "/" + below + "gone.txt"));
  EXPECT_TRUE(variants.anyIsFile(root + "/" + below + "deep.txt"));
}

// Paths that pathUnderRoot cannot have given for the root answer no.
TEST(CaseVariants, OnlyPathsBelowTheRoot) {
  testing::TempDir dir;
  testing::writeFile(dir.file("File.txt"), "");
  EXPECT_FALSE(CaseVariants("").anyIsFile(dir.file("file.txt")));
  EXPECT_FALSE(CaseVariants(dir.file("other")).anyIsFile(dir.file("file.txt")));
  EXPECT_TRUE(CaseVariants(dir.path()).anyIsFile(dir.file("file.txt")));
}

}  // namespace
}  // namespace ks
