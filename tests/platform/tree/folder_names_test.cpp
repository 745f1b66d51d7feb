#include "platform/tree/folder_names.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "test_util.h"

namespace ks {
namespace {

// Every name of a folder comes back once, "." and ".." left out, and the
// kind the listing gives agrees with stat (links followed); only links, and
// every name on a system whose listings carry no type, are unknown.
TEST(FolderNames, NamesAndKindsAsStatSees) {
  testing::TempDir dir;
  const std::string d = dir.file("f");
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((d + "/Sub").c_str(), 0755), 0);
  testing::writeFile(d + "/File.txt", "");
  testing::writeFile(d + "/.hidden", "");
  testing::writeFile(d + "/caf\xC3\xA9", "");
  ASSERT_EQ(::symlink("File.txt", (d + "/to-file").c_str()), 0);
  ASSERT_EQ(::symlink("Sub", (d + "/to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (d + "/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0644), 0);
  // Enough long names to take more than one read of the folder.
  for (int i = 0; i < 400; ++i) testing::writeFile(d + "/" + std::string(100, 'n') + std::to_string(i), "");

  FolderReader reader(d);
  ASSERT_TRUE(reader.isOpen());
  std::map<std::string, ListedKind> listed;
  std::vector<std::string> order;
  ASSERT_TRUE(reader.readNames([&](std::string_view name, ListedKind kind) {
    order.emplace_back(name);
    listed.emplace(name, kind);
  }));
  EXPECT_EQ(order.size(), listed.size()) << "a name listed twice";
  EXPECT_EQ(listed.size(), 408u);
  for (const auto& [name, kind] : listed) {
    SCOPED_TRACE(name);
    struct stat followed {};
    struct stat own {};
    ASSERT_EQ(::lstat((d + "/" + name).c_str(), &own), 0);
    const bool exists = ::stat((d + "/" + name).c_str(), &followed) == 0;
    if (kind == ListedKind::unknown) continue;
    EXPECT_FALSE(S_ISLNK(own.st_mode));
    ASSERT_TRUE(exists);
    EXPECT_EQ(kind == ListedKind::directory, S_ISDIR(followed.st_mode));
  }
  // The same names as readdir gives.
  std::vector<std::string> plain;
  DIR* folder = ::opendir(d.c_str());
  ASSERT_NE(folder, nullptr);
  while (const dirent* e = ::readdir(folder)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") plain.push_back(n);
  }
  ::closedir(folder);
  std::sort(plain.begin(), plain.end());
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, plain);
}

// What cannot be listed: a missing path and a file; and the identity of a
// folder, whatever path reaches it.
TEST(FolderNames, NotAFolderIsNotOpened) {
  testing::TempDir dir;
  testing::writeFile(dir.file("file"), "");
  EXPECT_FALSE(FolderReader(dir.file("missing")).isOpen());
  EXPECT_FALSE(FolderReader(dir.file("file")).isOpen());
  EXPECT_FALSE(FolderReader(dir.file("file") + "/").isOpen());
  FolderReader closed(dir.file("missing"));
  EXPECT_FALSE(closed.readNames([](std::string_view, ListedKind) {}));
  EXPECT_FALSE(closed.id().has_value());
  // Two paths to one folder give one identity.
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
  EXPECT_EQ(FolderReader(dir.path()).id(), FolderReader(dir.file("link")).id());
  EXPECT_NE(FolderReader(dir.path()).id(), FolderReader("/").id());
}

}  // namespace
}  // namespace ks
