// The system calls through which output files are written, gathered in one
// table. The write layer (output_file, temp_file, overwrite, the permission
// bits of file_metadata) calls nothing else to open, look at, write, flush,
// cut, rename, close or remove a file, so that a test can put a table of its
// own in place and make any one call fail (ENOSPC, EIO, EDQUOT, EMFILE, a
// short write) or deliver a stop signal between any two calls, unprivileged
// and in-process. Left outside: the name of a descriptor (descriptor_path,
// readlink, realpath), the folder's inode flags (statx), the stop handler's
// own removal, and the extended attributes and inode flags that
// carryMetadata copies.
//
// Example: a test whose pwrite returns -1 with errno EIO on its third call
// sees how an overwrite that fails midway leaves the file and what it says.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace ks {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dirFd, const char* name, int flags, mode_t mode);
  // Opens a folder as openFolder (platform/os/folder.h) does.
  int (*openFolder)(const std::string& path);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstatat)(int dirFd, const char* name, struct stat* st, int flags);
  // The file status flags of the open file (fcntl F_GETFL).
  int (*statusFlags)(int fd);
  // A copy of the descriptor, closed on exec (fcntl F_DUPFD_CLOEXEC).
  int (*duplicate)(int fd);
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
  int (*fchmod)(int fd, mode_t mode);
  int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
  int (*unlinkat)(int dirFd, const char* name, int flags);
  // Starts the writeback of a range without waiting for it; 0 where the
  // system has no such hint.
  int (*startWriteback)(int fd, off_t offset, off_t size);
  // The file-size limit (getrlimit RLIMIT_FSIZE).
  int (*fileSizeLimit)(struct rlimit* limit);
  long (*fpathconf)(int fd, int name);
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
