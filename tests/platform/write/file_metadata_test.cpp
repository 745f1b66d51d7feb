// What carryMetadata gives a replacement on Linux: after the call the new
// file's mode, ACL, extended attributes and inode flags equal the old file's,
// byte for byte, whether the tool runs as root or as the files' owner; and
// what the system narrows without an error is reported, not passed over.
#if defined(__linux__)

#include "platform/write/file_metadata.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "metadata_util.h"
#include "test_names.h"
#include "test_util.h"

namespace ks {
namespace {

using testing::AclEntry;
using testing::Metadata;
using testing::metadataOf;

constexpr uid_t kNobody = 65534;

// Runs carryMetadata as root, or in a child process as `user` (its group the
// same number, no others); the error's text, or "" on success.
std::string carryAs(bool asUser, uid_t user, gid_t group, int fromFd, const struct stat& from, int toFd) {
  if (!asUser) {
    Status s = carryMetadata(fromFd, from, toFd);
    return s ? "" : s.error().message();
  }
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::string("pipe: ") + std::strerror(errno);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0) {
      _exit(2);
    }
    Status s = carryMetadata(fromFd, from, toFd);
    std::string text = s ? "" : s.error().message();
    const bool ok = ::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(ok ? 0 : 3);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed with status " + std::to_string(status);
  return text;
}

struct MetadataCase {
  const char* name;
  mode_t mode;                    // of the old file, before any ACL
  bool oldAcl = false;            // namedUserAcl(nobody) on the old file
  std::vector<std::pair<const char*, std::string>> attributes{};  // user.* attributes of the old file
  bool oldNodump = false;         // chattr +d on the old file
  bool folderDefaultAcl = false;  // set after the old file is made, before the new one
  bool folderNodump = false;      // likewise; new files inherit it
};

// Binary bytes, all 256 values, several KiB: the file system keeps it outside
// the inode.
std::string bigValue() {
  std::string v(3 << 10, '\0');
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>(i * 7 % 256);
  return v;
}

const MetadataCase kCases[] = {
    {.name = "named user ACL, group narrower than the mask", .mode = 0644, .oldAcl = true},
    {.name = "user attributes, one empty, one of several KiB",
     .mode = 0640,
     .attributes = {{"user.note", "keep"}, {"user.empty", ""}, {"user.big", bigValue()}}},
    {.name = "folder default ACL inherited by the new file only", .mode = 0644, .folderDefaultAcl = true},
    {.name = "folder default ACL and the old file's own ACL", .mode = 0644, .oldAcl = true, .folderDefaultAcl = true},
    {.name = "nodump flag", .mode = 0600, .oldNodump = true},
    {.name = "nodump flag of the folder inherited by the new file only", .mode = 0644, .folderNodump = true},
    {.name = "everything at once",
     .mode = 0644,
     .oldAcl = true,
     .attributes = {{"user.note", "keep"}},
     .oldNodump = true,
     .folderDefaultAcl = true},
    {.name = "no metadata", .mode = 0751},
};

struct CarryCase {
  MetadataCase files;
  bool asOwner;  // run as the files' owner (nobody) instead of root
};

void PrintTo(const CarryCase& c, std::ostream* os) {
  *os << (c.asOwner ? "as the owner: " : "as root: ") << c.files.name;
}

class CarryTable : public ::testing::TestWithParam<CarryCase> {};

// Runs a setup call that returns 0 or an errno: the test is skipped where
// the file system lacks the feature, and fails on any other error.
#define SKIP_UNLESS_SET(call, what)                                                                   \
  do {                                                                                                \
    if (int err = (call); err != 0) {                                                                 \
      if (err == ENOTSUP || err == ENOTTY) GTEST_SKIP() << "the temporary folder's file system has no " << what; \
      FAIL() << what << ": " << std::strerror(err);                                                   \
    }                                                                                                 \
  } while (false)

TEST_P(CarryTable, NewFileEndsUpWithTheOldFilesMetadata) {
  const MetadataCase& c = GetParam().files;
  const bool asOwner = GetParam().asOwner;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up the files of another owner";
  testing::TempDir dir;
  const std::string folder = dir.file("store");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string oldPath = folder + "/knowledge.jsonl";
  testing::writeFile(oldPath, "old rows\n");
  ASSERT_EQ(::chmod(oldPath.c_str(), c.mode), 0);
  const uid_t owner = asOwner ? kNobody : 0;
  ASSERT_EQ(::chown(oldPath.c_str(), owner, owner), 0);
  if (c.oldAcl) {
    SKIP_UNLESS_SET(testing::setAttribute(oldPath, testing::kAccessAcl, testing::namedUserAcl(kNobody)), "ACLs");
    ASSERT_EQ(metadataOf(oldPath).mode, 0664u) << "the ACL's mask shows in the group bits";
  }
  for (const auto& [name, value] : c.attributes) {
    SKIP_UNLESS_SET(testing::setAttribute(oldPath, name, value), "user attributes");
  }
  if (c.oldNodump) SKIP_UNLESS_SET(testing::addInodeFlag(oldPath, FS_NODUMP_FL), "inode flags");
  if (c.folderDefaultAcl) {
    SKIP_UNLESS_SET(testing::setAttribute(folder, testing::kDefaultAcl, testing::defaultAclFor(1)), "ACLs");
  }
  if (c.folderNodump) SKIP_UNLESS_SET(testing::addInodeFlag(folder, FS_NODUMP_FL), "inode flags");

  // The replacement as the tool makes it: created 0600 beside the old file
  // and given its owner.
  const int oldFd = ::open(oldPath.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(oldFd, 0);
  const int newFd = ::open((folder + "/.knowledge.jsonl.tmp-Ab3dE9").c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(newFd, 0);
  ASSERT_EQ(::fchown(newFd, owner, owner), 0);
  const Metadata inherited = metadataOf(newFd);
  if (c.folderDefaultAcl) {
    ASSERT_TRUE(inherited.attributes.contains(testing::kAccessAcl)) << "no ACL was inherited";
  }
  if (c.folderNodump && (inherited.flags & FS_NODUMP_FL) == 0) {
    GTEST_SKIP() << "the file system does not hand the folder's nodump flag to new files";
  }

  const Metadata before = metadataOf(oldFd);
  struct stat from {};
  ASSERT_EQ(::fstat(oldFd, &from), 0);
  EXPECT_EQ(carryAs(asOwner, kNobody, kNobody, oldFd, from, newFd), "");
  EXPECT_EQ(metadataOf(newFd), before);
  EXPECT_EQ(metadataOf(oldFd), before) << "the old file changed";
  ::close(oldFd);
  ::close(newFd);
}

std::vector<CarryCase> carryCases() {
  std::vector<CarryCase> cases;
  for (bool asOwner : {false, true}) {
    for (const MetadataCase& c : kCases) cases.push_back({c, asOwner});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Linux, CarryTable, ::testing::ValuesIn(carryCases()),
                         [](const ::testing::TestParamInfo<CarryCase>& info) {
                           return testing::caseName(info.index, std::string(info.param.asOwner ? "owner " : "root ") +
                                                                    info.param.files.name, 60);
                         });

// A user outside the file's group cannot give the new file the set-group-ID
// bit: chmod drops it without an error, and the call reports it instead of
// letting the replacement lose it.
TEST(CarryMetadata, ModeTheUserCannotSetIsAFailure) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up the files of another owner";
  testing::TempDir dir;
  const std::string oldPath = dir.file("knowledge.jsonl");
  testing::writeFile(oldPath, "old rows\n");
  ASSERT_EQ(::chown(oldPath.c_str(), kNobody, 0), 0);
  ASSERT_EQ(::chmod(oldPath.c_str(), 02755), 0);
  const int oldFd = ::open(oldPath.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(oldFd, 0);
  const int newFd = ::open(dir.file("new").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(newFd, 0);
  ASSERT_EQ(::fchown(newFd, kNobody, 0), 0);
  struct stat from {};
  ASSERT_EQ(::fstat(oldFd, &from), 0);
  EXPECT_EQ(carryAs(true, kNobody, kNobody, oldFd, from, newFd), "keep mode 2755: Operation not permitted");
  // As root the same carry succeeds.
  EXPECT_EQ(carryAs(false, 0, 0, oldFd, from, newFd), "");
  EXPECT_EQ(metadataOf(newFd).mode, 02755u);
  ::close(oldFd);
  ::close(newFd);
}

}  // namespace
}  // namespace ks

#endif  // __linux__
