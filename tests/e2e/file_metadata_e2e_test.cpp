// A store cleaned in place keeps everything it carries beyond its bytes: the
// ACL (a named user keeps write access and the owning group gains none), its
// user attributes and its inode flags, whether root or the store's owner runs
// the tool.
#if defined(__linux__)

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "e2e/e2e_util.h"
#include "metadata_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

const std::string& kStore = kTwoNotesStore;
const std::string& kActive = kTwoNotesActive;
const std::string& kAudit = kTwoNotesAudit;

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
    writeFile(store, kStore);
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
    expectOutputs(run, store, audit, kActive, kAudit);
    EXPECT_EQ(metadataOf(store), before);
    struct stat st {};
    ASSERT_EQ(lstat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

}  // namespace
}  // namespace ks::testing

#endif  // __linux__
