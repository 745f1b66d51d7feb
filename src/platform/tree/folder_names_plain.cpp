// A folder's names by readdir, for every POSIX system. No type is taken from
// the listing (not every system's records carry one), so each name is
// reported as unknown and a caller that needs its kind stats it.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include "platform/tree/folder_names.h"

namespace ks {

bool readFolderNames(int dirFd, const std::function<void(std::string_view, ListedKind)>& each) {
  // fdopendir takes the descriptor it is given; a copy leaves the caller's
  // open.
  const int copy = ::dup(dirFd);
  if (copy < 0) return false;
  DIR* folder = ::fdopendir(copy);
  if (folder == nullptr) {
    const int saved = errno;
    ::close(copy);
    errno = saved;
    return false;
  }
  bool complete = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      complete = errno == 0;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    each(name, ListedKind::unknown);
  }
  const int saved = errno;
  ::closedir(folder);
  errno = saved;
  return complete;
}

}  // namespace ks
