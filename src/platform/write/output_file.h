// Writing an output file so that a failed or interrupted run never loses the
// store, while the kernel alone decides what may be written.
//
// The path is opened for writing as a plain open would (created with 0644
// less the umask when missing, links followed by the kernel, nothing
// truncated); a refusal is the error and nothing changed. open() then gathers
// the facts about what the open reached (WriteFacts), and plan()
// (platform/write/write_plan.h) turns them into a mode and a reason; commit() may
// learn the last facts and plan again. The table of modes and reasons, with
// the steps of each mode, is DESIGN.md's "How output files reach the disk".
//
// Example: out.jsonl is a link to data/store.jsonl, a regular file with one
// link in a writable folder. open("out.jsonl") reaches data/store.jsonl and
// plans {replace, replaceable}; write() fills data/.store.jsonl.tmp-k3J9aQ;
// commit() gives it the mode, ACL, extended attributes and flags of
// data/store.jsonl, flushes it and renames it over data/store.jsonl. Had
// data/store.jsonl a second link, the plan would be {overwriteFromCopy,
// secondLink}: the finished temporary file is copied over the store and
// then removed.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/os/descriptor.h"
#include "platform/write/temp_file.h"
#include "platform/write/write_plan.h"

namespace ks {

class OutputFile {
 public:
  // Opens `path` and plans the writing. Errors name the operation and the
  // path: "open out.jsonl: Permission denied", "open data: Too many open
  // files" (the file's folder, out of descriptors or memory, or on a failing
  // device), or "create data/.out.jsonl.tmp-k3J9aQ: Too many open files" (a
  // temporary file that could not be made for another reason than the
  // folder's refusal).
  static Result<OutputFile> open(const std::string& path);

  OutputFile(OutputFile&&) noexcept = default;
  OutputFile& operator=(OutputFile&&) = delete;
  // Removes the temporary file unless it was renamed or kept; abandon()
  // does it and reports a failure.
  ~OutputFile() = default;

  WriteMode mode() const { return plan_.mode; }
  WriteReason reason() const { return plan_.reason; }
  // The status of the file that the open reached.
  const struct stat& reached() const { return reached_; }

  Status write(std::string_view data);

  // Called just before the reached file is replaced or overwritten (not for
  // a stream) with its status then; an error stops the commit and leaves the
  // file untouched.
  using BeforeChange = std::function<Status(const struct stat& reached)>;

  // Makes the written bytes the file's content, as planned. A failure leaves
  // the old content whole (followed by any lines another process appended),
  // except where an overwrite fails after reaching the old content; the error
  // then says why the file was overwritten (with what could not be given to
  // a new file, where that is why) and names the file that holds the
  // complete new content. A temporary file that cannot be removed is
  // named in the error.
  Status commit(const BeforeChange& beforeChange);

  // Gives the write up: removes the temporary file. The error names one that
  // cannot be removed.
  Status abandon();

 private:
  OutputFile() = default;
  Status makeTempFileBeside();
  Status commitReplace(const BeforeChange& beforeChange);
  Status commitOverwrite(const BeforeChange& beforeChange);
  // `e`, after the temporary file is removed; with its removal's failure
  // appended.
  Error removingTemp(Error e);

  std::string path_;  // as given
  WriteFacts facts_;
  WritePlan plan_{WriteMode::stream, WriteReason::notRegularFile};
  Descriptor file_;  // the file the open reached
  Descriptor reader_;  // the same file open for reading, where the user may
  struct stat reached_ {};
  std::string folderPath_;  // the reached file's folder, as a path
  std::string name_;        // its name there
  Descriptor folder_;       // declared before temp_, which names files in it
  Descriptor rescueFolder_;  // where an overwrite from memory keeps its copy; also before temp_
  std::optional<TempFile> temp_;
  std::string inMemory_;     // overwriteFromMemory: the bytes written so far
  size_t written_ = 0;       // bytes written to the temporary file
  size_t handedOver_ = 0;    // bytes whose writeback has been started
};

}  // namespace ks
