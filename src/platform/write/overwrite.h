// Overwriting a file with a new content, so that every failure the
// system can report before the old content is touched leaves the old
// content whole, and lines another process appends meanwhile are kept.
//
// The steps (DESIGN.md, "How output files reach the disk", tells why):
//   1. a content longer than the file-size limit is refused; a file whose
//      size is no longer `oldSize` has changed;
//   2. the part beyond the old end is appended (O_APPEND, so that bytes
//      another process appends meanwhile are never written over) and
//      flushed; a failure, or bytes of another process among the new ones,
//      restores the old content followed by those bytes;
//   3. where the file system shares the old blocks with another file (a
//      reflinked copy on XFS), they are given their own first, so that the
//      overwrite needs no new room;
//   4. the old bytes are overwritten from offset 0; when the content is
//      shorter, what was appended beyond the old end is moved to follow the
//      new content and the file is cut there; the file is flushed.
// A failure in step 4 leaves the file torn; `touched` says so, and the
// caller names where the complete new content is.
//
// Nothing here allocates or throws: the buffer is the caller's, made before.
#pragma once

#include <sys/types.h>

#include <span>
#include <string_view>

namespace ks {

// The new content: `bytes`, or (when `fd` is not -1) the first `size` bytes
// of the file open as `fd`.
struct OverwriteSource {
  std::string_view bytes;
  int fd = -1;
  off_t size = 0;
};

enum class OverwriteStep {
  none,         // done
  sizeLimit,    // longer than RLIMIT_FSIZE (EFBIG)
  changed,      // the file's size is not the one checked, or another process wrote among the new bytes
  readSource,   // reading the copy failed
  grow,         // writing beyond the old end failed
  flushGrowth,  // flushing that part failed
  unshare,      // giving shared blocks their own failed (no room)
  write,        // overwriting the old bytes failed
  cut,          // cutting the file to its new length failed
  flush,        // the final flush failed
};

struct OverwriteOutcome {
  OverwriteStep failed = OverwriteStep::none;
  int err = 0;           // the errno of the failed call
  bool touched = false;  // the old content was reached: a failure left the file torn
  // Putting the old content back after a failure before step 4 failed too
  // (its errno): the file then holds more than the old content, so it
  // counts as touched.
  int restoreErr = 0;
  bool ok() const { return failed == OverwriteStep::none; }
};

// Writes `source` over the file open for writing as `fd` (and for reading as
// `readFd`, or -1 where the user may not read it: bytes appended by others
// then cannot be moved, and a cut that would need it fails), whose size was
// `oldSize` when it was last checked. `buffer` (64 KiB or more) carries
// copies. The caller holds the stop signals.
OverwriteOutcome overwrite(int fd, int readFd, off_t oldSize, const OverwriteSource& source,
                           std::span<char> buffer) noexcept;

}  // namespace ks
