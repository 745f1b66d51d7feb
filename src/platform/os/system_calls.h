// The system calls through which output files are written, gathered in one
// table. The write layer (output_file, temp_file, overwrite) calls nothing
// else to open, write, flush, cut, rename or remove a file, so that a test can
// put a table of its own in place and make any one call fail (ENOSPC, EIO,
// EDQUOT, EMFILE, a short write) or deliver a stop signal between any two
// calls, unprivileged and in-process.
//
// Example: a test whose pwrite returns -1 with errno EIO on its third call
// sees how an overwrite that fails midway leaves the file and what it says.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace ks {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dirFd, const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  ssize_t (*write)(int fd, const void* data, size_t size);
  ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
  ssize_t (*pread)(int fd, void* data, size_t size, off_t offset);
  // The file offset after the last write (lseek(fd, 0, SEEK_CUR)).
  off_t (*offset)(int fd);
  // Turns O_APPEND on or off for the open file.
  int (*setAppend)(int fd, bool on);
  // Flushes the file's data to the disk (F_FULLFSYNC on macOS, which
  // also empties the drive's cache); 0 at once when flushing is off
  // (setFlushToDisk).
  int (*flush)(int fd);
  int (*ftruncate)(int fd, off_t size);
  // Gives the range its own blocks where the file system shares them with
  // another file (a reflinked copy), so that overwriting them later needs no
  // new room; -1 with EOPNOTSUPP where the system has no such call.
  int (*unshare)(int fd, off_t offset, off_t size);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
  int (*unlinkat)(int dirFd, const char* name, int flags);
  // Starts the writeback of a range without waiting for it; 0 where the
  // system has no such hint.
  int (*startWriteback)(int fd, off_t offset, off_t size);
};

// The table in use.
const SystemCalls& systemCalls();
// The system's own calls.
const SystemCalls& realSystemCalls();
// Puts `calls` in place (nullptr: the system's own again). For tests.
void setSystemCallsForTesting(const SystemCalls* calls);

// Whether files are flushed to the disk (on by default). The whole-run fuzz
// target turns it off: the flush is most of the time of a small run.
void setFlushToDisk(bool on);

}  // namespace ks
