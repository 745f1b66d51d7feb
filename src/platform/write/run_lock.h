// Taking turns with other runs on the same files. A run that writes a file
// another run reads or writes, or reads a file another run writes, waits
// until that run has ended, and reads only once it holds its turn, so that it
// sees the other run's result instead of replacing it.
//
// The turn is an advisory lock (flock) on each regular file the run reads or
// writes and on the folder each of them is in (or would be created in):
// exclusive for what it writes, shared for what it only reads. A folder lock
// covers an output that does not exist yet; a file lock covers a file that
// has a second name in another folder. The locks are taken in the order of
// device and inode, so that two runs never wait for each other; they belong
// to descriptors opened for them alone (close-on-exec, so no search child
// keeps them), and end with the process: nothing is left behind. Once all are
// held, the files are looked up again: a store that the run before replaced
// by a rename is a new file, and the run starts over on it.
//
// Paths that lead into a descriptor folder (/dev/stdout, /proc/self/fd/N) lock
// the regular file they reach, never the folder; devices, pipes and sockets
// are not locked. Where the file system has no such locks (some network file
// systems), or a file or folder cannot be opened for reading, that one is
// passed over: the run goes on without it.
//
// Example: a nightly run reads knowledge.jsonl and archive.jsonl and writes
// knowledge.jsonl in place; a hook runs the tool on the same store a moment
// later. The hook's run waits for the store's lock, the nightly run renames
// its result over the store and ends, the hook's run finds that the store is
// a new file, locks that one and reads the nightly result.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/os/descriptor.h"

namespace ks {

struct LockedPath {
  std::string path;    // as configured
  bool write = false;  // an output of the run (else only read)
};

class RunLock {
 public:
  // Takes the run's turn on `paths` (empty paths are passed over), waiting at
  // most `patience` for other runs. When the time is up the error is "lock
  // PATH: another run holds it (waited 30 seconds)", PATH the configured path
  // whose file or folder is held, and nothing is held.
  static Result<RunLock> acquire(std::span<const LockedPath> paths, std::chrono::milliseconds patience);

  RunLock(RunLock&&) noexcept = default;
  RunLock& operator=(RunLock&&) noexcept = default;
  // Ends the turn.
  ~RunLock() = default;

  // How many files and folders are locked.
  size_t size() const { return held_.size(); }

 private:
  RunLock() = default;
  std::vector<Descriptor> held_;
};

// How long a run waits for the run before it.
inline constexpr std::chrono::milliseconds kRunLockPatience{30000};

}  // namespace ks
