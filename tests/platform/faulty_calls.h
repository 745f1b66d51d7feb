// A system-call table for the write layer's tests (platform/os/system_calls.h):
// the system's own calls, except that one chosen call (the Nth of a kind, on
// a chosen file or any) fails with a chosen errno, writes only half, or first
// runs an action (a stop signal, another process's append). Every entry of
// the table has its Call; a failed close still closes the descriptor, as the
// system's does. Nothing here allocates while the calls run.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/os/system_calls.h"

namespace ks::testing {

enum class Call {
  open,
  openat,
  openFolder,
  close,
  fstat,
  lstat,
  fstatat,
  statusFlags,
  duplicate,
  write,
  pwrite,
  pread,
  offset,
  setAppend,
  flush,
  ftruncate,
  unshare,
  fchown,
  fchmod,
  renameat,
  unlinkat,
  startWriteback,
  fileSizeLimit,
  fpathconf,
  count
};
// One Call for each entry of the table: an entry added there without one here
// fails to compile.
static_assert(sizeof(SystemCalls) == static_cast<size_t>(Call::count) * sizeof(void (*)()));

// One call made to fail, shorten or wait.
struct Fault {
  Call call = Call::count;  // Call::count: none
  int when = 1;             // the Nth call of that kind (on `file`, when set)
  bool every = false;       // also every later one
  int err = 0;              // fail with this errno (0: do not fail)
  bool shortWrite = false;  // a write or pwrite writes half of what it is given
  ino_t file = 0;           // count only calls on the file or folder with this inode (0: any);
                            // the *at calls by their folder; calls without a descriptor (open,
                            // lstat, openFolder, fileSizeLimit) count only when this is 0
  std::function<void()> before{};  // run just before the call
  int seen = 0;
};

struct Injection {
  Fault faults[4];
  int faultCount = 0;
  int total = 0;     // calls of every kind seen
  int signalAt = 0;  // raise `signal` just before the Nth call of any kind (0: never)
  int signal = 0;
  Injection& add(Fault f) {
    faults[faultCount++] = std::move(f);
    return *this;
  }
};

inline Injection* gInjection = nullptr;
inline const Fault* gFired = nullptr;

// True when the call should fail (errno then set) or be shortened
// (gFired tells which).
inline bool injectedAt(Call call, int fd) {
  Injection& in = *gInjection;
  ++in.total;
  if (in.signalAt != 0 && in.total == in.signalAt) ::raise(in.signal);
  for (int i = 0; i < in.faultCount; ++i) {
    Fault& f = in.faults[i];
    if (call != f.call) continue;
    if (f.file != 0) {
      struct stat st;
      if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_ino != f.file) continue;
    }
    const int n = ++f.seen;
    if (n != f.when && !(f.every && n > f.when)) continue;
    if (f.before) f.before();
    if (f.err != 0) errno = f.err;
    gFired = &f;
    if (f.err != 0 || f.shortWrite) return true;
  }
  return false;
}

