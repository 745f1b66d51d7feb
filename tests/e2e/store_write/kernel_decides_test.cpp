// What the kernel refuses stays refused: the tool opens an output as the
// user who runs it, so a read-only file and a protected link planted by
// another user are refused with the kernel's own error and left untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "e2e/store_write/store_write_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

TEST(KernelDecides, ReadOnlyFileIsRefusedAndUntouched) {
  REQUIRE_ROOT();
  TempDir dir;
  openUp(dir);
  const std::string target = dir.file("w/readonly.jsonl");
  writeFile(target, "precious\n");
  ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  Invocation inv;
  inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", target, "-audit-file",
              dir.file("w/audit.jsonl")};
  inv.user = kNobody;
  ToolRun run = runTool(inv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "write " + target + ": open " + target + ": Permission denied\n");
  EXPECT_EQ(readFile(target), "precious\n");
  EXPECT_EQ(statOf(target).st_mode & 07777, 0444u);
  EXPECT_EQ(namesIn(dir.file("w")), std::vector<std::string>{"readonly.jsonl"});
}

// With fs.protected_symlinks on, a link that another user planted in a
// sticky world-writable directory is not followed, not even for root.
TEST(KernelDecides, ProtectedLinkIsNotFollowed) {
  REQUIRE_ROOT();
  const char* kKnob = "/proc/sys/fs/protected_symlinks";
  const std::string was = readFile(kKnob);
  if (was.empty()) GTEST_SKIP() << "no " << kKnob;
  if (was != "1\n") {
    std::ofstream knob(kKnob);
    knob << "1\n";
    knob.close();
    if (readFile(kKnob) != "1\n") GTEST_SKIP() << "cannot turn on " << kKnob;
  }
  struct Restore {
    std::string value;
    const char* knob;
    ~Restore() {
      std::ofstream out(knob);
      out << value;
    }
  } restore{was, kKnob};

  TempDir dir;
  openUp(dir);
  const std::string sticky = dir.file("sticky");
  makeDirs(sticky);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  const std::string victim = dir.file("root-owned.jsonl");
  writeFile(victim, "precious\n");
  const std::string link = sticky + "/store.jsonl";
  Command plant;
  plant.argv = {"/bin/ln", "-s", victim, link};
  plant.inChild.push_back(asUser(kNobody));
  ASSERT_EQ(runCommand(plant).code, 0);

  Invocation inv;
  inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", link, "-audit-file",
              dir.file("audit.jsonl")};
  ToolRun run = runTool(inv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "write " + link + ": open " + link + ": Permission denied\n");
  EXPECT_EQ(readFile(victim), "precious\n");
  EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
}

}  // namespace
}  // namespace ks::testing
