// What an input file looked like while the run read it, so that an output
// about to replace that same file can tell whether another process has
// changed it since it was opened (appended lines, or a whole rewrite by a
// second run, would otherwise be lost).
//
// Example: the run opens knowledge.jsonl (1,000 bytes), reads it and later
// writes its active file to the same path. Meanwhile a hook appends a line.
// Before the active file replaces knowledge.jsonl, checkBeforeChanging()
// finds 1,080 bytes where 1,000 were read and fails with "knowledge.jsonl
// changed during the run"; nothing is replaced, and the next run reads the
// new line. Had the line been appended, or the file rewritten in place, while
// the run was still reading, the snapshot taken at the end of reading would
// differ from the one taken at the open, and the check fails the same way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

#include "base/error.h"

namespace ks {

struct InputSnapshot {
  std::string path;      // as configured
  bool existed = false;  // false: the path named no file when the run looked
  bool changedWhileRead = false;  // the file differed between its open and the end of reading
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;        // bytes read up to the end
  timespec mtime{};      // modification time when the file was opened
};

// The status of a file just opened for reading; the error is fstat's text.
Result<struct stat> statOpened(int fd);
// The snapshot of the file open as `fd` (whose status at the open was `opened`)
// and read to its end (`bytesRead` bytes). The file counts as changed while
// read unless its identity, size and modification time at the end equal
// those at the open and `bytesRead` equals that size. Fails with the stat
// failure's text.
Result<InputSnapshot> snapshotAfterReading(const std::string& path, int fd, const struct stat& opened, off_t bytesRead);
// The snapshot of a configured input that did not exist.
InputSnapshot snapshotOfMissing(const std::string& path);

// The inputs of the run, checked before an output file changes.
class InputWatch {
 public:
  void add(InputSnapshot snapshot) { snapshots_.push_back(std::move(snapshot)); }

  // Called with the output file's status just before it is replaced or
  // rewritten. An input is the same file when its recorded device and inode
  // are the output's, or when its path now leads to the output (an input
  // that was missing and has since been created). Such an input must be as
  // it was read: same inode, size and modification time (a missing one may
  // only be the empty file that opening the output created). Otherwise fails
  // with "<input path> changed during the run".
  Status checkBeforeChanging(const struct stat& output);
  // Stops watching the inputs that the last check found to be the output:
  // their content is now the run's own.
  void forgetChecked();

 private:
  std::vector<InputSnapshot> snapshots_;
  std::vector<size_t> checked_;
};

}  // namespace ks
