// A store written in place (it has a second link, lies in a folder the user
// cannot write, or is a bind-mounted file whose rename is refused) comes out
// of every failure of the write either as it was or complete and new: a full
// disk, reflinked blocks that need room of their own, or the file-size limit
// is found before the old content is touched; after that, the new content is
// kept in a file the error names. No temporary file survives, not even in an
// append-only folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "e2e/store_write/store_write_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// An error of the device in the middle of the copy in place (strace fails
// the first write at an offset, the part beyond the old end having been
// appended before): the old content is then partly overwritten, so the
// temporary file, the only complete new content, is kept and named in the
// error, which says why the file was written in place. A stop signal that
// came during that overwrite (strace delivers SIGINT with the failing write)
// waits until the error is out, then ends the tool.
TEST(InPlaceWrite, CopyFailingMidwayKeepsTheNewContentAndNamesIt) {
  REQUIRE_TRACING();
  if (geteuid() != 0) GTEST_SKIP() << "needs root for the bind mount";
  for (bool signalled : {false, true}) {
    SCOPED_TRACE(signalled ? "with a stop signal" : "without a signal");
    TempDir dir;
    const std::string k = dir.file("knowledge.jsonl");
    const std::string store = growingStore();
    writeFile(k, store);
    std::string target;
    ChildHook mount = prepareInPlace(InPlace::bindMount, dir, k, target);
    const std::string inject = signalled ? "inject=pwrite64:error=EIO:signal=SIGINT:when=1" : "inject=pwrite64:error=EIO:when=1";
    Command c = tracedCommand(programPath("strace"), {"-e", "trace=pwrite64", "-e", inject},
                              {"-knowledge-file", target, "-active-file", target, "-audit-file", dir.file("audit.jsonl")});
    c.inChild.push_back(mount);
    c.errFile = dir.file("stderr");
    Ending e = runCommand(c);
    if (e.code == 99) GTEST_SKIP() << "cannot bind-mount here";
    if (signalled) {
      EXPECT_EQ(e.signal, SIGINT) << "exit status " << e.code;
    } else {
      EXPECT_EQ(e.code, 1);
    }
    const std::string err = readFile(dir.file("stderr"));
    const std::string lead = "write " + target + ": write " + target + ": Input/output error (overwritten because the file cannot be renamed over; the new content is kept in ";
    ASSERT_EQ(err.rfind(lead, 0), 0u) << err;
    const std::string kept = err.substr(lead.size(), err.size() - lead.size() - 2);
    EXPECT_EQ(kept.rfind(dir.path() + "/.handed.jsonl.tmp-", 0), 0u) << kept;
    EXPECT_TRUE(blankRunStamps(readFile(kept)) == cleanActive(store)) << "the kept file is not the new content";
  }
}

// The file-size limit (ulimit -f) below the new content: one line, status 1,
// the store as it was and no temporary file. Whether the file is replaced
// (one link) or overwritten from a copy (a second link), the limit is met
// while the temporary file is written, before the store is touched, also
// when the limit lies between the new length and a longer old one. (An
// overwrite from memory refuses such a content before any write: the
// OverwriteSeam unit tests.)
TEST(InPlaceWrite, FileSizeLimitIsAnErrorAndTheStoreStaysWhole) {
  struct Case {
    const char* name;
    bool secondLink;
    bool shrinking;
  } cases[] = {
      {"replaced", false, false},
      {"in place, growing", true, false},
      {"in place, limit between the new and the old length", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string k = dir.file("knowledge.jsonl");
    const std::string store = c.shrinking ? shrinkingStore(4000, 8) : growingStore();
    writeFile(k, store);
    if (c.secondLink) {
      ASSERT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    }
    const size_t newLength = cleanActive(store).size();
    Command cmd = commandFor({"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")});
    cmd.errFile = dir.file("stderr");
    cmd.fileSizeLimit = c.shrinking ? newLength / 2 : store.size() + 100;
    ASSERT_TRUE(c.shrinking ? newLength < store.size() : newLength > store.size() + 100);
    Ending e = runCommand(cmd);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.code, 1);
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_EQ(err.rfind("write " + k + ": write " + dir.path() + "/.knowledge.jsonl.tmp-", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.size() - 17), ": File too large\n") << err;
    EXPECT_TRUE(readFile(k) == store) << "the store changed";
    EXPECT_FALSE(hasTempFile(dir.path()));
  }
}

