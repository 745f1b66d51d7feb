/*
 * Checks path handling, from cleaning and splitting plain text up to calls that ask the file
 * system: reading a link, naming an open descriptor, resolving links, finding where an open would
 * create a file, and telling whether two paths reach one file. The file system tests build their
 * own files and links in a temporary directory. Where a full path is expected, it is built on a
 * form resolved by resolveLinks, because the temporary directory may be reached through a link.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/descriptor.h"
#include "platform/os/descriptor_path.h"

#include "platform/os/file_identity.h"
#include "platform/os/path_clean.h"
#include "platform/os/resolve_links.h"
#include "test_util.h"

namespace ks {
namespace {

// A ".." cancels the name before it and stays when there is none: in "a/../../b" the first removes
// "a", the second has nothing left to remove, and the result is "../b". At the root it is dropped
// instead, so "/../a" gives "/a".
TEST(CleanPath, LexicalRules) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {".", "."},           {"/", "/"},         {"//", "/"},
      {"a//b///c", "a/b/c"}, {"./a/./b/.", "a/b"}, {"a/b/", "a/b"},   {"proj/", "proj"},
      {"a/../b", "b"},     {"a/..", "."},        {"..", ".."},       {"../../a", "../../a"},
      {"a/../../b", "../b"}, {"/..", "/"},        {"/../a", "/a"},    {"/w/p/src/../../p/app.go", "/w/p/app.go"},
      {"../x/../y", "../y"}, {"a/b/../../..", ".."}, {"/a/b/../../../c", "/c"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

// Neither part is cleaned: "a//b" is cut at the second slash and leaves the folder "a/", and ".."
// counts as a name. Without a slash the folder is ".", and a slash at the very start stays as the
// folder "/".
TEST(SplitFolderAndName, CutAtTheLastSlash) {
  struct Case {
    const char* in;
    const char* folder;
    const char* name;
  } cases[] = {
      {"a/b/c.jsonl", "a/b", "c.jsonl"}, {"c.jsonl", ".", "c.jsonl"}, {"/c.jsonl", "/", "c.jsonl"},
      {"a//b", "a/", "b"},               {"a/", "a", ""},             {"/", "/", ""},
      {"", ".", ""},                     {"a/..", "a", ".."},         {"./x", ".", "x"},
  };
  for (const Case& c : cases) {
    const FolderAndName got = splitFolderAndName(c.in);
    EXPECT_EQ(got.folder, c.folder) << c.in;
    EXPECT_EQ(got.name, c.name) << c.in;
  }
}

TEST(ReadLinkTarget, WholeTargetOrNothingWithTheCause) {
  testing::TempDir dir;
  // The target is 601 bytes long, to show that a long one is not cut short. It need not exist,
  // since a symlink stores its text without looking it up.
  const std::string longTarget = std::string(300, 'x') + "/" + std::string(300, 'y');
  ASSERT_EQ(symlink(longTarget.c_str(), dir.file("long").c_str()), 0);
  ASSERT_EQ(symlink("data/new.jsonl", dir.file("out").c_str()), 0);
  testing::writeFile(dir.file("plain"), "");
  EXPECT_EQ(readLinkTarget(dir.file("long")).value(), longTarget);
  EXPECT_EQ(readLinkTarget(dir.file("out")).value(), "data/new.jsonl");
  const Descriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A relative name is looked up from the folder's descriptor, not from the working directory.
  EXPECT_EQ(readLinkTarget("out", folder.get()).value(), "data/new.jsonl");
  // Cleared so that EINVAL can only come from the calls below; a regular file is not a link to
  // read. The ENOENT further down differs from EINVAL, so it needs no clearing of its own.
  errno = 0;
  EXPECT_FALSE(readLinkTarget(dir.file("plain")));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(readLinkTarget(dir.file("missing")));
  EXPECT_EQ(errno, ENOENT);
}

TEST(PathOfDescriptor, TheFileOpen) {
  testing::TempDir dir;
  testing::writeFile(dir.file("f"), "x");
  ASSERT_EQ(symlink("f", dir.file("link").c_str()), 0);
  const std::string real = resolveLinks(dir.file("f")).value();
  // Opened through the link, but open follows it, so the descriptor stands for "f" and that is the
  // path expected back.
  const Descriptor file(::open(dir.file("link").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  EXPECT_EQ(pathOfDescriptor(file.get(), dir.file("link")), real);
  // A descriptor the system knows nothing of: the path, links resolved.
  EXPECT_EQ(pathOfDescriptor(-1, dir.file("link")), real);
  // With no usable descriptor and a path that does not resolve either, the answer is an empty
  // string.
  EXPECT_EQ(pathOfDescriptor(-1, dir.file("missing")), "");
}

// One limit for every walk the tool makes, the kernel's: a chain of kMaxLinks
// links is followed to its end, one more is refused, as an open refuses it.
TEST(MaxLinks, AChainOneLongerThanTheLimitFails) {
  testing::TempDir dir;
  testing::writeFile(dir.file("end"), "x");
  const std::string real = resolveLinks(dir.file("end")).value();
  std::string prev = "end";
  // Each link points at the one before: l1 to "end", l2 to l1, and so on, so reaching "end" from
  // l<n> takes exactly n links.
  for (int i = 1; i <= kMaxLinks + 1; ++i) {
    const std::string name = "l" + std::to_string(i);
    ASSERT_EQ(symlink(prev.c_str(), dir.file(name).c_str()), 0);
    prev = name;
  }
  const std::string atLimit = dir.file("l" + std::to_string(kMaxLinks));
  const std::string past = dir.file("l" + std::to_string(kMaxLinks + 1));
  EXPECT_EQ(resolveLinks(atLimit).value(), real);
  Result<std::string> refused = resolveLinks(past);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "too many links in " + past);
#if defined(__linux__)
  struct stat st;
  EXPECT_EQ(::stat(atLimit.c_str(), &st), 0);
  EXPECT_NE(::stat(past.c_str(), &st), 0);
  EXPECT_EQ(errno, ELOOP);
#endif
  // A dangling chain: creationPath follows kMaxLinks links, no more.
  ASSERT_EQ(::unlink(dir.file("end").c_str()), 0);
  const std::string base = resolveLinks(dir.path()).value();
  EXPECT_EQ(creationPath(atLimit), base + "/end");
  // Starting one link further out, the walk has used up its kMaxLinks links on arriving at l1 and
  // stops there, although l1 is itself a link.
  EXPECT_EQ(creationPath(past), base + "/l1");
}

TEST(ResolveLinks, FollowsLinksAndCleans) {
  testing::TempDir dir;
  // TempDir may itself sit behind a link; compare against its resolved form.
  Result<std::string> base = resolveLinks(dir.path());
  ASSERT_TRUE(base);
  mkdir(dir.file("real").c_str(), 0755);
  mkdir(dir.file("real/sub").c_str(), 0755);
  ASSERT_EQ(symlink("real", dir.file("rel-link").c_str()), 0);
  ASSERT_EQ(symlink((*base + "/real/sub").c_str(), dir.file("abs-link").c_str()), 0);
  ASSERT_EQ(symlink("rel-link/sub", dir.file("chain").c_str()), 0);

  EXPECT_EQ(resolveLinks(dir.file("real/")).value(), *base + "/real");
  EXPECT_EQ(resolveLinks(dir.file("rel-link")).value(), *base + "/real");
  // The link is followed before ".." is applied: abs-link leads to real/sub, whose parent is real.
  // Cleaning the text first would give the temporary directory itself.
  EXPECT_EQ(resolveLinks(dir.file("abs-link/..")).value(), *base + "/real");
  EXPECT_EQ(resolveLinks(dir.file("chain")).value(), *base + "/real/sub");
  EXPECT_FALSE(resolveLinks(dir.file("missing")));

  // Relative paths stay relative unless a link leads somewhere absolute.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(resolveLinks("real/sub/").value(), "real/sub");
  EXPECT_EQ(resolveLinks("rel-link").value(), "real");
  EXPECT_EQ(resolveLinks("./chain").value(), "real/sub");
  EXPECT_EQ(resolveLinks(".").value(), ".");
  EXPECT_EQ(resolveLinks("abs-link").value(), *base + "/real/sub");
  // The working directory belongs to the whole process, so tests run after this one would
  // otherwise inherit the change.
  ASSERT_EQ(chdir(cwd), 0);
}

// The two links point at each other, so the walk has to end in an error rather than go round
// forever.
TEST(ResolveLinks, LoopFails) {
  testing::TempDir dir;
  ASSERT_EQ(symlink("b", dir.file("a").c_str()), 0);
  ASSERT_EQ(symlink("a", dir.file("b").c_str()), 0);
  EXPECT_FALSE(resolveLinks(dir.file("a")));
}

// Where an open would create a file that does not exist yet: links in the
// folder resolved before "..", a dangling link at the end followed, relative
// paths made absolute; a missing folder only cleaned.
TEST(CreationPath, WhereTheOpenWouldCreateTheFile) {
  testing::TempDir dir;
  const std::string base = resolveLinks(dir.path()).value();
  mkdir(dir.file("real").c_str(), 0755);
  mkdir(dir.file("real/sub").c_str(), 0755);
  ASSERT_EQ(symlink("real/sub", dir.file("sublink").c_str()), 0);
  ASSERT_EQ(symlink("real/new.jsonl", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink("dangling", dir.file("to-dangling").c_str()), 0);
  // The target text itself holds a link followed by "..": sublink leads to real/sub, ".." goes up
  // to real, and the file would be created as real/other.jsonl, not beside sublink.
  ASSERT_EQ(symlink((base + "/sublink/../other.jsonl").c_str(), dir.file("abs-dangling").c_str()), 0);
  // The relative cases below are meant from inside the temporary directory; base was resolved
  // beforehand.
  testing::ScopedChdir here(dir.path());
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"new.jsonl", base + "/new.jsonl"},
      {"./real//new.jsonl", base + "/real/new.jsonl"},
      {dir.file("real/sub/../new.jsonl"), base + "/real/new.jsonl"},
      {"sublink/new.jsonl", base + "/real/sub/new.jsonl"},
      {"sublink/../new.jsonl", base + "/real/new.jsonl"},  // the link's target's folder
      {"dangling", base + "/real/new.jsonl"},
      {"to-dangling", base + "/real/new.jsonl"},
      {"abs-dangling", base + "/real/other.jsonl"},
      {"missing/../x.jsonl", base + "/x.jsonl"},  // cannot be resolved: cleaned only
  };
  for (const Case& c : cases) EXPECT_EQ(creationPath(c.in), c.want) << c.in;
}

TEST(FileIdentity, LinksFollowedRegularFilesTold) {
  testing::TempDir dir;
  testing::writeFile(dir.file("f"), "x");
  ASSERT_EQ(link(dir.file("f").c_str(), dir.file("hard").c_str()), 0);
  ASSERT_EQ(symlink("f", dir.file("soft").c_str()), 0);
  ASSERT_EQ(symlink("none", dir.file("dangling").c_str()), 0);
  // A hard link is a second name for the same inode and a symlink is followed to it, so both must
  // compare equal to this identity.
  const FileIdentity f = identityOf(dir.file("f")).value();
  EXPECT_TRUE(f.regular);
  EXPECT_TRUE(sameFile(f, identityOf(dir.file("hard")).value()));
  EXPECT_TRUE(sameFile(f, identityOf(dir.file("soft")).value()));
  EXPECT_FALSE(identityOf(dir.file("dangling")));
  EXPECT_FALSE(identityOf(dir.file("none")));
  // A directory and a device do have an identity, as value() relies on here; only the regular flag
  // tells them from plain files.
  EXPECT_FALSE(identityOf(dir.path()).value().regular);
  EXPECT_FALSE(identityOf("/dev/null").value().regular);
}

}  // namespace
}  // namespace ks
