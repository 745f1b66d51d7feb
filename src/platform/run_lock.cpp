#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "platform/descriptor_path.h"
#include "platform/file_identity.h"
#include "platform/resolve_links.h"

namespace ks {

namespace {

// One file or folder to lock.
struct Target {
  dev_t dev = 0;
  ino_t ino = 0;
  bool exclusive = false;
  size_t path = 0;  // index of the configured path it belongs to
  Descriptor fd;
};

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Adds the file or folder open as `fd`; closes it where it is not a folder
// (`folder`) or a regular file (otherwise).
void add(std::vector<Target>& targets, int fd, bool folder, bool exclusive, size_t path) {
  Descriptor owned(fd);
  struct stat st;
  if (!owned || ::fstat(owned.get(), &st) != 0) return;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
  targets.push_back({st.st_dev, st.st_ino, exclusive, path, std::move(owned)});
}

int openForLock(const std::string& path, bool folder) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (folder ? O_DIRECTORY : O_NONBLOCK));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What `paths` lead to now, in locking order, each file or folder once
// (exclusive where any path wants it so).
std::vector<Target> gather(std::span<const LockedPath> paths) {
  std::vector<Target> targets;
  for (size_t i = 0; i < paths.size(); ++i) {
    const LockedPath& p = paths[i];
    if (p.path.empty()) continue;
    struct stat st;
    const bool exists = ::stat(p.path.c_str(), &st) == 0;
    // Devices, pipes, sockets and folders are never replaced: nothing to
    // take turns on. Opening only what stat calls a regular file also keeps
    // the lock from opening a device (a tape rewinds when opened).
    if (exists && !S_ISREG(st.st_mode)) continue;
    if (exists) add(targets, openForLock(p.path, false), false, p.write, i);
    // Through a descriptor folder the file's folder is not the run's to
    // lock (/proc/self/fd, /dev).
    if (descriptorNamedBy(p.path).owner != DescriptorOwner::none) continue;
    std::string place;
    if (exists) {
      Result<std::string> real = resolveLinks(p.path);
      place = real ? folderOf(*real) : folderOf(p.path);
    } else {
      place = folderOf(creationPath(p.path));
    }
    // A file the run will create changes its folder; one that exists only
    // needs its folder to stay as it is while the run reads or writes it.
    add(targets, openForLock(place, true), true, p.write && !exists, i);
  }
  std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
    return std::tie(a.dev, a.ino) < std::tie(b.dev, b.ino);
  });
  std::vector<Target> merged;
  for (Target& t : targets) {
    if (!merged.empty() && merged.back().dev == t.dev && merged.back().ino == t.ino) {
      if (t.exclusive && !merged.back().exclusive) {
        merged.back().exclusive = true;
        merged.back().path = t.path;
      }
      continue;
    }
    merged.push_back(std::move(t));
  }
  return merged;
}

bool sameTargets(const std::vector<Target>& a, const std::vector<Target>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Target& x, const Target& y) {
    return x.dev == y.dev && x.ino == y.ino && x.exclusive == y.exclusive;
  });
}

std::string describeWait(std::chrono::milliseconds patience) {
  const long long ms = patience.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " milliseconds";
}

void pause(std::chrono::milliseconds d) {
  timespec ts{static_cast<time_t>(d.count() / 1000), static_cast<long>(d.count() % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

Result<RunLock> RunLock::acquire(std::span<const LockedPath> paths, std::chrono::milliseconds patience) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + patience;
  auto heldBy = [&](size_t path) {
    return fail(Error("lock " + paths[path].path + ": another run holds it (waited " + describeWait(patience) + ")"));
  };
  for (;;) {
    std::vector<Target> targets = gather(paths);
    std::vector<Descriptor> held;
    for (Target& t : targets) {
      std::chrono::milliseconds delay{1};
      for (;;) {
        if (::flock(t.fd.get(), (t.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
          held.push_back(std::move(t.fd));
          break;
        }
        if (errno == EINTR) continue;
        // No locks on this file system (ENOLCK, EOPNOTSUPP, or EBADF where
        // a network file system wants a writable descriptor): passed over.
        if (errno != EWOULDBLOCK && errno != EAGAIN) break;
        if (Clock::now() >= deadline) return heldBy(t.path);
        pause(delay);
        delay = std::min(delay * 2, std::chrono::milliseconds{50});
      }
    }
    // The run before may have replaced a file by a rename, or created one,
    // while this run waited: the locks are then on what is no longer there.
    if (sameTargets(targets, gather(paths))) {
      RunLock lock;
      lock.held_ = std::move(held);
      return lock;
    }
    if (Clock::now() >= deadline) return heldBy(targets.empty() ? 0 : targets.front().path);
  }
}

}  // namespace ks
