// A store cleaned in place keeps everything it carries beyond its bytes,
// whether root or the store's owner runs the tool: the ACL (a named user
// keeps write access and the owning group gains none), its user attributes,
// its inode flags and its XFS project ID; where something cannot be given to
// a new file, the store is written in place; and what a write makes the
// kernel clear (the set-user-ID bit, file capabilities) is put back.
#if defined(__linux__)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "e2e/store_write/store_write_util.h"
#include "metadata_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

TEST(FileMetadata, InPlaceRunKeepsAclAttributesAndFlags) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as the store's owner";
  for (bool asOwner : {false, true}) {
    SCOPED_TRACE(asOwner ? "run as the store's owner" : "run as root");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.file("store");
    makeDirs(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    // One link, in a folder the user may write: the tool replaces it.
    const std::string store = folder + "/knowledge.jsonl";
    const std::string audit = folder + "/knowledge.audit.jsonl";
    writeFile(store, kTwoNotesStore);
    ASSERT_EQ(chmod(store.c_str(), 0644), 0);
    const uid_t owner = asOwner ? kNobody : 0;
    ASSERT_EQ(chown(store.c_str(), owner, owner), 0);
    // setfacl -m u:nobody:rw,g::r; setfattr -n user.note -v keep; chattr +d
    if (int err = setAttribute(store, kAccessAcl, namedUserAcl(kNobody)); err != 0) {
      if (err == ENOTSUP) GTEST_SKIP() << "the file system of the temporary folder has no ACLs";
      FAIL() << "set ACL: " << std::strerror(err);
    }
    if (int err = setAttribute(store, "user.note", "keep"); err != 0) {
      if (err == ENOTSUP) GTEST_SKIP() << "the file system of the temporary folder has no user attributes";
      FAIL() << "set user.note: " << std::strerror(err);
    }
    if (int err = addInodeFlag(store, FS_NODUMP_FL); err != 0) {
      if (err == ENOTSUP || err == ENOTTY) GTEST_SKIP() << "the file system of the temporary folder has no inode flags";
      FAIL() << "chattr +d: " << std::strerror(err);
    }
    const Metadata before = metadataOf(store);
    ASSERT_EQ(before.mode, 0664u);
    ASSERT_EQ(before.attributes.at(kAccessAcl), namedUserAcl(kNobody));
    ASSERT_NE(before.flags & FS_NODUMP_FL, 0);

    Invocation inv;
    inv.args = {"-knowledge-file", store, "-active-file", store, "-audit-file", audit};
    if (asOwner) inv.user = kNobody;
    ToolRun run = runTool(inv);
    expectOutputs(run, store, audit, kTwoNotesActive, kTwoNotesAudit);
    EXPECT_EQ(metadataOf(store), before);
    struct stat st {};
    ASSERT_EQ(lstat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

// Something the store carries cannot be given to a new file (strace makes
// every attribute write fail): the store is then written in place, keeping
// its inode and the attribute, and no temporary file remains.
TEST(FileMetadata, StoreWhoseAttributesCannotBeCarriedIsWrittenInPlace) {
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

// The XFS project ID of the store (the quota its blocks count against)
// stays: the replacement is given it, or where it cannot be, the store is
// overwritten. As root and as the store's owner.
TEST(FileMetadata, ProjectIdIsKept) {
  if (underLauncher()) GTEST_SKIP() << "the emulator does not implement the project ID's requests";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const LoopImage xfs(dir, "xfs", "320M", "-q");
  ASSERT_EQ(xfs.error(), "");
  if (!xfs.skip().empty()) GTEST_SKIP() << xfs.skip();
  const std::string& mnt = xfs.mount();
  ASSERT_EQ(chmod(mnt.c_str(), 0777), 0);
  for (bool asOwner : {false, true}) {
    SCOPED_TRACE(asOwner ? "run as the store's owner" : "run as root");
    const std::string k = mnt + (asOwner ? "/owned.jsonl" : "/knowledge.jsonl");
    const std::string store = growingStore();
    writeFile(k, store);
    if (asOwner) {
      ASSERT_EQ(chown(k.c_str(), kNobody, kNobody), 0);
    }
    const int fd = open(k.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct fsxattr attr {};
    ASSERT_EQ(ioctl(fd, FS_IOC_FSGETXATTR, &attr), 0);
    attr.fsx_projid = 42;
    ASSERT_EQ(ioctl(fd, FS_IOC_FSSETXATTR, &attr), 0) << std::strerror(errno);
    close(fd);
    Command cmd = commandFor({"-knowledge-file", k, "-active-file", k, "-audit-file", mnt + "/audit.jsonl"});
    if (asOwner) cmd.inChild.push_back(asUser(kNobody));
    cmd.errFile = dir.file("stderr");
    Ending e = runCommand(cmd);
    EXPECT_EQ(e.code, 0) << readFile(dir.file("stderr"));
    EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store));
    const int after = open(k.c_str(), O_RDONLY);
    ASSERT_GE(after, 0);
    struct fsxattr now {};
    ASSERT_EQ(ioctl(after, FS_IOC_FSGETXATTR, &now), 0);
    close(after);
    EXPECT_EQ(now.fsx_projid, 42u);
    unlink((mnt + "/audit.jsonl").c_str());
  }
}

// Writing to a file makes the kernel clear its set-user-ID bit (for a
// writer without CAP_FSETID) and its file capabilities (for everyone). After
// an overwrite the tool puts them back where the user may: the owner its
// set-user-ID bit, root the capabilities.
TEST(FileMetadata, OverwriteRestoresSetUserIdAndCapabilities) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set capabilities and run as the store's owner";
  // VFS_CAP_REVISION_2 with CAP_NET_BIND_SERVICE (10) permitted and effective.
  const std::string capability("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  for (bool asOwner : {true, false}) {
    SCOPED_TRACE(asOwner ? "set-user-ID, run as the owner" : "capabilities, run as root");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string k = dir.file("knowledge.jsonl");
    const std::string store = growingStore();
    writeFile(k, store);
    ASSERT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    if (asOwner) {
      ASSERT_EQ(chown(k.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chmod(k.c_str(), 04755), 0);
    } else if (setxattr(k.c_str(), "security.capability", capability.data(), capability.size(), 0) != 0) {
      GTEST_SKIP() << "no file capabilities here: " << std::strerror(errno);
    }
    Command cmd = commandFor({"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")});
    if (asOwner) cmd.inChild.push_back(asUser(kNobody));
    cmd.errFile = dir.file("stderr");
    Ending e = runCommand(cmd);
    EXPECT_EQ(e.code, 0) << readFile(dir.file("stderr"));
    EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store));
    struct stat st {};
    ASSERT_EQ(stat(k.c_str(), &st), 0);
    if (asOwner) {
      EXPECT_EQ(st.st_mode & 07777, 04755u);
    } else {
      char value[64];
      const ssize_t n = getxattr(k.c_str(), "security.capability", value, sizeof value);
      EXPECT_TRUE(n == static_cast<ssize_t>(capability.size()) && std::string(value, capability.size()) == capability)
          << "capabilities lost";
    }
  }
}

}  // namespace
}  // namespace ks::testing

#endif  // __linux__
