// Writing an output file so that a failed or interrupted run never leaves a
// half-written store, while the kernel alone decides what may be written.
//
// The path is first opened for writing as a plain open would (created with
// 0644 less the umask when missing, links followed by the kernel, nothing
// truncated). If the kernel refuses, that is the error and nothing changed.
// What the open reached then decides how the bytes get there:
//
//   reached                                      written
//   one of the tool's descriptors (the path      through that descriptor, as
//     leads into /proc/self/fd or /dev/fd,       they come, at its offset
//     however spelled: platform/descriptor_path.h)
//   device, pipe, terminal, socket               in place, as they come
//   regular file with more than one link,        in place, once complete
//     in a folder the user cannot write or
//     that keeps every name (append-only,
//     immutable), or whose owner the user
//     cannot give to a new file
//   any other regular file                       a temporary file beside it,
//                                                given all the file carries,
//                                                flushed and renamed over it;
//                                                in place if the rename is
//                                                refused (EBUSY: a bind
//                                                mount; EXDEV; EPERM) or what
//                                                the file carries cannot all
//                                                be given to the new file
//
// "In place" keeps the file's identity (inode, links, owner, mode, ACL,
// attributes, flags): the bytes (kept in memory until commit(), or the
// finished temporary file) are written over the old content with the stop
// signals held, the part beyond the old end first, so that a full disk or
// the file-size limit is found before the old content is touched; the file
// is then cut to the new length.
//
// Example: out.jsonl is a link to data/store.jsonl, a regular file with one
// link in a writable directory. open("out.jsonl") reaches data/store.jsonl;
// write() fills data/.store.jsonl.tmp-k3J9aQ; commit() gives it the owner,
// mode, ACL, extended attributes and flags of data/store.jsonl, flushes it
// and renames it over data/store.jsonl. The link out.jsonl is left as it was.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ks {

// The write call used for the temporary file; tests swap it to simulate a
// full disk or a failing device. Same contract as write(2).
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
void setWriteFunctionForTesting(WriteFunction fn);  // nullptr restores write(2)

// Whether commit() flushes files to the disk (on by default). The whole-run
// fuzz target turns it off: the flush is most of the time of a small run.
void setFlushToDisk(bool on);

class OutputFile {
 public:
  enum class Mode {
    stream,   // written through the descriptor as the bytes come
    inPlace,  // kept in memory, written over the reached file at commit()
    replace,  // written to a temporary file renamed over the reached file
  };

  // Opens `path` and prepares the writing. Errors are the failure's text
  // naming the operation and the path, as in "open out.jsonl: Permission
  // denied".
  static Result<OutputFile> open(const std::string& path);

  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();

  Mode mode() const { return mode_; }
  // The status of the file that the open reached.
  const struct stat& reached() const { return target_; }

  Status write(std::string_view data);

  // Called just before the reached file is replaced or rewritten (not for a
  // stream); an error stops the commit and leaves the file untouched.
  using BeforeChange = std::function<Status(const struct stat& reached)>;

  // Makes the written bytes the file's content: flushes and renames the
  // temporary file, or writes the kept bytes in place, or (for a stream)
  // just closes. A temporary file that replaces the file has been given all
  // the file carries. A failure leaves the old content whole, except for an
  // error of the device in the middle of an in-place overwrite.
  Status commit(const BeforeChange& beforeChange);

 private:
  OutputFile() = default;
  Status commitReplace(const BeforeChange& beforeChange);
  Status copyRange(int sourceFd, std::string_view source, off_t from, off_t to);
  Status writeInPlace(int sourceFd, std::string_view source, off_t size, bool& touched);
  void prepareReplace();
  void discard();
  std::string tempPath() const;

  std::string path_;     // as given
  Mode mode_ = Mode::stream;
  int fd_ = -1;          // the file the open reached
  struct stat target_ {};
  std::string kept_;     // Mode::inPlace: the bytes written so far
  // Mode::replace:
  std::string dir_;      // directory of the reached file, as a path
  std::string name_;     // its name in that directory
  int dirFd_ = -1;
  std::string tempName_;
  int tempFd_ = -1;
  size_t written_ = 0;     // bytes written to the temporary file
  size_t handedOver_ = 0;  // bytes whose writeback has been started
  static constexpr size_t kWritebackStep = size_t{8} << 20;
};

}  // namespace ks
