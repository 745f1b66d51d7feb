// A regular file is replaced whole only where that keeps what the file is:
// where a replacement would change its owner or split its links, or the
// rename is refused (a bind-mounted file), it is written in place and keeps
// its inode, owner, mode and links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "e2e/store_write/store_write_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// Each target may be written by the user running the tool, but a replacement
// would change what the file is: its owner, its links, or it needs a write
// in a directory the user may not write. The file keeps its inode, owner,
// mode and links, and holds the rows.
TEST(KeepsIdentity, WrittenInPlaceWhereReplacingWouldSplitTheFile) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    const char* dir;       // under the test directory; "." is root-owned 0755, "w" is 0777
    uid_t owner;
    mode_t mode;
    bool secondLink;
    bool asNobody;
  } cases[] = {
      {"another user's file in a writable directory", "w", 0, 0666, false, true},
      {"a writable file in a directory the user cannot write", ".", kNobody, 0640, false, true},
      {"a file with a second hard link", "w", 0, 0600, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    openUp(dir);
    const std::string target = dir.file(std::string(c.dir) + "/store.jsonl");
    const std::string audit = dir.file("w/audit.jsonl");
    writeFile(target, "a longer previous content that must not survive in any part\n");
    ASSERT_EQ(chown(target.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (c.secondLink) {
      ASSERT_EQ(link(target.c_str(), dir.file("w/second-name.jsonl").c_str()), 0);
    }
    const struct stat before = statOf(target);
    Invocation inv;
    inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", target, "-audit-file", audit};
    if (c.asNobody) inv.user = kNobody;
    ToolRun run = runTool(inv);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(target), expectedActive(audit));
    const struct stat after = statOf(target);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    if (c.secondLink) {
      EXPECT_EQ(readFile(dir.file("w/second-name.jsonl")), readFile(target));
    }
    EXPECT_FALSE(hasTempFile(dir.file(c.dir)));
  }
}

// The usual way to hand a container a single file: a bind mount over
// another. The rename is refused (EBUSY), so the rows are written through
// the mount into the mounted file. The mount lives in a mount namespace of
// the child's own and vanishes with it.
TEST(KeepsIdentity, BindMountedFileIsWrittenThrough) {
  REQUIRE_ROOT();
  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), kTwoNotesStore);
  const std::string source = dir.file("mounted.jsonl");
  const std::string mountPoint = dir.file("handed.jsonl");
  writeFile(source, "old content of the mounted file\n");
  writeFile(mountPoint, "hidden under the mount\n");
  const std::string audit = dir.file("audit.jsonl");
  const std::string err = dir.file("stderr");
  Command c = commandFor({"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", mountPoint, "-audit-file",
                          audit});
  c.errFile = err;
  c.inChild.push_back(bindMountOver(source, mountPoint));
  const Ending e = runCommand(c);
  if (e.code == 99) GTEST_SKIP() << "cannot bind-mount here";
  ASSERT_EQ(e.signal, 0);
  EXPECT_EQ(e.code, 0) << readFile(err);
  EXPECT_EQ(readFile(source), expectedActive(audit));
  EXPECT_EQ(readFile(mountPoint), "hidden under the mount\n");
  EXPECT_FALSE(hasTempFile(dir.path()));
}

TEST(KeepsIdentity, LongestFileNameIsReplaced) {
  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), kTwoNotesStore);
  const std::string target = dir.file(std::string(250, 'n') + ".json");  // 255 bytes
  writeFile(target, "old\n");
  Invocation inv;
  inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", target, "-audit-file",
              dir.file("audit.jsonl")};
  ToolRun run = runTool(inv);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(target), expectedActive(dir.file("audit.jsonl")));
  EXPECT_FALSE(hasTempFile(dir.path()));
}

}  // namespace
}  // namespace ks::testing
