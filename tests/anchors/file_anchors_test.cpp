#include <gtest/gtest.h>

#include "anchors/file_anchors.h"

namespace ks {
namespace {

std::string resolve(const std::string& root, const std::string& rel) {
  return FileAnchors(root).pathUnderRoot(rel);
}

TEST(ResolveAnchor, ContainmentOnText) {
  struct Case {
    const char* root;
    const char* rel;
    const char* want;
  } cases[] = {
      {"/w/p", "src/app.go", "/w/p/src/app.go"},
      {"/w/p", "./src/app.go", "/w/p/src/app.go"},
      {"/w/p", "src/../app.go", "/w/p/app.go"},
      {"/w/p", "src/../../p/app.go", "/w/p/app.go"},
      {"/w/p", "../other/app.go", ""},
      {"/w/p", "../p2/app.go", ""},
      {"/w/p", "src/..", ""},
      {"/w/p", "", ""},
      {"", "src/app.go", ""},
      {"proj", "a/b.go", "proj/a/b.go"},
      {"../proj", "a/b.go", "../proj/a/b.go"},
      {"proj/", "a/b.go", ""},  // a root that cleaning would change matches nothing
      {"./proj", "a/b.go", ""},
      {"a/../proj", "a/b.go", ""},
      // The file-system root and the working directory contain every path
      // that does not climb out of them.
      {"/", "etc/hosts", "/etc/hosts"},
      {"/", "../etc/hosts", "/etc/hosts"},
      {"/", "..", ""},
      {".", "src/app.go", "src/app.go"},
      {".", "./src/../app.go", "app.go"},
      {".", "../x/app.go", ""},
      {".", "src/../..", ""},
      {".", "src/..", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.root, c.rel), c.want) << c.root << " + " << c.rel;
}

}  // namespace
}  // namespace ks