inline const SystemCalls& faultyCalls() {
  static const SystemCalls calls = [] {
    SystemCalls c = realSystemCalls();
    c.open = [](const char* path, int flags, mode_t mode) {
      return injectedAt(Call::open, -1) ? -1 : realSystemCalls().open(path, flags, mode);
    };
    c.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
      return injectedAt(Call::openat, dirFd) ? -1 : realSystemCalls().openat(dirFd, name, flags, mode);
    };
    c.openFolder = [](const std::string& path) {
      return injectedAt(Call::openFolder, -1) ? -1 : realSystemCalls().openFolder(path);
    };
    c.close = [](int fd) {
      const bool failing = injectedAt(Call::close, fd);
      const int err = errno;
      const int rc = realSystemCalls().close(fd);
      if (!failing) return rc;
      errno = err;
      return -1;
    };
    c.fstat = [](int fd, struct stat* st) {
      return injectedAt(Call::fstat, fd) ? -1 : realSystemCalls().fstat(fd, st);
    };
    c.lstat = [](const char* path, struct stat* st) {
      return injectedAt(Call::lstat, -1) ? -1 : realSystemCalls().lstat(path, st);
    };
    c.fstatat = [](int dirFd, const char* name, struct stat* st, int flags) {
      return injectedAt(Call::fstatat, dirFd) ? -1 : realSystemCalls().fstatat(dirFd, name, st, flags);
    };
    c.statusFlags = [](int fd) { return injectedAt(Call::statusFlags, fd) ? -1 : realSystemCalls().statusFlags(fd); };
    c.duplicate = [](int fd) { return injectedAt(Call::duplicate, fd) ? -1 : realSystemCalls().duplicate(fd); };
    c.write = [](int fd, const void* data, size_t size) -> ssize_t {
      if (injectedAt(Call::write, fd)) {
        if (gFired->err != 0) return -1;
        return realSystemCalls().write(fd, data, size > 1 ? size / 2 : size);
      }
      return realSystemCalls().write(fd, data, size);
    };
    c.pwrite = [](int fd, const void* data, size_t size, off_t offset) -> ssize_t {
      if (injectedAt(Call::pwrite, fd)) {
        if (gFired->err != 0) return -1;
        return realSystemCalls().pwrite(fd, data, size > 1 ? size / 2 : size, offset);
      }
      return realSystemCalls().pwrite(fd, data, size, offset);
    };
    c.pread = [](int fd, void* data, size_t size, off_t offset) -> ssize_t {
      return injectedAt(Call::pread, fd) ? -1 : realSystemCalls().pread(fd, data, size, offset);
    };
    c.offset = [](int fd) -> off_t { return injectedAt(Call::offset, fd) ? -1 : realSystemCalls().offset(fd); };
    c.setAppend = [](int fd, bool on) {
      return injectedAt(Call::setAppend, fd) ? -1 : realSystemCalls().setAppend(fd, on);
    };
    c.flush = [](int fd) { return injectedAt(Call::flush, fd) ? -1 : realSystemCalls().flush(fd); };
    c.ftruncate = [](int fd, off_t size) {
      return injectedAt(Call::ftruncate, fd) ? -1 : realSystemCalls().ftruncate(fd, size);
    };
    c.unshare = [](int fd, off_t offset, off_t size) {
      return injectedAt(Call::unshare, fd) ? -1 : realSystemCalls().unshare(fd, offset, size);
    };
    c.fchown = [](int fd, uid_t owner, gid_t group) {
      return injectedAt(Call::fchown, fd) ? -1 : realSystemCalls().fchown(fd, owner, group);
    };
    c.fchmod = [](int fd, mode_t mode) {
      return injectedAt(Call::fchmod, fd) ? -1 : realSystemCalls().fchmod(fd, mode);
    };
    c.renameat = [](int fromDir, const char* from, int toDir, const char* to) {
      return injectedAt(Call::renameat, fromDir) ? -1 : realSystemCalls().renameat(fromDir, from, toDir, to);
    };
    c.unlinkat = [](int dirFd, const char* name, int flags) {
      return injectedAt(Call::unlinkat, dirFd) ? -1 : realSystemCalls().unlinkat(dirFd, name, flags);
    };
    c.startWriteback = [](int fd, off_t offset, off_t size) {
      return injectedAt(Call::startWriteback, fd) ? -1 : realSystemCalls().startWriteback(fd, offset, size);
    };
    c.fileSizeLimit = [](struct rlimit* limit) {
      return injectedAt(Call::fileSizeLimit, -1) ? -1 : realSystemCalls().fileSizeLimit(limit);
    };
    c.fpathconf = [](int fd, int name) -> long {
      return injectedAt(Call::fpathconf, fd) ? -1 : realSystemCalls().fpathconf(fd, name);
    };
    return c;
  }();
  return calls;
}

// Puts `injection` in force for its lifetime.
class Injected {
 public:
  explicit Injected(Injection& injection) {
    gInjection = &injection;
    setSystemCallsForTesting(&faultyCalls());
  }
  ~Injected() {
    setSystemCallsForTesting(nullptr);
    gInjection = nullptr;
  }
  Injected(const Injected&) = delete;
  Injected& operator=(const Injected&) = delete;
};

inline ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace ks::testing
