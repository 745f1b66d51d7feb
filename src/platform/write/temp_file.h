// The temporary file that an output is written to before it replaces the
// file (or is copied over it): ".<name>.tmp-XXXXXX" beside that file, made
// with 0600 and registered with the stop handler as one step.
//
// The guard owns the file's removal: it removes the file when it dies, unless
// the file was renamed over its target or kept. remove() reports a removal
// that fails (an append-only or immutable folder, a folder made so during
// the run), so that the caller can name the file that is left; keep() hands
// the file over on purpose (it is the only complete new content) for the
// caller to name in its error.
//
// Example: TempFile::create(dirFd, "data", "store.jsonl") makes
// data/.store.jsonl.tmp-k3J9aQ; renameOver("store.jsonl") moves it over the
// store; had the rename failed, the guard's end would remove it.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/os/descriptor.h"

namespace ks {

class TempFile {
 public:
  // Creates the file in the folder open as `dirFd` (known to the user as
  // `folderPath`) for the file named `name` there. The name part is shortened
  // (at a UTF-8 character boundary) to fit the folder's name limit. No value
  // when the folder takes no new file from this user (EACCES, EPERM, EROFS);
  // any other failure (EMFILE, ENOSPC, EIO, EDQUOT, ...) is the error
  // "create <path>: <cause>".
  static Result<std::optional<TempFile>> create(int dirFd, const std::string& folderPath, const std::string& name);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  // Removes the file unless it was renamed, removed or kept.
  ~TempFile();

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Renames the file over `target` in the same folder. True once renamed
  // (the guard then has nothing left to remove); false when the rename is
  // refused because the target cannot be replaced by a rename (EBUSY: a
  // mount point; EXDEV; EPERM); any other failure is the error
  // "rename <path>: <cause>".
  Result<bool> renameOver(const std::string& target);
  // Removes the file now. A failure is the error "remove <path>: <cause>";
  // the file is then left where it is and the guard lets go of it.
  Status remove();
  // Lets go of the file, which stays; returns its path to be named.
  const std::string& keep();

 private:
  TempFile(Descriptor fd, int dirFd, std::string name, std::string path);
  // Closes and unlinks the file if the guard still has it; 0 or the errno.
  int unlinkNow() noexcept;

  Descriptor fd_;
  int dirFd_ = -1;
  std::string name_;  // in the folder; empty once renamed, removed or kept
  std::string path_;
};

}  // namespace ks
