#include "anchors/ripgrep_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_util.h"

namespace ks {
namespace {

using testing::TempDir;
using testing::readFile;
using testing::writeFile;

const std::string kMarker = "ripgrepAndrew Gallant <jamslam@gmail.com>13.0.0";
const std::string kWarning = "WARNING: stopped searching binary file after match (found ";

void writeProgram(const std::string& path, const std::string& content) {
  writeFile(path, content);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// The installed ripgrep of the machine, when it is the release the probe
// knows, is recognised through links too.
TEST(ProvenRipgrep, RecognisesTheInstalledRelease) {
  if (access("/usr/bin/rg", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/rg";
  if (readFile("/usr/bin/rg").find(kMarker) == std::string::npos) GTEST_SKIP() << "/usr/bin/rg is another release";
  TempDir t;
  ASSERT_EQ(symlink("/usr/bin/rg", t.file("rg").c_str()), 0);
  ASSERT_EQ(symlink(t.file("rg").c_str(), t.file("rg2").c_str()), 0);
  EXPECT_EQ(provenRipgrep("/usr/bin/rg"), std::optional<std::string>("/usr/bin/rg"));
  EXPECT_EQ(provenRipgrep(t.file("rg2")), std::optional<std::string>("/usr/bin/rg"));
}

// Only an executable image with both texts passes: a script that execs rg, a
// text file, an image without the marker or without the warning, another
// version, a missing file and a directory do not.
TEST(ProvenRipgrep, RefusesEverythingElse) {
  TempDir t;
  const std::string elf = "\x7f" "ELF\x02\x01\x01";
  const std::string padding(3000, '\0');
  struct Case {
    const char* name;
    std::string content;
    bool proven;
  };
  const Case cases[] = {
      {"elf", elf + padding + kMarker + "\n" + padding + kWarning, true},
      {"macho64", std::string("\xcf\xfa\xed\xfe", 4) + padding + kWarning + kMarker, true},
      {"universal", std::string("\xca\xfe\xba\xbe", 4) + kMarker + kWarning, true},
      {"script", "#!/bin/sh\n# " + kMarker + " " + kWarning + "\nexec /usr/bin/rg \"$@\"\n", false},
      {"text", kMarker + kWarning, false},
      {"no-marker", elf + padding + kWarning, false},
      {"no-warning", elf + padding + kMarker, false},
      {"other-version", elf + "ripgrepAndrew Gallant <jamslam@gmail.com>14.1.0" + kWarning, false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeProgram(t.file(c.name), c.content);
    EXPECT_EQ(provenRipgrep(t.file(c.name)).has_value(), c.proven);
  }
  ASSERT_EQ(mkdir(t.file("dir").c_str(), 0755), 0);
  EXPECT_FALSE(provenRipgrep(t.file("dir")));
  EXPECT_FALSE(provenRipgrep(t.file("missing")));
  ASSERT_EQ(symlink(t.file("missing").c_str(), t.file("dangling").c_str()), 0);
  EXPECT_FALSE(provenRipgrep(t.file("dangling")));
}

}  // namespace
}  // namespace ks
