#include "anchors/search/ripgrep_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "anchors/search/rg_command.h"
#include "e2e/commands.h"
#include "test_util.h"

namespace ks {
namespace {

using testing::TempDir;
using testing::writeFile;

const std::string kWarning(kBinaryWarning);

void writeProgram(const std::string& path, const std::string& content) {
  writeFile(path, content);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// The release a real ripgrep names in the first line of its --version
// output ("ripgrep 14.1.1"), or the empty text.
std::string versionOf(const std::string& rg) {
  testing::Command c;
  c.argv = {rg, "--version"};
  const testing::ToolRun run = testing::captureCommand(c);
  const std::string first = run.out.substr(0, run.out.find('\n'));
  return first.starts_with("ripgrep ") ? first.substr(8) : "";
}

// Real builds: the rg on PATH and the one KS_TEST_RG names (a build of
// another release, as the full matrix runs it once per proven release).
// Each is recognised as the release it says it is when that release is
// proven, and not at all otherwise, through links too. The tests may run
// rg; the tool never does.
TEST(ProvenRipgrep, RecognisesRealBuildsAsTheReleaseTheyAre) {
  std::vector<std::string> builds;
  if (const std::string onPath = testing::programPath("rg"); !onPath.empty()) builds.push_back(onPath);
  const char* named = std::getenv("KS_TEST_RG");
  if (named && *named) builds.push_back(named);
  if (builds.empty()) GTEST_SKIP() << "no rg on PATH and KS_TEST_RG unset";
  for (const std::string& rg : builds) {
    SCOPED_TRACE(rg);
    const std::string version = versionOf(rg);
    ASSERT_FALSE(version.empty());
    bool proven = false;
    for (const RipgrepRelease& r : kProvenRipgreps) proven = proven || r.version == version;
    if (named && rg == named) {
      EXPECT_TRUE(proven) << "KS_TEST_RG names ripgrep " << version << ", never proven";
    }
    TempDir t;
    ASSERT_EQ(symlink(rg.c_str(), t.file("rg").c_str()), 0);
    ASSERT_EQ(symlink(t.file("rg").c_str(), t.file("rg2").c_str()), 0);
    for (const std::string& path : {rg, t.file("rg2")}) {
      const std::optional<ProvenRipgrep> got = recogniseRipgrep(path);
      ASSERT_EQ(got.has_value(), proven) << version;
      if (!got) continue;
      EXPECT_EQ(got->release->version, version);
      EXPECT_EQ(got->path, std::filesystem::canonical(rg).string());
      EXPECT_EQ(provenRipgrep(path), got->path);
    }
  }
}

// Each proven release is recognised from its version, standing alone, with
// its own text and the warning, in any executable image; nothing else is: a
// script, a text file, an image lacking one of the three, a version with a
// digit or dot beside it (another release), one release's version with
// another's text, texts of two releases, a missing file, a directory.
TEST(ProvenRipgrep, RecognisesEachReleaseAndRefusesEverythingElse) {
  TempDir t;
  const std::string elf = "\x7f" "ELF\x02\x01\x01";
  const std::string pad(3000, '\0');
  auto own = [](size_t i) { return std::string(kProvenRipgreps[i].ownText); };
  auto version = [](size_t i) { return std::string(kProvenRipgreps[i].version); };
  struct Case {
    std::string name;
    std::string content;
    const RipgrepRelease* release;
  };
  std::vector<Case> cases;
  for (size_t i = 0; i < kProvenRipgreps.size(); ++i) {
    const RipgrepRelease* r = &kProvenRipgreps[i];
    const std::string v = version(i);
    cases.push_back({v + "-elf", elf + pad + own(i) + "flag-negate" + v + ",features" + pad + kWarning, r});
    cases.push_back({v + "-macho64", std::string("\xcf\xfa\xed\xfe", 4) + kWarning + "\n" + v + "+" + own(i), r});
    cases.push_back({v + "-universal", std::string("\xca\xfe\xba\xbe", 4) + own(i) + kWarning + " " + v + "r", r});
    cases.push_back({v + "-script", "#!/bin/sh\n# " + own(i) + " " + v + " " + kWarning + "\nexec rg \"$@\"\n", nullptr});
    cases.push_back({v + "-text", own(i) + " " + v + " " + kWarning, nullptr});
    cases.push_back({v + "-no-version", elf + pad + own(i) + kWarning, nullptr});
    cases.push_back({v + "-no-own-text", elf + pad + " " + v + " " + kWarning, nullptr});
    cases.push_back({v + "-no-warning", elf + pad + own(i) + " " + v + " ", nullptr});
    for (const std::string& beside : {v + "0", "1" + v, "2." + v, v + ".1"}) {
      cases.push_back({v + "-beside-" + beside, elf + pad + own(i) + " " + beside + " " + kWarning, nullptr});
    }
    const size_t other = (i + 1) % kProvenRipgreps.size();
    cases.push_back({v + "-with-other-text", elf + pad + own(other) + " " + v + " " + kWarning, nullptr});
    cases.push_back({v + "-and-other-release",
                     elf + pad + own(i) + " " + v + " " + own(other) + " " + version(other) + " " + kWarning, nullptr});
  }
  // The release before the first proven 14 and the one after the proven 15.
  cases.push_back({"14.1.0", elf + pad + own(1) + " 14.1.0 " + kWarning, nullptr});
  cases.push_back({"15.2.1", elf + pad + own(2) + " 15.2.1 " + kWarning, nullptr});
  cases.push_back({"empty", "", nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeProgram(t.file(c.name), c.content);
    const std::optional<ProvenRipgrep> got = recogniseRipgrep(t.file(c.name));
    ASSERT_EQ(got.has_value(), c.release != nullptr);
    if (got) {
      EXPECT_EQ(got->release, c.release);
    }
    EXPECT_EQ(provenRipgrep(t.file(c.name)).has_value(), c.release != nullptr);
  }
  ASSERT_EQ(mkdir(t.file("dir").c_str(), 0755), 0);
  EXPECT_FALSE(provenRipgrep(t.file("dir")));
  EXPECT_FALSE(provenRipgrep(t.file("missing")));
  ASSERT_EQ(symlink(t.file("missing").c_str(), t.file("dangling").c_str()), 0);
  EXPECT_FALSE(provenRipgrep(t.file("dangling")));
}

}  // namespace
}  // namespace ks
