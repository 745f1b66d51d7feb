/*
 * Opens the folder once; identity and names both come from that descriptor, even if the path is
 * renamed meanwhile.
 */
#include "platform/tree/folder_names.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ks {

FolderReader::FolderReader(const std::string& path)
    : folder_(openRetrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

std::optional<FileIdentity> FolderReader::id() const {
  struct stat st;
  if (!folder_ || ::fstat(folder_.get(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, false};
}

// Nothing here rewinds the descriptor, so call it once per object.
bool FolderReader::readNames(const std::function<void(std::string_view, ListedKind)>& each) {
  return folder_ && readFolderNames(folder_.get(), each);
}

}  // namespace ks
