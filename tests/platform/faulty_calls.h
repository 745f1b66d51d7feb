// A system-call table for the write layer's tests (platform/system_calls.h):
// the system's own calls, except that one chosen call (the Nth of a kind, on
// a chosen file or any) fails with a chosen errno, writes only half, or first
// runs an action (a stop signal, another process's append). Nothing here
// allocates while the calls run.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/os/system_calls.h"

namespace ks::testing {

enum class Call { open, openat, write, pwrite, pread, flush, ftruncate, unshare, fchown, renameat, unlinkat, count };

// One call made to fail, shorten or wait.
struct Fault {
  Call call = Call::count;  // Call::count: none
  int when = 1;             // the Nth call of that kind (on `file`, when set)
  bool every = false;       // also every later one
  int err = 0;              // fail with this errno (0: do not fail)
  bool shortWrite = false;  // a write or pwrite writes half of what it is given
  ino_t file = 0;           // count only calls on the file or folder with this inode (0: any)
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
    c.renameat = [](int fromDir, const char* from, int toDir, const char* to) {
      return injectedAt(Call::renameat, fromDir) ? -1 : realSystemCalls().renameat(fromDir, from, toDir, to);
    };
    c.unlinkat = [](int dirFd, const char* name, int flags) {
      return injectedAt(Call::unlinkat, dirFd) ? -1 : realSystemCalls().unlinkat(dirFd, name, flags);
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
