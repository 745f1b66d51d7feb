#include "anchors/search/search_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace ks {
namespace {

// rg's standard error, given in blocks of every size from 1 byte to the
// whole: whether anything was reported, and whether an error every search
// of the tree meets.
TEST(SearchErrors, OpeningAndListingErrorsLastReadErrorsPass) {
  const std::string eacces = " (os error " + std::to_string(EACCES) + ")";
  const std::string eio = " (os error " + std::to_string(EIO) + ")";
  const std::string enoent = " (os error " + std::to_string(ENOENT) + ")";
  const std::string toolong = " (os error " + std::to_string(ENAMETOOLONG) + ")";
  struct Case {
    std::string text;
    bool reported;
    bool lasting;
  };
  const std::string deep(5000, 'd');  // a path longer than any line kept
  const Case cases[] = {
      {"", false, false},
      {"proj/locked: Permission denied" + eacces + "\n", true, true},      // ripgrep 13
      {"rg: proj/locked: Permission denied" + eacces + "\n", true, true},  // 14 and later
      {"rg: proj/" + deep + "/x: Permission denied" + eacces, true, true},  // no final line feed
      {"proj/" + deep + ": File name too long" + toolong + "\n", true, true},
      {"proj/disk.img: Input/output error" + eio + "\n", true, false},
      {"rg: proj/gone.py: No such file or directory" + enoent + "\n", true, false},
      {"proj/disk.img: Input/output error" + eio + "\nproj/locked: Permission denied" + eacces + "\n", true, true},
      {"proj/locked: Permission denied" + eacces + "\nproj/disk.img: Input/output error" + eio + "\n", true, true},
      // Not an error line of rg's: the number must end the line.
      {"proj/x (os error 13): Input/output error" + eio + "\n", true, false},
      {"proj/x: Permission denied" + eacces + " later\n", true, false},
      {"proj/x: Permission denied (os error )\n", true, false},
      {"proj/x: Permission denied (os error 1x3)\n", true, false},
      {"No files were searched, which means ripgrep probably applied a filter you didn't expect.\n", true, false},
  };
  for (const Case& c : cases) {
    for (size_t block : {size_t{1}, size_t{7}, size_t{40}, c.text.size() + 1}) {
      SearchErrors e;
      for (size_t at = 0; at < c.text.size(); at += block) e.take(std::string_view(c.text).substr(at, block));
      e.finish();
      EXPECT_EQ(e.reported(), c.reported) << c.text.substr(0, 80) << " in blocks of " << block;
      EXPECT_EQ(e.lasting(), c.lasting) << c.text.substr(0, 80) << " in blocks of " << block;
    }
  }
}

}  // namespace
}  // namespace ks