// A small ext2 file system on a loop device: ext2 cannot reserve room
// without writing (no fallocate), so a full disk is found only by a write.
// The store takes part of it and a filler the rest. The store has a second
// link (overwritten from a copy: the temporary file beside it meets the full
// disk), or it lies in a folder the user running the tool cannot write
// (overwritten from memory: the part beyond the old end meets it), or it is
// bind-mounted over a file of a roomy file system (the temporary file is
// written there, the rename is refused and the copy in place meets the full
// disk).
TEST(InPlaceWrite, FullDiskWithoutReservationLeavesTheStoreWhole) {
  enum class Way { secondLink, closedFolder, bindMount };
  for (Way way : {Way::secondLink, Way::closedFolder, Way::bindMount}) {
    SCOPED_TRACE(way == Way::secondLink ? "second link" : way == Way::closedFolder ? "closed folder" : "bind mount");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    makeDirs(dir.file("w"));
    ASSERT_EQ(chmod(dir.file("w").c_str(), 0777), 0);
    const LoopImage ext2(dir, "ext2", "8M", "-q -F");
    ASSERT_EQ(ext2.error(), "");
    if (!ext2.skip().empty()) GTEST_SKIP() << ext2.skip();
    const std::string& mnt = ext2.mount();

    const std::string store = growingStore();
    const std::string k = mnt + "/knowledge.jsonl";
    writeFile(k, store);
    std::string target = k;
    ChildHook inChild;
    if (way == Way::secondLink) {
      ASSERT_EQ(link(k.c_str(), (mnt + "/second-name.jsonl").c_str()), 0);
    } else if (way == Way::closedFolder) {
      ASSERT_EQ(chown(k.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chmod(mnt.c_str(), 0755), 0);
      inChild = asUser(kNobody);
    } else {
      inChild = prepareInPlace(InPlace::bindMount, dir, k, target);
    }
    // Leaves 64 KiB free, far less than the new rows need beyond the old end.
    ASSERT_TRUE(shell("fill=$(( $(df -k --output=avail " + mnt + " | tail -n 1) - 64 )); dd if=/dev/zero of=" +
                      mnt + "/filler bs=1k count=$fill"));
    Command cmd = commandFor({"-knowledge-file", target, "-active-file", target, "-audit-file", dir.file("w/audit.jsonl")});
    cmd.inChild.push_back(inChild);
    cmd.errFile = dir.file("w/stderr");
    Ending e = runCommand(cmd);
    if (e.code == 99) GTEST_SKIP() << "cannot bind-mount here";
    EXPECT_EQ(e.code, 1);
    const std::string err = readFile(dir.file("w/stderr"));
    if (way == Way::secondLink) {
      EXPECT_EQ(err.rfind("write " + target + ": write " + mnt + "/.knowledge.jsonl.tmp-", 0), 0u) << err;
      const std::string cause = ": No space left on device\n";
      EXPECT_TRUE(err.size() > cause.size() && err.substr(err.size() - cause.size()) == cause) << err;
    } else {
      EXPECT_EQ(err, "write " + target + ": write " + target + ": No space left on device\n");
    }
    EXPECT_TRUE(readFile(k) == store) << "the store changed";
    EXPECT_FALSE(hasTempFile(mnt));
    EXPECT_FALSE(hasTempFile(dir.path()));
  }
}

// The store shares its blocks with a reflinked copy (cp --reflink) on an XFS
// file system with less room left than the new content needs. It is
// bind-mounted over a file of a roomy file system (the temporary file is
// written there, the rename is refused, and the copy over the store would
// tear it chunk by chunk), or it lies in a folder the user cannot write
// (overwritten from memory). Either way the shared blocks are given their
// own before the old content is touched, and that fails: one line, status
// 1, the store and the copy as they were.
TEST(InPlaceWrite, ReflinkedStoreOnAFullXfsStaysWhole) {
  for (bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "folder the user cannot write" : "bind mount");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    makeDirs(dir.file("w"));
    ASSERT_EQ(chmod(dir.file("w").c_str(), 0777), 0);
    const LoopImage xfs(dir, "xfs", "320M", "-q -m reflink=1");
    ASSERT_EQ(xfs.error(), "");
    if (!xfs.skip().empty()) GTEST_SKIP() << xfs.skip();
    const std::string& mnt = xfs.mount();

    const std::string store = shrinkingStore(80000);
    const std::string k = mnt + "/knowledge.jsonl";
    writeFile(k, store);
    ASSERT_TRUE(shell("cp --reflink=always " + k + " " + mnt + "/copy.jsonl"));
    std::string target = k;
    ChildHook inChild;
    if (fromMemory) {
      ASSERT_EQ(chown(k.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chmod(mnt.c_str(), 0755), 0);
      inChild = asUser(kNobody);
    } else {
      target = dir.file("w/handed.jsonl");
      writeFile(target, "hidden under the mount\n");
      inChild = bindMountOver(k, target);
    }
    // Leaves free half of what the new content takes.
    const size_t newLength = cleanActive(store).size();
    ASSERT_TRUE(shell("sync; fill=$(( $(df -k --output=avail " + mnt + " | tail -n 1) - " +
                      std::to_string(newLength / 2 / 1024) + " )); dd if=/dev/zero of=" + mnt +
                      "/filler bs=1k count=$fill; sync"));
    Command cmd =
        commandFor({"-knowledge-file", target, "-active-file", target, "-audit-file", dir.file("w/audit.jsonl")});
    cmd.inChild.push_back(inChild);
    cmd.errFile = dir.file("w/stderr");
    Ending e = runCommand(cmd);
    if (e.code == 99) GTEST_SKIP() << "cannot bind-mount here";
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(readFile(dir.file("w/stderr")), "write " + target + ": write " + target + ": No space left on device\n");
    EXPECT_TRUE(readFile(k) == store) << "the store changed";
    EXPECT_TRUE(readFile(mnt + "/copy.jsonl") == store) << "the copy changed";
    EXPECT_FALSE(hasTempFile(mnt));
    EXPECT_FALSE(hasTempFile(dir.file("w")));
  }
}

// In a folder whose names can be added but never removed (chattr +a), a
// temporary file would stay forever: the store is written in place instead,
// and the folder holds only the store and the audit file afterwards.
TEST(InPlaceWrite, AppendOnlyFolderGetsNoTemporaryFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder append-only";
  TempDir dir;
  const std::string folder = dir.file("store");
  makeDirs(folder);
  const std::string k = folder + "/knowledge.jsonl";
  const std::string store = growingStore();
  writeFile(k, store);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    close(fd);
    GTEST_SKIP() << "no inode flags on this file system";
  }
  flags |= FS_APPEND_FL;
  ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
  Ending e = runCommand(commandFor({"-knowledge-file", k, "-active-file", k, "-audit-file", folder + "/audit.jsonl"}));
  flags &= ~FS_APPEND_FL;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  close(fd);
  EXPECT_EQ(e.code, 0);
  EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store)) << "the store is not the complete new content";
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"audit.jsonl", "knowledge.jsonl"}));
}

}  // namespace
}  // namespace ks::testing
