#include "platform/tree/file_checks.h"

#include "platform/tree/file_exists.h"
#include "platform/tree/folder_names.h"

#if !defined(KS_PORTABLE)
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/os/descriptor.h"
#include "platform/os/path_clean.h"
#endif

namespace ks {

#if defined(KS_PORTABLE)

bool FileChecks::isFile(const std::string& path) { return fileExists(path); }

void FileChecks::list(const std::string&, Directory& d) { d.state = Directory::State::unusable; }

#else

namespace {

// Listings kept in all: past this many names, further directories are not
// read and their names are stat'ed, so that memory stays small in a huge
// tree.
constexpr size_t kMaxListedNames = size_t{1} << 18;

}  // namespace

bool FileChecks::isFile(const std::string& path) {
  // Paths that stat would refuse or read differently (too long, a NUL
  // inside) and those without a directory part are stat'ed.
  const auto [dir, name] = splitFolderAndName(path);
  if (name.size() == path.size() || name.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) {
    return fileExists(path);
  }
  auto it = dirs_.try_emplace(std::string(dir)).first;
  Directory& d = it->second;
  if (d.state == Directory::State::asked) {
    // A few names: stats are cheaper than a listing.
    if (d.asked < kStatsBeforeListing) {
      ++d.asked;
      return fileExists(path);
    }
    list(it->first, d);
  }
  switch (d.state) {
    case Directory::State::missing:
      return false;
    case Directory::State::listed: {
      auto found = d.names.find(name);
      if (found == d.names.end()) return false;
      if (found->second != 2) return found->second == 1;
      return fileExists(path);
    }
    default:
      return fileExists(path);
  }
}

void FileChecks::list(const std::string& dir, Directory& d) {
  d.state = Directory::State::unusable;
  if (listedNames_ >= kMaxListedNames) return;
  const Descriptor folder(openRetrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    // No such directory (or a non-directory on the way): stat fails for
    // every path below it alike.
    if (errno == ENOENT || errno == ENOTDIR) d.state = Directory::State::missing;
    return;
  }
  // Only file systems that compare names byte for byte, in a directory that
  // is not case-folded and that this process may search.
  struct statfs fs;
  bool byteNames = ::fstatfs(folder.get(), &fs) == 0 &&
                   (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == BTRFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC);
  int flags = 0;
  byteNames = byteNames && ::ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) == 0;
  byteNames = byteNames && ::faccessat(folder.get(), ".", X_OK, AT_EACCESS) == 0;
  if (!byteNames) return;
  // The entries with the types the listing gives.
  decltype(d.names) names;
  const bool complete = readFolderNames(folder.get(), [&names](std::string_view n, ListedKind kind) {
    names.emplace(n, kind == ListedKind::directory ? 0 : kind == ListedKind::nonDirectory ? 1 : 2);
  });
  if (!complete) return;
  listedNames_ += names.size();
  d.names = std::move(names);
  d.state = Directory::State::listed;
  ++listed_;
}

#endif

}  // namespace ks
