// A store written in place (it has a second link, or it is a bind-mounted
// file whose rename is refused) must come out of every failure of the write
// either as it was or complete and new: a stop signal lets the write finish,
// and a full disk or the file-size limit is found before the old content is
// touched. No temporary file survives, not even in an append-only folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// A store whose active file is much shorter than the store (each key eight
// times, the newest kept), and one whose active file is longer (every entry
// kept, five members added to each).
std::string shrinkingStore() {
  std::string store;
  for (int i = 0; i < 4000; ++i) {
    store += "{\"key\":\"k" + std::to_string(i % 500) + "\",\"ts\":" + std::to_string(i) +
             ",\"content\":\"Version " + std::to_string(i) + " of a note that was written again and again\"}\n";
  }
  return store;
}

// How the store reaches the write in place.
enum class InPlace { secondLink, bindMount };

// Prepares `k` in `dir` as a store written in place; for a bind mount the
// returned hook mounts `k` over a second file in the child's own mount
// namespace (the child then writes through the mount into `k`), and the
// tool must be given the mount point `dir`/handed.jsonl.
std::function<bool()> prepareInPlace(InPlace how, const TempDir& dir, const std::string& k, std::string& target) {
  target = k;
  if (how == InPlace::secondLink) {
    EXPECT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    return {};
  }
  target = dir.file("handed.jsonl");
  writeFile(target, "hidden under the mount\n");
  std::string source = k, point = target;
  return [source, point] {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0;
  };
}

#define REQUIRE_TRACING()                                                      \
  if (programPath("strace").empty()) GTEST_SKIP() << "strace is not installed"; \
  if (underLauncher()) GTEST_SKIP() << "the tool's system calls are the emulator's under a launcher"

// A stop signal delivered at the first write over the store (strace's
// inject) ends the tool by that signal only once the store holds the whole
// new content, cut to its length; the fallback's temporary file is gone.
TEST(InPlaceWrite, StopSignalWaitsForTheCompleteStore) {
  REQUIRE_TRACING();
  if (geteuid() != 0) GTEST_SKIP() << "needs root for the bind mount";
  for (InPlace how : {InPlace::secondLink, InPlace::bindMount}) {
    for (const std::string& store : {shrinkingStore(), growingStore()}) {
      SCOPED_TRACE(how == InPlace::secondLink ? "second link" : "bind mount");
      SCOPED_TRACE(store.size() > 200000 ? "shrinking" : "growing");
      TempDir dir;
      const std::string k = dir.file("knowledge.jsonl");
      writeFile(k, store);
      std::string target;
      std::function<bool()> mount = prepareInPlace(how, dir, k, target);
      Command c = tracedCommand(programPath("strace"), {"-e", "trace=pwrite64", "-e", "inject=pwrite64:signal=SIGINT:when=1"},
                                {"-knowledge-file", target, "-active-file", target, "-audit-file", dir.file("audit.jsonl")});
      c.inChild.push_back(mount);
      Ending e = runCommand(c);
      if (e.code == 99) GTEST_SKIP() << "cannot bind-mount here";
      EXPECT_EQ(e.signal, SIGINT) << "exit status " << e.code;
      EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store)) << "the store is not the complete new content";
      EXPECT_FALSE(hasTempFile(dir.path()));
    }
  }
}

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
    std::function<bool()> mount = prepareInPlace(InPlace::bindMount, dir, k, target);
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

// Something the store carries cannot be given to a new file (strace makes
// every attribute write fail): the store is then written in place, keeping
// its inode and the attribute, and no temporary file remains.
TEST(InPlaceWrite, StoreWhoseAttributesCannotBeCarriedIsWrittenInPlace) {
  REQUIRE_TRACING();
  TempDir dir;
  const std::string k = dir.file("knowledge.jsonl");
  const std::string store = growingStore();
  writeFile(k, store);
  if (setxattr(k.c_str(), "user.note", "keep", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
  struct stat before {};
  ASSERT_EQ(stat(k.c_str(), &before), 0);
  Command c = tracedCommand(programPath("strace"), {"-e", "trace=fsetxattr", "-e", "inject=fsetxattr:error=EPERM"},
                            {"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")});
  c.errFile = dir.file("stderr");
  Ending e = runCommand(c);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(readFile(dir.file("stderr")), "");
  EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store)) << "the store is not the complete new content";
  struct stat after {};
  ASSERT_EQ(stat(k.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  char value[16] = {};
  EXPECT_EQ(getxattr(k.c_str(), "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "keep");
  EXPECT_FALSE(hasTempFile(dir.path()));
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
    const std::string store = c.shrinking ? shrinkingStore() : growingStore();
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
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  if (programPath("mkfs.ext2").empty() && access("/sbin/mkfs.ext2", X_OK) != 0) {
    GTEST_SKIP() << "mkfs.ext2 is not installed";
  }
  enum class Way { secondLink, closedFolder, bindMount };
  for (Way way : {Way::secondLink, Way::closedFolder, Way::bindMount}) {
    SCOPED_TRACE(way == Way::secondLink ? "second link" : way == Way::closedFolder ? "closed folder" : "bind mount");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string image = dir.file("ext2.img");
    const std::string mnt = dir.file("mnt");
    makeDirs(mnt);
    makeDirs(dir.file("w"));
    ASSERT_EQ(chmod(dir.file("w").c_str(), 0777), 0);
    ASSERT_TRUE(shell("truncate -s 8M " + image + " && PATH=$PATH:/sbin:/usr/sbin mkfs.ext2 -q -F " + image));
    if (!shell("mount -o loop " + image + " " + mnt)) GTEST_SKIP() << "cannot mount a loop device here";
    struct Unmount {
      std::string at;
      ~Unmount() { shell("umount " + at); }
    } unmount{mnt};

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
