// Reading the names a folder holds, with what its listing tells of each.
//
// The reading itself is one file per system (folder_names_<system>.cpp, picked
// by CMake): the kernel's getdents64 records on Linux, readdir elsewhere and
// in a portable build.
//
//   FolderReader folder("proj/src");          // links followed, as stat does
//   if (folder.isOpen() && folder.readNames([](std::string_view name, ListedKind kind) { ... })) ...
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/descriptor.h"
#include "platform/os/file_identity.h"

namespace ks {

// What a listing says of one name, in the terms of stat, which follows
// links: a directory, something that is not one (file, FIFO, socket,
// device), or not known from the listing (a symbolic link, or a system whose
// listings carry no type), which only a stat of the name can tell.
enum class ListedKind : uint8_t { nonDirectory, directory, unknown };

// Calls `each(name, kind)` for every name in the folder open as `dirFd`
// except "." and "..", in the order the system gives them. True when the
// whole folder was read; false when reading failed part way, with errno set
// (the names already passed are then only part of the folder). `dirFd` stays
// open, read to its end.
bool readFolderNames(int dirFd, const std::function<void(std::string_view, ListedKind)>& each);

// A folder opened to read its names; closed with the object.
class FolderReader {
 public:
  // Opens `path` for reading as a folder, following symbolic links. Fails
  // (isOpen() false) where the path is missing, is no folder, or the folder
  // may not be read.
  explicit FolderReader(const std::string& path);

  bool isOpen() const { return static_cast<bool>(folder_); }
  // Which folder is open, whatever path led there (its device and inode);
  // none when it is not open or fstat fails.
  std::optional<FileIdentity> id() const;
  // readFolderNames on the open folder; false when it is not open.
  bool readNames(const std::function<void(std::string_view, ListedKind)>& each);

 private:
  Descriptor folder_;
};

}  // namespace ks
