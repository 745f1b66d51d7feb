/*
 * Binds each entry of one constant table to the system's own call and hands out whichever table
 * `gCalls` points at. Calls whose signature fits go in directly; variadic ones such as open and
 * fcntl go through small wrappers with fixed parameters. The flush switch acts inside two of those
 * wrappers, so a replacement table feels it only if it reuses them.
 */
#include "platform/os/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/folder.h"

namespace ks {

namespace {

bool gFlush = true;

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int openAt(int dirFd, const char* name, int flags, mode_t mode) { return ::openat(dirFd, name, flags, mode); }
int fstatAt(int dirFd, const char* name, struct stat* st, int flags) { return ::fstatat(dirFd, name, st, flags); }
int statusFlags(int fd) { return ::fcntl(fd, F_GETFL); }
int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
// Moving by 0 changes nothing; a pipe gives -1 with ESPIPE.
off_t currentOffset(int fd) { return ::lseek(fd, 0, SEEK_CUR); }
int fileSizeLimit(struct rlimit* limit) { return ::getrlimit(RLIMIT_FSIZE, limit); }

// F_SETFL replaces the status flags as a set, so the current ones are read first and O_NONBLOCK,
// say, survives. Descriptors made by `duplicate` share these flags and change too.
int setAppend(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  return ::fcntl(fd, F_SETFL, on ? flags | O_APPEND : flags & ~O_APPEND);
}

int flushFile(int fd) {
  if (!gFlush) return 0;
#if defined(F_FULLFSYNC)
  // On macOS fsync() only hands the data to the drive, whose cache may still
  // lose it; F_FULLFSYNC flushes that cache.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  // Also reached when F_FULLFSYNC fails; the result and errno are then those of fsync.
  return ::fsync(fd);
}

int unshareRange(int fd, off_t offset, off_t size) {
#if defined(FALLOC_FL_UNSHARE_RANGE)
  return ::fallocate(fd, FALLOC_FL_UNSHARE_RANGE, offset, size);
#else
  (void)fd;
  (void)offset;
  (void)size;
  // Set by hand so that callers can read errno as after a real call.
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int startWriteback(int fd, off_t offset, off_t size) {
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(KS_PORTABLE)
  if (!gFlush) return 0;
  return ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)size;
  return 0;
#endif
}

const SystemCalls kReal = {
    .open = openFile,
    .openat = openAt,
    .openFolder = openFolder,
    .close = ::close,
    .fstat = ::fstat,
    .lstat = ::lstat,
    .fstatat = fstatAt,
    .statusFlags = statusFlags,
    .duplicate = duplicate,
    .write = ::write,
    .pwrite = ::pwrite,
    .pread = ::pread,
    .offset = currentOffset,
    .setAppend = setAppend,
    .flush = flushFile,
    .ftruncate = ::ftruncate,
    .unshare = unshareRange,
    .fchown = ::fchown,
    .fchmod = ::fchmod,
    .renameat = ::renameat,
    .unlinkat = ::unlinkat,
    .startWriteback = startWriteback,
    .fileSizeLimit = fileSizeLimit,
    .fpathconf = ::fpathconf,
};

// Never null, since a null argument selects `kReal`. The table is not copied, so it must outlive
// its use.
const SystemCalls* gCalls = &kReal;

}  // namespace

const SystemCalls& systemCalls() { return *gCalls; }
const SystemCalls& realSystemCalls() { return kReal; }
void setSystemCallsForTesting(const SystemCalls* calls) { gCalls = calls ? calls : &kReal; }
void setFlushToDisk(bool on) { gFlush = on; }

}  // namespace ks
