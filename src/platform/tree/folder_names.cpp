#include "platform/tree/folder_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ks {

FolderReader::FolderReader(const std::string& path) {
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
}

FolderReader::~FolderReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FolderId> FolderReader::id() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return FolderId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool FolderReader::readNames(const std::function<void(std::string_view, ListedKind)>& each) {
  return fd_ >= 0 && readFolderNames(fd_, each);
}

}  // namespace ks
