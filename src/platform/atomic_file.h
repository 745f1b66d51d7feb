// Replacing a file as a whole: bytes go to a temporary file in the target's
// directory, which is renamed over the target only once complete.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/error.h"

namespace ks {

// The write call that AtomicFile uses; tests swap it to simulate a full disk
// or a failing device. Same contract as write(2).
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
void setWriteFunctionForTesting(WriteFunction fn);  // nullptr restores write(2)

class AtomicFile {
 public:
  // Creates the temporary file for `path`. A symbolic link at `path` is
  // followed: its final target is what gets replaced. A target that is a
  // device, pipe or socket is opened and written in place instead. Errors
  // name the operation and the path.
  static Result<AtomicFile> create(const std::string& path);

  AtomicFile(AtomicFile&&) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();

  Status write(std::string_view data);
  // Flushes the data to disk, gives the file the target's permission bits
  // (0644 less the umask for a new file) and renames it over the target.
  Status commit();

 private:
  AtomicFile(std::string target, std::string temp, int fd);
  void discard();

  std::string target_;  // final path after following links
  std::string temp_;  // empty when writing in place
  int fd_ = -1;
  size_t written_ = 0;     // bytes written so far
  size_t handedOver_ = 0;  // bytes whose writeback has been started
  static constexpr size_t kWritebackStep = size_t{8} << 20;
};

}  // namespace ks
